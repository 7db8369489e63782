// sys_win_modules.cpp -- the process's memory and modules (the program and its DLLs) with their export tables, for
// crash reports: reading memory that may not be there, and naming the code an address lies in.
//
// The module list comes from the process-status calls, which read the loader's list the way they would read
// another process's: without the loader's lock, which a stopped thread may hold when a fault is reported.
#include "platform/sys_modules.h"

#include <windows.h>
#include <psapi.h>

#include <cstring>

#include "platform/sys.h"
#include "platform/sys_crash.h"

namespace {

constexpr int maxModules = 256;   // the player loads a few dozen

// --- The module list ---

struct modulet {
    std::uintptr_t base, size;
    char name[64];              // the file's name without folder and without its last extension
    char path[MAX_PATH * 3];    // the full path in UTF-8
};

struct moduleListt {
    modulet modules[maxModules];
    int count;
};
moduleListt snapshot;   // the crash report's, taken when it starts
moduleListt current;    // the other calls', taken at each

// Fills list with the process's modules, the program first. Fault-safe: no allocation, no loader lock.
bool readModules(moduleListt& list)
{
    static HMODULE handles[maxModules];
    DWORD bytes = 0;
    list.count = 0;
    const HANDLE self = GetCurrentProcess();
    if (!EnumProcessModules(self, handles, sizeof handles, &bytes)) return false;
    const int count = static_cast<int>(bytes / sizeof(HMODULE)) < maxModules ? static_cast<int>(bytes / sizeof(HMODULE)) : maxModules;
    for (int i = 0; i < count; ++i) {
        MODULEINFO info{};
        static wchar_t wide[MAX_PATH];
        if (!GetModuleInformation(self, handles[i], &info, sizeof info)) continue;
        modulet& m = list.modules[list.count];
        m.base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        m.size = info.SizeOfImage;
        m.path[0] = m.name[0] = '\0';
        const DWORD length = GetModuleFileNameExW(self, handles[i], wide, MAX_PATH);
        if (length > 0 && length < MAX_PATH &&
            WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length) + 1, m.path, sizeof m.path, nullptr, nullptr) > 0) {
            const char* file = m.path;
            for (const char* p = m.path; *p; ++p)
                if (*p == '\\' || *p == '/') file = p + 1;
            std::size_t nameLength = std::strlen(file);
            if (const char* dot = std::strrchr(file, '.'); dot && dot != file) nameLength = static_cast<std::size_t>(dot - file);
            if (nameLength > sizeof m.name - 1) nameLength = sizeof m.name - 1;
            std::memcpy(m.name, file, nameLength);
            m.name[nameLength] = '\0';
        }
        ++list.count;
    }
    return list.count > 0;
}

const modulet* moduleHolding(const moduleListt& list, std::uintptr_t address)
{
    for (int i = 0; i < list.count; ++i)
        if (address >= list.modules[i].base && address - list.modules[i].base < list.modules[i].size) return &list.modules[i];
    return nullptr;
}

bool executableProtection(DWORD protect)
{
    switch (protect & 0xFF) {
    case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: return true;
    default: return false;
    }
}

bool readableProtection(DWORD protect)
{
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    switch (protect & 0xFF) {
    case PAGE_READONLY:
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: return true;
    default: return false;
    }
}

// --- PE export tables, read where the image is mapped ---

// Little-endian fields of the mapped image, read only inside its extent.
struct imaget {
    const std::uint8_t* base;
    std::uintptr_t size;

    bool inside(std::uint64_t at, std::uint64_t count) const { return at <= size && count <= size - at; }
    std::uint16_t u16(std::uint64_t at) const
    {
        std::uint16_t v = 0;
        if (inside(at, 2)) std::memcpy(&v, base + at, 2);
        return v;
    }
    std::uint32_t u32(std::uint64_t at) const
    {
        std::uint32_t v = 0;
        if (inside(at, 4)) std::memcpy(&v, base + at, 4);
        return v;
    }
};

}  // namespace

// --- Modules ---

std::uintptr_t sys_programLoadBias() { return reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)); }

// The paths given out stay valid until the next of these calls.
bool sys_findModule(std::uintptr_t address, sysModulet* module)
{
    if (!readModules(current)) return false;
    const modulet* m = moduleHolding(current, address);
    if (!m) return false;
    *module = {m == &current.modules[0] ? "" : m->path, m->base, m->size};
    return true;
}

int sys_listModules(sysModulet* modules, int max)
{
    if (!readModules(current)) return 0;
    int count = 0;
    for (; count < max && count < current.count; ++count) {
        const modulet& m = current.modules[count];
        modules[count] = {count == 0 ? "" : m.path, m.base, m.size};
    }
    return count;
}

bool sys_lookupDynamicSymbol(std::uintptr_t base, std::uintptr_t address, char* name, std::size_t size,
                             std::uintptr_t* offset)
{
    if (size) name[0] = '\0';
    // The image's extent: its headers say how large it is, and the memory it is mapped in must hold that much.
    MEMORY_BASIC_INFORMATION region{};
    if (!base || !VirtualQuery(reinterpret_cast<const void*>(base), &region, sizeof region) || region.State != MEM_COMMIT ||
        region.Type != MEM_IMAGE || reinterpret_cast<std::uintptr_t>(region.AllocationBase) != base)
        return false;
    imaget image{reinterpret_cast<const std::uint8_t*>(base), region.RegionSize};
    if (image.u16(0) != 0x5A4D) return false;   // "MZ"
    const std::uint32_t pe = image.u32(0x3C);
    if (image.u32(pe) != 0x00004550) return false;   // "PE\0\0"
    const std::uint64_t optional = pe + 24;
    const std::uint16_t magic = image.u16(optional);
    // The export directory's place in the optional header: the first data directory, after the directory count.
    const std::uint64_t countAt = optional + (magic == 0x20B ? 108 : magic == 0x10B ? 92 : 0);
    if (countAt == optional) return false;
    image.size = image.u32(optional + 56);   // SizeOfImage: the whole image is mapped, section by section
    if (image.u32(countAt) < 1) return false;
    const std::uint32_t exportsAt = image.u32(countAt + 4), exportsSize = image.u32(countAt + 8);
    if (!exportsAt || !image.inside(exportsAt, 40)) return false;

    const std::uint32_t ordinalBase = image.u32(exportsAt + 16);
    const std::uint32_t functionCount = image.u32(exportsAt + 20), nameCount = image.u32(exportsAt + 24);
    const std::uint32_t functionsAt = image.u32(exportsAt + 28), namesAt = image.u32(exportsAt + 32);
    const std::uint32_t ordinalsAt = image.u32(exportsAt + 36);
    if (!image.inside(functionsAt, std::uint64_t{functionCount} * 4) || !image.inside(namesAt, std::uint64_t{nameCount} * 4) ||
        !image.inside(ordinalsAt, std::uint64_t{nameCount} * 2))
        return false;

    // The nearest export at or below the address; a forwarder (an address inside the export directory) is a name,
    // not code.
    const std::uintptr_t target = address - base;
    std::int64_t best = -1;
    std::uint32_t bestAt = 0;
    for (std::uint32_t i = 0; i < functionCount; ++i) {
        const std::uint32_t at = image.u32(functionsAt + 4 * std::uint64_t{i});
        if (at == 0 || at > target || (at >= exportsAt && at - exportsAt < exportsSize)) continue;
        if (best < 0 || at > bestAt) best = i, bestAt = at;
    }
    if (best < 0) return false;
    const char* exportName = nullptr;
    for (std::uint32_t n = 0; n < nameCount && !exportName; ++n) {
        if (image.u16(ordinalsAt + 2 * std::uint64_t{n}) != best) continue;
        const std::uint32_t nameAt = image.u32(namesAt + 4 * std::uint64_t{n});
        if (image.inside(nameAt, 1)) exportName = reinterpret_cast<const char*>(image.base + nameAt);
    }
    std::size_t used = 0;
    if (exportName) {
        for (; used + 1 < size && image.inside(exportName - reinterpret_cast<const char*>(image.base) + used, 1) && exportName[used]; ++used)
            name[used] = exportName[used];
        if (size) name[used] = '\0';
    } else {
        sys_format(name, size, "ord%d", static_cast<int>(ordinalBase + static_cast<std::uint32_t>(best)));
    }
    *offset = bestAt;
    return true;
}

// --- Memory for the crash report ---

bool sys_probeRead(std::uint64_t address, void* buffer, std::size_t size)
{
    if (size == 0) return true;
    const std::uint64_t end = address + size;
    if (end < address) return false;
    // Every region the range touches must be committed and readable, and no guard page, which a read would trip.
    for (std::uint64_t at = address; at < end;) {
        MEMORY_BASIC_INFORMATION region{};
        if (!VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) || region.State != MEM_COMMIT ||
            !readableProtection(region.Protect))
            return false;
        at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    }
    std::memcpy(buffer, reinterpret_cast<const void*>(address), size);
    return true;
}

bool sys_snapshotRegions() { return readModules(snapshot); }

bool sys_findRegion(std::uint64_t address, sysRegiont* region)
{
    MEMORY_BASIC_INFORMATION m{};
    if (!VirtualQuery(reinterpret_cast<const void*>(address), &m, sizeof m) || m.State != MEM_COMMIT) return false;
    *region = {};
    region->start = reinterpret_cast<std::uintptr_t>(m.BaseAddress);
    region->end = region->start + m.RegionSize;
    region->readable = readableProtection(m.Protect);
    region->executable = executableProtection(m.Protect);
    // Where the system does not mark code executable (its own code reads as plain data), readable memory counts.
    MEMORY_BASIC_INFORMATION own{};
    if (!region->executable && region->readable && VirtualQuery(reinterpret_cast<const void*>(&sys_findRegion), &own, sizeof own) &&
        !executableProtection(own.Protect))
        region->executable = true;
    if (m.Type != MEM_IMAGE) return true;
    const modulet* module = moduleHolding(snapshot, address);
    region->moduleBase = module ? module->base : reinterpret_cast<std::uintptr_t>(m.AllocationBase);
    if (module) std::memcpy(region->moduleName, module->name, sizeof region->moduleName);
    return true;
}
