// memory_arena.cpp -- bump allocation: constant time, no header per block, only the last block can be given back.
#include "memory/memory_local.h"

#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "platform/sys.h"

namespace memory {

void* allocate(arenat& arena, std::uint32_t size, const char* overflowText)
{
    // Sizes are rounded to 16 in 64 bits, so that a size near 4 GiB cannot wrap to a small one.
    const std::int64_t rounded = (static_cast<std::int64_t>(size) + 15) & ~std::int64_t{15};
    if (!arena.heap || rounded > arena.heapLeft) error_fatal("%s", overflowText);
    arena.heapLeft -= static_cast<std::int32_t>(rounded);
    arena.lastSize = static_cast<std::uint32_t>(rounded);
    std::uint8_t* block = arena.heap;
    arena.heap += rounded;
    return block;
}

void freeLast(arenat& arena)
{
    if (!arena.heap) return;
    arena.heapLeft += static_cast<std::int32_t>(arena.lastSize);
    arena.heap -= arena.lastSize;
    std::memset(arena.heap, 0, arena.lastSize);
}

void setFreePoint(arenat& arena)
{
    if (!arena.freePoint) arena.freePoint = arena.heap;
}

// The released bytes keep what was written into them.
void freeMemFromPoint(arenat& arena)
{
    if (!arena.freePoint) return;
    arena.heapLeft += static_cast<std::int32_t>(arena.heap - arena.freePoint);
    arena.heap = arena.freePoint;
    arena.freePoint = nullptr;
}

void reportUsage(const arenat& arena, const char* format)
{
    char line[80];
    sys_format(line, sizeof line, format, static_cast<int>(arena.heap - arena.start.ptr));
    interfaces.log->addLine(line);
}

}  // namespace memory
