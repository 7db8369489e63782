// memsys.h -- the static and temporary heaps: bump-allocated arenas, and the file scratch area.
#pragma once

#include <cstdint>

#include "platform/sys_memory.h"

inline constexpr std::uint32_t TEMP_SIZE = 0x1000000;   // 16 MiB scratch area every file is loaded into

// The static heap and the temporary heap share this table type; the temporary heap has no copyFromTemp and no
// temparea.
struct memt {
    std::uint8_t* (*init)(std::uint32_t heapSize);   // allocate and zero the arena; static heap: returns temparea
    void (*free)();                                  // log the usage, release the arena (and the scratch area)
    void* (*malloc)(std::uint32_t size);             // size rounded up to 16; overflow is fatal
    void (*freeLast)();                              // give back the most recent allocation, zeroed
    void (*setFreePoint)();                          // remember the position, unless one is remembered
    void (*freeMemFromPoint)();                      // return to the remembered position and forget it
    void (*copyFromTemp)(void* destination, std::uint32_t size);   // from the start of temparea
    HGLOBAL temparea;                                // the scratch area, set by init
};

memt* mem_getInterface();    // static heap: lives until shut-down
memt* tmem_getInterface();   // temporary heap: lives while the show loads

// --- Regions: a run mode of the static heap for reloading while the show plays (--watch), outside its table ---
// While region r (1 to memRegions) is chosen, the static heap's allocations, free points and freeLast work in that
// region's block instead; 0 chooses the heap itself again. Releasing a region gives its whole block back, so that
// the next load into it starts from fresh zero-filled memory. A region is as large as the heap and costs nothing
// until it is used; mem's free releases them all.
inline constexpr int memRegions = 9;
void mem_useRegion(int region);
void mem_releaseRegion(int region);
std::int32_t mem_bytesUsed(int region);   // bytes handed out from the heap (0) or a region
