// sys_posix_modules.cpp -- the process's loaded ELF objects (through the dynamic loader) and their dynamic symbols.
#include "platform/sys_modules.h"

#include <elf.h>
#include <link.h>

#include <cstring>

namespace {

#if __ELF_NATIVE_CLASS == 64
// Answers questions about the ELF objects mapped into the process. The load bias, the module
// search and the module list come from dl_iterate_phdr, whose callbacks get their state through
// the void pointer and return non-zero to end the walk. The symbol lookup does not use that walk:
// it takes the address of a mapped ELF header, such as the base extentOf reports, and reads
// program headers, dynamic section and symbols directly from memory.
constexpr unsigned char nativeClass = ELFCLASS64;
#else
constexpr unsigned char nativeClass = ELFCLASS32;
#endif

// The object's extent from its program headers: base is where file offset 0 (the ELF header) is mapped.
sysModulet extentOf(const dl_phdr_info& info)
{
    std::uintptr_t low = UINTPTR_MAX, high = 0, headerAt = 0;
    bool haveHeader = false;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info.dlpi_phdr[i];
        if (p.p_type != PT_LOAD) continue;
        const std::uintptr_t start = info.dlpi_addr + p.p_vaddr;
        if (start < low) low = start;
        if (start + p.p_memsz > high) high = start + p.p_memsz;
        if (!haveHeader && p.p_offset == 0) {
            headerAt = start;
            haveHeader = true;
        }
    }
    // With no segment at file offset 0, the lowest mapped address serves as the base.
    if (!haveHeader) headerAt = low;
    // The size runs from the base to the highest segment end, gaps included. Without a PT_LOAD
    // segment low stays at UINTPTR_MAX and high at 0, so the test gives size 0 instead of a
    // wrapped difference.
    return {info.dlpi_name ? info.dlpi_name : "", headerAt, high > headerAt ? high - headerAt : 0};
}

bool holds(const dl_phdr_info& info, std::uintptr_t address)
{
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info.dlpi_phdr[i];
        if (p.p_type != PT_LOAD) continue;
        const std::uintptr_t start = info.dlpi_addr + p.p_vaddr;
        // Subtracting the start avoids a sum that could overflow. A segment at 0x1000 of 0x200
        // bytes holds 0x11FF but not 0x1200; gaps between segments belong to no object here.
        if (address >= start && address - start < p.p_memsz) return true;
    }
    return false;
}

struct findt {
    std::uintptr_t address;
    sysModulet* module;
    bool found;
};

struct listt {
    sysModulet* modules;
    int max;
    int count;
};

// Number of entries of a dynamic symbol table, from its DT_HASH or DT_GNU_HASH table.
std::size_t symbolCount(const ElfW(Word)* hash, const std::uint32_t* gnuHash)
{
    if (hash) return hash[1];   // nchain
    if (!gnuHash) return 0;
    const std::uint32_t buckets = gnuHash[0], symbolBase = gnuHash[1], bloomWords = gnuHash[2];
    // The bloom filter's words are address-sized while the rest of the table is 32-bit, so the
    // pointer changes type before skipping them.
    const auto* bucket = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(gnuHash + 4) +
                                                                bloomWords);
    const std::uint32_t* chain = bucket + buckets;
    // This table stores no total, so the highest index is sought: the largest bucket start, then
    // its chain to the end. With symbolBase 5, largest bucket 9, chain[4] even and chain[5] odd,
    // last stops at 10 and the count is 11.
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < buckets; ++i)
        if (bucket[i] > last) last = bucket[i];
    // Empty buckets leave last at 0; returning here keeps the index last - symbolBase from
    // wrapping below zero.
    if (last < symbolBase) return symbolBase;
    while (!(chain[last - symbolBase] & 1)) ++last;   // the chain's last entry has bit 0 set
    return last + 1;
}

}  // namespace

std::uintptr_t sys_programLoadBias()
{
    std::uintptr_t bias = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
            return 1;   // the program is the first object
        },
        &bias);
    return bias;
}

// When no object holds the address the result is false and *module is left unwritten.
bool sys_findModule(std::uintptr_t address, sysModulet* module)
{
    findt find{address, module, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& f = *static_cast<findt*>(data);
            if (!holds(*info, f.address)) return 0;
            *f.module = extentOf(*info);
            f.found = true;
            return 1;
        },
        &find);
    return find.found;
}

int sys_listModules(sysModulet* modules, int max)
{
    listt list{modules, max, 0};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& l = *static_cast<listt*>(data);
            // A full array ends the walk, so a result equal to max can mean that further objects
            // were left out.
            if (l.count >= l.max) return 1;
            l.modules[l.count++] = extentOf(*info);
            return 0;
        },
        &list);
    return list.count;
}

// The base must be zero or readable memory. The name is terminated on every path when size is not
// zero, but *offset is written only on success.
bool sys_lookupDynamicSymbol(std::uintptr_t base, std::uintptr_t address, char* name, std::size_t size,
                             std::uintptr_t* offset)
{
    if (size) name[0] = '\0';
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(base);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != nativeClass ||
        header->e_phentsize != sizeof(ElfW(Phdr)))
        return false;
    const auto* phdrs = reinterpret_cast<const ElfW(Phdr)*>(base + header->e_phoff);

    // The load bias: base minus the link-time address of the segment that maps file offset 0.
    std::uintptr_t bias = base;
    const ElfW(Dyn)* dynamic = nullptr;
    for (int i = 0; i < header->e_phnum; ++i)
        if (phdrs[i].p_type == PT_LOAD && phdrs[i].p_offset == 0) {
            // A segment linked at 0x400000 and mapped there gives bias 0; one linked at 0 gives a
            // bias equal to the base.
            bias = base - phdrs[i].p_vaddr;
            break;
        }
    for (int i = 0; i < header->e_phnum; ++i)
        if (phdrs[i].p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(bias + phdrs[i].p_vaddr);
    if (!dynamic) return false;

    // The loader rewrites these entries to run-time addresses in most objects, not in the vDSO: a value below the
    // object's base is still a link-time address.
    const auto runtime = [&](ElfW(Addr) value) { return value < base ? value + bias : value; };
    const ElfW(Sym)* symtab = nullptr;
    const char* strtab = nullptr;
    std::size_t strsz = 0;
    const ElfW(Word)* hash = nullptr;
    const std::uint32_t* gnuHash = nullptr;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symtab = reinterpret_cast<const ElfW(Sym)*>(runtime(d->d_un.d_ptr)); break;
        case DT_STRTAB: strtab = reinterpret_cast<const char*>(runtime(d->d_un.d_ptr)); break;
        case DT_STRSZ: strsz = d->d_un.d_val; break;
        case DT_HASH: hash = reinterpret_cast<const ElfW(Word)*>(runtime(d->d_un.d_ptr)); break;
        case DT_GNU_HASH: gnuHash = reinterpret_cast<const std::uint32_t*>(runtime(d->d_un.d_ptr)); break;
        default: break;
        }
    }
    if (!symtab || !strtab) return false;

    const ElfW(Sym)* best = nullptr;
    std::uintptr_t bestAt = 0;
    // Without either hash table the count is 0, and the lookup ends in false.
    const std::size_t count = symbolCount(hash, gnuHash);
    for (std::size_t i = 0; i < count; ++i) {
        const ElfW(Sym)& s = symtab[i];
        const int type = s.st_info & 0xF;   // the symbol type (ELF64_ST_TYPE)
        // Undefined symbols and absolute ones (the version names GLIBC_2.2.5 ... at 0) name no code of the object.
        if (s.st_shndx == SHN_UNDEF || s.st_shndx == SHN_ABS || s.st_name == 0 || s.st_name >= strsz) continue;
        if (type != STT_FUNC && type != STT_GNU_IFUNC && type != STT_OBJECT) continue;
        const std::uintptr_t at = bias + s.st_value;
        // Keeps the closest symbol at or below the address, the first one on a tie. Symbol sizes
        // are not consulted, so an address past a symbol's end still gets its name.
        if (at > address || (best && at <= bestAt)) continue;
        best = &s;
        bestAt = at;
    }
    if (!best) return false;
    const char* text = strtab + best->st_name;
    std::size_t used = 0;
    // Stops at the name's end, the string table's end or one short of size: a size of 8 takes at
    // most 7 characters plus the terminator.
    for (; used + 1 < size && used < strsz - best->st_name && text[used]; ++used) name[used] = text[used];
    if (size) name[used] = '\0';
    *offset = bestAt - base;
    return true;
}
