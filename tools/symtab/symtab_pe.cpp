// symtab_pe.cpp -- the routines of a 64-bit x86 PE program, from the COFF symbol table the linker leaves in it.
//
// GNU ld keeps the objects' COFF symbols in the image unless it is stripped. A symbol's value there is its offset in
// its section, so a routine's address is its section's RVA plus the value: addresses relative to the image's base,
// which the running program adds back as its load bias.
#include <cstring>

#include "core/bytes.h"
#include "symtab.h"

namespace symtab {
namespace {

constexpr std::uint64_t peOffsetAt = 0x3C;          // u32 in the DOS header: where "PE\0\0" lies
constexpr std::uint16_t machineAmd64 = 0x8664;
constexpr std::uint16_t magicPe32Plus = 0x20B;      // the optional header of a 64-bit image
constexpr std::uint64_t fileHeaderSize = 24;        // signature and COFF file header
constexpr std::uint64_t sectionHeaderSize = 40;
constexpr std::uint64_t symbolSize = 18;
constexpr std::uint32_t codeContents = 0x00000020;  // IMAGE_SCN_CNT_CODE
constexpr std::uint32_t executable = 0x20000000;    // IMAGE_SCN_MEM_EXECUTE
constexpr std::uint16_t functionType = 0x20;        // type word of a function: DT_FUNCTION in bits 4-5
constexpr std::uint8_t externalClass = 2;           // IMAGE_SYM_CLASS_EXTERNAL
constexpr std::uint8_t staticClass = 3;             // IMAGE_SYM_CLASS_STATIC: a file's own routine

struct sectiont {
    std::uint32_t virtualSize, address;   // address: the RVA
    std::uint32_t rawSize, rawAt;         // the section's bytes in the file
    std::uint32_t characteristics;
};

}  // namespace

std::optional<programt> readPeProgram(const std::vector<std::uint8_t>& bytesIn, std::int32_t build, std::string* problem)
{
    const bytes::view file(bytesIn);
    const auto failWith = [problem](const char* text) {
        *problem = text;
        return std::nullopt;
    };
    const std::uint64_t pe = bytes::u32(file, peOffsetAt);
    if (bytes::u16(file, 0) != 0x5A4D || !bytes::inside(file, pe, fileHeaderSize + 2) ||
        std::memcmp(file.data() + pe, "PE\0\0", 4) != 0)
        return failWith("not a PE file");
    if (bytes::u16(file, pe + 4) != machineAmd64 || bytes::u16(file, pe + fileHeaderSize) != magicPe32Plus)
        return failWith("not a 64-bit x86 PE file");
    const int sectionCount = bytes::u16(file, pe + 6);
    const std::uint64_t symbolsAt = bytes::u32(file, pe + 12);
    const std::uint64_t symbolCount = bytes::u32(file, pe + 16);
    const std::uint64_t sectionsAt = pe + fileHeaderSize + bytes::u16(file, pe + 20);
    if (!bytes::inside(file, sectionsAt, sectionHeaderSize * sectionCount))
        return failWith("section headers missing or cut short");

    std::vector<sectiont> sections;
    for (int i = 0; i < sectionCount; ++i) {
        const std::uint64_t at = sectionsAt + sectionHeaderSize * std::uint64_t(i);
        sections.push_back({bytes::u32(file, at + 8), bytes::u32(file, at + 12), bytes::u32(file, at + 16),
                            bytes::u32(file, at + 20), bytes::u32(file, at + 36)});
    }
    if (symbolsAt == 0 || symbolCount == 0) return failWith("no symbol table (COFF symbols): the program was stripped");
    // The string table follows the symbols; its first word is its size, itself included.
    const std::uint64_t stringsAt = symbolsAt + symbolSize * symbolCount;
    if (!bytes::inside(file, symbolsAt, symbolSize * symbolCount) || !bytes::inside(file, stringsAt, 4))
        return failWith("symbol table damaged");
    const std::uint64_t stringsSize = bytes::u32(file, stringsAt);
    if (stringsSize < 4 || !bytes::inside(file, stringsAt, stringsSize)) return failWith("symbol names cut short");
    const bytes::view strings = file.subspan(stringsAt, stringsSize);
    // A name of up to 8 characters is kept in the record; a longer one is an offset into the string table.
    const auto nameOf = [&](std::uint64_t record) -> std::string {
        if (bytes::u32(file, record) == 0) {
            const std::uint32_t at = bytes::u32(file, record + 4);
            if (at < 4 || at >= strings.size()) return {};
            const auto* text = reinterpret_cast<const char*>(strings.data() + at);
            return std::string(text, ::strnlen(text, strings.size() - at));
        }
        const auto* text = reinterpret_cast<const char*>(file.data() + record);
        return std::string(text, ::strnlen(text, 8));
    };
    // Section numbers count from 1; 0 is an undefined symbol, negative ones are absolute or debugging values.
    const auto sectionOf = [&](int number) -> const sectiont* {
        return number >= 1 && number <= static_cast<int>(sections.size()) ? &sections[number - 1] : nullptr;
    };

    programt program;
    std::vector<routinet> routines;
    const sectiont *tableSection = nullptr, *tableEndSection = nullptr;
    std::uint64_t tableStart = 0, tableEnd = 0;
    bool haveStart = false, haveEnd = false;
    for (std::uint64_t i = 0; i < symbolCount; i += 1 + bytes::u8(file, symbolsAt + symbolSize * i + 17)) {
        const std::uint64_t record = symbolsAt + symbolSize * i;
        const std::uint32_t value = bytes::u32(file, record + 8);
        const sectiont* section = sectionOf(static_cast<std::int16_t>(bytes::u16(file, record + 12)));
        const std::uint16_t type = bytes::u16(file, record + 14);
        const std::uint8_t storage = bytes::u8(file, record + 16);
        if (!section || (storage != externalClass && storage != staticClass)) continue;
        const std::string name = nameOf(record);
        if (name == "crash_symbolTable" && storage == externalClass) tableStart = value, tableSection = section, haveStart = true;
        if (name == "crash_symbolTableEnd" && storage == externalClass) tableEnd = value, tableEndSection = section, haveEnd = true;
        if (type != functionType || name.empty() || !(section->characteristics & (codeContents | executable))) continue;
        routines.push_back({std::uint64_t{section->address} + value, storage == externalClass ? 0 : 2, name,
                            section->address, std::uint64_t{section->address} + section->virtualSize});
    }

    // An empty table (the first link's) has no section left: the linker drops an empty one.
    if (haveStart && haveEnd && tableEnd >= tableStart) {
        const std::uint64_t size = tableEnd - tableStart, at = std::uint64_t{tableSection->rawAt} + tableStart;
        if (size > 0 && (tableEndSection != tableSection || tableEnd > tableSection->rawSize || !bytes::inside(file, at, size)))
            return failWith("the embedded symbol table lies outside its section's file bytes");
        program.carriesTable = true;
        program.embeddedAt = size > 0 ? at : 0;
        program.embeddedSize = size;
    }

    auto table = tableOfRoutines(std::move(routines), build, problem);
    if (!table) return std::nullopt;
    program.table = std::move(*table);
    return program;
}

}  // namespace symtab
