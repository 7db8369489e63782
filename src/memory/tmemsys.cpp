// tmemsys.cpp -- the temporary heap: decoded pictures and other data needed only while the show loads.
#include "memory/memsys.h"

#include "core/check.h"
#include "core/error.h"
#include "memory/memory_local.h"

namespace {

memory::arenat arena;
HGLOBAL& start = arena.start;
std::uint8_t*& heap = arena.heap;

extern memt table;

// GlobalAlloc hands out zero-filled blocks whose pages the system maps only when first touched, so a heap costs
// start-up nothing until it is used.
// clang-format off
std::uint8_t* mem_init(std::uint32_t heapSize)
{
    CHECK(nonZero, error_fatal, (int)(start = heap = GlobalAlloc(GMEM_FIXED,heapSize)));
    arena.heapLeft = static_cast<std::int32_t>(heapSize);
    return table.temparea;
}

void mem_free()
{
    memory::reportUsage(arena, "temporary memory usage: %d\n");
    CHECK(zeroCode, error_fail, (int)GlobalFree(start));
    arena = {};
}
// clang-format on

void* mem_malloc(std::uint32_t size) { return memory::allocate(arena, size, "temporary heap overflow!"); }
void mem_freeLast() { memory::freeLast(arena); }
void mem_setFreePoint() { memory::setFreePoint(arena); }
void mem_freeMemFromPoint() { memory::freeMemFromPoint(arena); }

constinit memt table = {
    .init = mem_init,
    .free = mem_free,
    .malloc = mem_malloc,
    .freeLast = mem_freeLast,
    .setFreePoint = mem_setFreePoint,
    .freeMemFromPoint = mem_freeMemFromPoint,
    .copyFromTemp = nullptr,
    .temparea = {},
};
[[gnu::used]] const char banner[] = "temporary memory system library v0.3";

}  // namespace

memt* tmem_getInterface() { return &table; }
