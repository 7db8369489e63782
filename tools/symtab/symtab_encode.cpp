// symtab_encode.cpp -- a routine list into the symbol table's byte form.
#include <map>

#include "crash/symbols_format.h"
#include "symtab.h"

namespace symtab {
namespace {

void putWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void appendWord(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.resize(out.size() + 4);
    putWord(out, out.size() - 4, value);
}

// Groups of 7 bits, most significant first; bit 7 marks every byte but the last.
void appendLength(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    int groups = 1;
    while (groups < symbols::maxLengthBytes && (value >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g)
        out.push_back(static_cast<std::uint8_t>((value >> (7 * g) & 0x7F) | (g ? 0x80 : 0)));
}

void appendText(std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::vector<std::uint8_t> encodeTable(const tablet& table)
{
    std::vector<std::uint8_t> out(symbols::headerSize);
    putWord(out, symbols::buildAt, static_cast<std::uint32_t>(table.build));
    putWord(out, symbols::firstAddressAt, table.firstAddress);
    putWord(out, symbols::segmentCountAt, static_cast<std::uint32_t>(table.segments.size()));

    for (const symbolt& s : table.symbols) appendLength(out, s.length);

    // Classes get indexes in the order they are first met.
    std::map<std::string, int> classIndex;
    std::vector<std::uint8_t> classes, functions;
    for (const symbolt& s : table.symbols) {
        const namet& n = s.name;
        if (n.kind == namet::kindt::plain) {
            appendText(functions, n.text);
            functions.push_back(0);
            continue;
        }
        auto found = classIndex.find(n.className);
        if (found == classIndex.end()) {
            if (static_cast<int>(classIndex.size()) >= symbols::classIndexLimit) {
                appendText(functions, displayText(n));   // no index left: the whole display form as a plain name
                functions.push_back(0);
                continue;
            }
            found = classIndex.emplace(n.className, static_cast<int>(classIndex.size())).first;
            appendText(classes, n.className);
            classes.push_back(0);
        }
        functions.push_back(static_cast<std::uint8_t>(found->second / 128 + 1));
        functions.push_back(static_cast<std::uint8_t>(found->second % 128 + 1));
        // The constructor and destructor codes repeat the whole class name, which reads right only for a class
        // outside any namespace or template; others name their constructor and destructor as members.
        const std::string own = ownName(n.className);
        const bool bare = own == n.className;
        switch (n.kind) {
        case namet::kindt::constructor:
            if (bare) functions.push_back(static_cast<std::uint8_t>(symbols::memberKind::constructor));
            else appendText(functions, own);
            break;
        case namet::kindt::destructor:
            if (bare) functions.push_back(static_cast<std::uint8_t>(symbols::memberKind::destructor));
            else appendText(functions, "~" + own);
            break;
        case namet::kindt::special: functions.push_back(static_cast<std::uint8_t>(symbols::memberKind::special)); break;
        default: appendText(functions, n.text); break;
        }
        functions.push_back(0);
    }

    putWord(out, symbols::classHeapOffsetAt, static_cast<std::uint32_t>(out.size() - symbols::firstAddressAt));
    putWord(out, symbols::classHeapSizeAt, static_cast<std::uint32_t>(classes.size()));
    putWord(out, symbols::functionHeapSizeAt, static_cast<std::uint32_t>(functions.size()));
    out.insert(out.end(), classes.begin(), classes.end());
    out.insert(out.end(), functions.begin(), functions.end());
    for (const segmentt& s : table.segments) {
        appendWord(out, s.start);
        appendWord(out, s.length);
    }
    return out;
}

}  // namespace symtab
