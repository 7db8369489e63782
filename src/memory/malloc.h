// malloc.h -- the malloc emulation: a private growable heap for the JPEG decoder's own requests.
#pragma once

#include <cstddef>
#include <cstdint>

struct malloct {
    void (*initSystem)(std::uint32_t heapSize);   // create the heap; heapSize is its initial size in bytes
    void (*freeSystem)();                         // destroy the heap and every block in it
    void* (*malloc)(std::size_t size);            // zeroed memory, or null after a reported failure
    void (*free)(void* handle);                   // a block from malloc
};

malloct* malloc_getInterface();

// The JPEG decoder's memory hooks call these directly.
void* malloc_malloc(std::size_t size);
void malloc_free(void* handle);
