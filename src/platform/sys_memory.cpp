// sys_memory.cpp -- fixed blocks and private heaps over the C library's allocator.
#include "platform/sys_memory.h"

#include <cstdlib>
#include <unordered_set>

// Gives out zero-filled blocks from the C allocator, either loose or recorded in a heap's set of
// addresses. The record lets HeapFree refuse a block the heap doesn't hold, and lets HeapDestroy
// free what is left.
struct sysHeapt {
    std::unordered_set<void*> blocks;   // every block handed out and not yet freed
};

HGLOBAL GlobalAlloc(std::uint32_t, std::size_t size)
{
    return static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1));
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    std::free(block.ptr);
    return nullptr;
}

HANDLE HeapCreate(std::uint32_t, std::size_t, std::size_t)
{
    return new sysHeapt;
}

void* HeapAlloc(HANDLE heap, std::uint32_t, std::size_t size)
{
    if (!heap) return nullptr;
    // A zero size asks for one byte, since calloc may answer zero with null, which would read as
    // failure.
    void* block = std::calloc(size ? size : 1, 1);
    if (block) heap->blocks.insert(block);
    return block;
}

int HeapFree(HANDLE heap, std::uint32_t, LPVOID block)
{
    if (!heap || !heap->blocks.erase(block.ptr)) return 0;
    std::free(block.ptr);
    return 1;
}

int HeapDestroy(HANDLE heap)
{
    if (!heap) return 0;
    for (void* block : heap->blocks) std::free(block);
    delete heap.ptr;
    return 1;
}
