// symtab_pe_fixture.cpp -- a small Windows program whose routines the symbol-table tests name: a class with a
// constructor, a destructor and a member, a file's own routine, and main.
#include <cstdio>

struct List {
    List();
    ~List();
    void Init();
    int count;
};

List::List() : count(0) { std::puts("List::List"); }
List::~List() { std::puts("List::~List"); }
void List::Init() { std::printf("List::Init %d\n", ++count); }

namespace {
[[gnu::noinline]] void helper(List& list) { list.Init(); }
}

int main()
{
    List list;
    helper(list);
    return 0;
}
