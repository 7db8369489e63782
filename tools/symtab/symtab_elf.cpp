// symtab_elf.cpp -- the routines of a 64-bit ELF program, from the linker's symbol table (.symtab).
#include <elf.h>

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "symtab.h"

namespace symtab {
namespace {

// The word at at + 4 becomes the upper half, so the words 1 and 2 give 0x200000001. It is widened
// before the shift because shifting a 32-bit value by 32 is undefined.
std::uint64_t u64(bytes::view data, std::uint64_t at)
{
    return bytes::u32(data, at) | static_cast<std::uint64_t>(bytes::u32(data, at + 4)) << 32;
}

// The fields of a section header this reader uses (Elf64_Shdr).
struct sectiont {
    std::uint32_t name;
    std::uint32_t type;
    std::uint64_t flags;
    std::uint64_t address;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t link;
    std::uint64_t entrySize;
};

// Reads at the fixed Elf64_Shdr offsets, skipping the two fields between 44 and 56. The caller has
// already checked that the whole header array lies inside the file.
sectiont readSection(bytes::view file, std::uint64_t at)
{
    return {bytes::u32(file, at),      bytes::u32(file, at + 4),  u64(file, at + 8),         u64(file, at + 16),
            u64(file, at + 24),        u64(file, at + 32),        bytes::u32(file, at + 40), u64(file, at + 56)};
}

}  // namespace

std::optional<programt> readElfProgram(const std::vector<std::uint8_t>& bytesIn, std::int32_t build, std::string* problem)
{
    const bytes::view file(bytesIn);
    // Lets a check record its message and leave in one return statement. problem is written
    // without a null test, so callers must pass a real string.
    const auto failWith = [problem](const char* text) {
        *problem = text;
        return std::nullopt;
    };
    // The size test comes first: it covers the memcmp and the fixed-offset header reads that
    // follow.
    if (!bytes::inside(file, 0, sizeof(Elf64_Ehdr)) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        return failWith("not an ELF file");
    if (file[EI_CLASS] != ELFCLASS64 || file[EI_DATA] != ELFDATA2LSB)
        return failWith("not a 64-bit little-endian ELF file");
    const std::uint64_t sectionsAt = u64(file, 40);
    const int sectionSize = bytes::u16(file, 58), sectionCount = bytes::u16(file, 60);
    // The loop below steps by 64 bytes, so any other entry size is refused. A count of 0 passes
    // here and ends as a missing symbol table.
    if (sectionSize != sizeof(Elf64_Shdr) || !bytes::inside(file, sectionsAt, std::uint64_t{64} * sectionCount))
        return failWith("section headers missing or cut short");

    std::vector<sectiont> sections;
    for (int i = 0; i < sectionCount; ++i) sections.push_back(readSection(file, sectionsAt + 64 * std::uint64_t(i)));
    const auto symbolTable =
        std::find_if(sections.begin(), sections.end(), [](const sectiont& s) { return s.type == SHT_SYMTAB; });
    if (symbolTable == sections.end()) return failWith("no symbol table (.symtab): the program was stripped");
    // For a symbol table, link is the index of the section with its names, so it is checked before
    // it is used as an index.
    if (symbolTable->entrySize != sizeof(Elf64_Sym) || symbolTable->link >= sections.size() ||
        !bytes::inside(file, symbolTable->offset, symbolTable->size))
        return failWith("symbol table damaged");
    const sectiont& strings = sections[symbolTable->link];
    if (!bytes::inside(file, strings.offset, strings.size)) return failWith("symbol names cut short");
    const bytes::view names = file.subspan(strings.offset, strings.size);
    // An offset past the name section gives an empty name, and strnlen stops a name without a
    // terminator at the section's end.
    const auto nameAt = [&](std::uint32_t at) -> std::string {
        if (at >= names.size()) return {};
        const auto* text = reinterpret_cast<const char*>(names.data() + at);
        return std::string(text, ::strnlen(text, names.size() - at));
    };
    // Section 0 marks an undefined symbol; the upper bound keeps reserved indexes from reaching
    // past the vector.
    const auto executable = [&](int index) {
        return index > 0 && index < static_cast<int>(sections.size()) && (sections[index].flags & SHF_EXECINSTR) &&
               (sections[index].flags & SHF_ALLOC);
    };

    programt program;
    std::vector<routinet> routines;
    std::uint64_t tableStart = 0, tableEnd = 0;
    int tableSection = -1;
    bool haveStart = false, haveEnd = false;
    // A partial entry at the end is ignored: 50 bytes of 24-byte entries yield two symbols.
    for (std::uint64_t at = symbolTable->offset; at + sizeof(Elf64_Sym) <= symbolTable->offset + symbolTable->size;
         at += sizeof(Elf64_Sym)) {
        const std::uint8_t info = bytes::u8(file, at + 4);
        const int section = bytes::u16(file, at + 6);
        const std::uint64_t value = u64(file, at + 8);
        const std::string name = nameAt(bytes::u32(file, at));
        // The two markers are picked up before the function filter below, which would skip them as
        // data symbols.
        if (name == "crash_symbolTable" && section > 0 && section < static_cast<int>(sections.size())) {
            tableStart = value, tableSection = section, haveStart = true;
        }
        if (name == "crash_symbolTableEnd") tableEnd = value, haveEnd = true;
        const int type = ELF64_ST_TYPE(info), binding = ELF64_ST_BIND(info);
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || name.empty() || !executable(section)) continue;
        const sectiont& holder = sections[section];
        // Duplicate addresses may go in here, in file order; tableOfRoutines sorts them and uses
        // the rank to keep one name.
        routines.push_back({value, binding == STB_GLOBAL ? 0 : binding == STB_WEAK ? 1 : 2, name, holder.address,
                            holder.address + holder.size});
    }

    // A program lacking either marker is still read successfully, with carriesTable left false.
    if (haveStart && haveEnd && tableEnd >= tableStart) {
        const sectiont& s = sections[tableSection];
        // Testing tableStart against the section address first keeps the later subtractions from
        // wrapping. A SHT_NOBITS section has no bytes in the file to point at.
        if (s.type == SHT_NOBITS || tableStart < s.address || tableEnd - s.address > s.size ||
            !bytes::inside(file, s.offset + (tableStart - s.address), tableEnd - tableStart))
            return failWith("the embedded symbol table lies outside its section's file bytes");
        program.carriesTable = true;
        // Turns an address into a file offset: with a section at address 0x5000 and offset 0x3000,
        // a start of 0x5040 gives 0x3040.
        program.embeddedAt = s.offset + (tableStart - s.address);
        program.embeddedSize = tableEnd - tableStart;
    }

    auto table = tableOfRoutines(std::move(routines), build, problem);
    if (!table) return std::nullopt;
    program.table = std::move(*table);
    return program;
}

}  // namespace symtab
