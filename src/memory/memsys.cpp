// memsys.cpp -- the static heap: everything the show keeps until shut-down, and the 16 MiB file scratch area.
#include "memory/memsys.h"

#include <cstring>

#include "core/check.h"
#include "core/error.h"
#include "memory/memory_local.h"

extern memt mem_Interface;

namespace {

memory::arenat arenas[1 + memRegions];   // the heap itself, then the regions
memory::arenat& arena = arenas[0];
HGLOBAL& start = arena.start;
std::uint8_t*& heap = arena.heap;
std::uint32_t regionSize;                // the heap's size, which each region's block takes
int current;                             // the arena allocations come from: 0, or the region chosen

// GlobalAlloc hands out zero-filled blocks whose pages the system maps only when first touched, so a heap costs
// start-up nothing until it is used.
// clang-format off
std::uint8_t* mem_init(std::uint32_t heapSize)
{
    CHECK(nonZero, error_fatal, (int)(start = heap = GlobalAlloc(GMEM_FIXED,heapSize)));
    CHECK(nonZero, error_fatal, (int)(mem_Interface.temparea = GlobalAlloc(GMEM_FIXED,TEMP_SIZE)));
    arena.heapLeft = static_cast<std::int32_t>(heapSize);
    regionSize = heapSize;
    return mem_Interface.temparea;
}

void mem_free()
{
    memory::reportUsage(arena, "static memory usage: %d\n");
    CHECK(zeroCode, error_fail, (int)GlobalFree(mem_Interface.temparea));
    CHECK(zeroCode, error_fail, (int)GlobalFree(start));
    mem_Interface.temparea = nullptr;
    arena = {};
    for (int region = 1; region <= memRegions; ++region) mem_releaseRegion(region);
    current = 0;
}
// clang-format on

void* mem_malloc(std::uint32_t size) { return memory::allocate(arenas[current], size, "heap overflow!"); }
void mem_freeLast() { memory::freeLast(arenas[current]); }
void mem_setFreePoint() { memory::setFreePoint(arenas[current]); }
void mem_freeMemFromPoint() { memory::freeMemFromPoint(arenas[current]); }

void mem_copyFromTemp(void* destination, std::uint32_t size) { std::memcpy(destination, mem_Interface.temparea, size); }

[[gnu::used]] const char banner[] = "memory system library v0.2";

}  // namespace

void mem_useRegion(int region)
{
    if (region < 0 || region > memRegions) return;
    memory::arenat& chosen = arenas[region];
    if (region > 0 && !chosen.start && regionSize) {
        chosen.start = GlobalAlloc(GMEM_FIXED, regionSize);   // null: allocations report the overflow
        chosen.heap = static_cast<std::uint8_t*>(chosen.start.ptr);
        chosen.heapLeft = chosen.start ? static_cast<std::int32_t>(regionSize) : 0;
    }
    current = region;
}

void mem_releaseRegion(int region)
{
    if (region < 1 || region > memRegions || !arenas[region].start) return;
    GlobalFree(arenas[region].start);
    arenas[region] = {};
}

std::int32_t mem_bytesUsed(int region)
{
    if (region < 0 || region > memRegions || !arenas[region].start) return 0;
    return static_cast<std::int32_t>(arenas[region].heap - static_cast<std::uint8_t*>(arenas[region].start.ptr));
}

constinit memt mem_Interface = {
    .init = mem_init,
    .free = mem_free,
    .malloc = mem_malloc,
    .freeLast = mem_freeLast,
    .setFreePoint = mem_setFreePoint,
    .freeMemFromPoint = mem_freeMemFromPoint,
    .copyFromTemp = mem_copyFromTemp,
    .temparea = {},
};

memt* mem_getInterface() { return &mem_Interface; }
