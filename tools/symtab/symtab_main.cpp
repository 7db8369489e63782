// symtab_main.cpp -- the build step that makes, checks and lists the symbol table a program carries.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "crash/symbols.h"
#include "symtab.h"

namespace {

// The stream decides the exit status: requested help goes to stdout and ends with 0, a wrong
// command line goes to stderr and ends with 2, apart from the 1 that fail() returns.
int usage(FILE* out)
{
    std::fprintf(out, "Usage: symtab make PROGRAM -o TABLE\n"
                      "       symtab check PROGRAM\n"
                      "       symtab list PROGRAM\n"
                      "Makes the crash report's symbol table from a linked program's own symbol table: an ELF program's\n"
                      ".symtab, or the COFF symbols of a 64-bit PE program.\n\n"
                      "  make   write the table of PROGRAM's routines (build %d) to TABLE\n"
                      "  check  fail unless PROGRAM carries exactly the table made from its own routines\n"
                      "  list   print each routine: address, length, display name\n",
                 static_cast<int>(crashBuildNumber));
    return out == stdout ? 0 : 2;
}

int fail(const std::string& subject, const std::string& problem)
{
    std::fprintf(stderr, "symtab: %s: %s\n", subject.c_str(), problem.c_str());
    return 1;
}

bool readWhole(const std::string& path, std::vector<std::uint8_t>* bytes)
{
    // Binary mode keeps the bytes as stored, because offsets such as embeddedAt index straight
    // into this buffer.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Written beside the target and renamed over it, so a failed run leaves no half table.
bool writeWhole(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string temp = path + ".tmp";
    {
        // The inner block closes the stream before the rename, since buffered bytes may reach the
        // file only then.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

// The command line is checked in full before a file is opened. All three actions then share one
// path: read the file, let readProgram gather its routines, encode them.
int main(int argc, char** argv)
{
    // Tested ahead of the argument count, for a lone --help gives an argc of only 2.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return usage(stdout);
    if (argc < 3) return usage(stderr);
    const std::string action = argv[1], path = argv[2];
    std::string output;
    if (action == "make") {
        if (argc != 5 || std::strcmp(argv[3], "-o") != 0) return usage(stderr);
        output = argv[4];
    } else if ((action != "check" && action != "list") || argc != 3) {
        return usage(stderr);
    }

    std::vector<std::uint8_t> file;
    if (!readWhole(path, &file)) return fail(path, std::strerror(errno));
    std::string problem;
    const auto program = symtab::readProgram(file, crashBuildNumber, &problem);
    if (!program) return fail(path, problem);
    const std::vector<std::uint8_t> table = symtab::encodeTable(program->table);

    if (action == "make") {
        if (!writeWhole(output, table)) return fail(output, "cannot write the table");
        std::printf("symtab: %zu routines, %zu bytes of table\n", program->table.symbols.size(), table.size());
        return 0;
    }
    if (action == "list") {
        // Symbols hold lengths, not addresses. Each length but the last reaches to the next
        // routine's start, gaps included, so a running sum gives the addresses: from 0x1000,
        // lengths 32 and 16 put the second routine at 0x1020 and a third at 0x1030.
        std::uint64_t address = program->table.firstAddress;
        for (const auto& s : program->table.symbols) {
            std::printf("%08llx %6u %s\n", static_cast<unsigned long long>(address), s.length,
                        symtab::displayText(s.name).c_str());
            address += s.length;
        }
        return 0;
    }
    if (!program->carriesTable) return fail(path, "carries no symbol table (crash_symbolTable)");
    // The sizes must be compared first: std::equal takes its length from the new table and would
    // run past the end of a shorter embedded one. An empty embedded table fails here too, for an
    // encoded table has at least its header.
    const bool same = program->embeddedSize == table.size() &&
                      std::equal(table.begin(), table.end(), file.begin() + static_cast<long>(program->embeddedAt));
    if (!same)
        return fail(path, "the symbol table it carries does not match its routines: the two links placed code "
                          "differently");
    return 0;
}
