// malloc.cpp -- the malloc emulation over a private heap; failures are reported and not fatal.
#include "memory/malloc.h"

#include <cstdint>

#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "platform/sys.h"
#include "platform/sys_memory.h"

namespace {

// Set by malloc_initSystem and null again after malloc_freeSystem, so malloc_malloc and
// malloc_free belong between those two calls.
HANDLE heap;

// The conversion in format must match T, which is why callers cast first: int for %d, unsigned
// long for %lx.
template <class T>
void addLine(const char* format, T value)
{
    char line[80];
    sys_format(line, sizeof line, format, value);
    interfaces.log->addLine(line);
}

// clang-format off
void malloc_initSystem(std::uint32_t heapSize)
{
    // The last 0 sets no maximum size, so the heap can grow past heapSize.
    CHECK(nonZero, error_fail, (int)(heap = HeapCreate(0,heapSize,0)));
}

void malloc_freeSystem()
{
    CHECK(nonZero, error_fail, (int)HeapDestroy(heap));
    heap = nullptr;
}
// clang-format on

constinit malloct table = {
    .initSystem = malloc_initSystem,
    .freeSystem = malloc_freeSystem,
    .malloc = malloc_malloc,
    .free = malloc_free,
};
[[gnu::used]] const char banner[] = "malloc emulation library v0.1";

}  // namespace

// clang-format off
void* malloc_malloc(std::size_t size)
{
    LPVOID mem;
    addLine("malloc %d\n", static_cast<int>(size));
    CHECK(nonZero, error_fail, (int)(mem = (LPVOID)HeapAlloc(heap,HEAP_ZERO_MEMORY,size)));
    // After a failed allocation this logs a zero address, and the null goes back to the caller.
    addLine("memory 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(mem.ptr)));
    return mem;
}

void malloc_free(void* handle)
{
    // The block must come from malloc_malloc, since HeapFree takes only blocks of the heap it is
    // given.
    CHECK(nonZero, error_fail, (int)HeapFree(heap,0,(LPVOID)handle));
}
// clang-format on

malloct* malloc_getInterface() { return &table; }
