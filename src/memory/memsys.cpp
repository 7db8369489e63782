// memsys.cpp -- the static heap: everything the show keeps until shut-down, and the 16 MiB file scratch area.
#include "memory/memsys.h"

#include <cstring>

#include "core/check.h"
#include "core/error.h"
#include "memory/memory_local.h"

extern memt mem_Interface;

namespace {

memory::arenat arena;
HGLOBAL& start = arena.start;
std::uint8_t*& heap = arena.heap;

// GlobalAlloc hands out zero-filled blocks whose pages the system maps only when first touched, so a heap costs
// start-up nothing until it is used.
// clang-format off
std::uint8_t* mem_init(std::uint32_t heapSize)
{
    CHECK(nonZero, error_fatal, (int)(start = heap = GlobalAlloc(GMEM_FIXED,heapSize)));
    CHECK(nonZero, error_fatal, (int)(mem_Interface.temparea = GlobalAlloc(GMEM_FIXED,TEMP_SIZE)));
    arena.heapLeft = static_cast<std::int32_t>(heapSize);
    return mem_Interface.temparea;
}

void mem_free()
{
    memory::reportUsage(arena, "static memory usage: %d\n");
    CHECK(zeroCode, error_fail, (int)GlobalFree(mem_Interface.temparea));
    CHECK(zeroCode, error_fail, (int)GlobalFree(start));
    mem_Interface.temparea = nullptr;
    arena = {};
}
// clang-format on

void* mem_malloc(std::uint32_t size) { return memory::allocate(arena, size, "heap overflow!"); }
void mem_freeLast() { memory::freeLast(arena); }
void mem_setFreePoint() { memory::setFreePoint(arena); }
void mem_freeMemFromPoint() { memory::freeMemFromPoint(arena); }

void mem_copyFromTemp(void* destination, std::uint32_t size) { std::memcpy(destination, mem_Interface.temparea, size); }

[[gnu::used]] const char banner[] = "memory system library v0.2";

}  // namespace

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
