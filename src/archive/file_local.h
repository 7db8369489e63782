// file_local.h -- what the file module's own files and its tests share: its state and the container start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys_memory.h"

namespace file {

inline constexpr int fileNameSize = 64;        // "data\" and at most 58 characters of a requested name
inline constexpr char namePrefix[] = "data\\";

struct statet {
    std::uint8_t* archiveData;                 // the unscrambled archive, inside `executable`; null: empty archive
    std::uint32_t archiveSize;
    std::uint8_t* unpackWindow;                // 1 MiB decompression window
    HGLOBAL executable;                        // the executable image the archive lives in
    char fileName[fileNameSize];               // "data\" + the requested name
};

extern statet state;

// Takes over a fixed block holding a whole linked executable: locates its archive, unscrambles it in place and opens
// it. An executable without a valid trailer (or a null one) leaves the archive empty: every load then returns 0.
void openImage(HGLOBAL image, std::size_t size);

// Loads a member into destination, refusing it (0) when its unpacked size exceeds room.
std::int32_t loadInto(const char* name, void* destination, std::uint32_t room);

}  // namespace file

// The container start-up: reads the executable, finds, reads and unscrambles the archive, allocates the window.
void InitArchive();

// Writes "data\" and name into the file name buffer and returns it; null for a name over 58 characters.
char* GetFileName(const char* name);
