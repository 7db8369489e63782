// memory_local.h -- the bump allocator both arenas are made of.
#pragma once

#include <cstdint>

#include "platform/sys_memory.h"

namespace memory {

struct arenat {
    HGLOBAL start;             // base of the block
    std::uint8_t* heap;        // next free position
    std::int32_t heapLeft;     // bytes not yet handed out
    std::uint32_t lastSize;    // rounded size of the most recent allocation
    std::uint8_t* freePoint;   // position saved by setFreePoint, or null
};

void* allocate(arenat& arena, std::uint32_t size, const char* overflowText);
void freeLast(arenat& arena);
void setFreePoint(arenat& arena);
void freeMemFromPoint(arenat& arena);
void reportUsage(const arenat& arena, const char* format);   // format takes the bytes in use

}  // namespace memory
