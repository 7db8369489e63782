// sys_win_executable.cpp -- the program's own executable, read from the file the system started it from.
#include "platform/sys_executable.h"

#include <cstdio>
#include <string>

#include "platform/windows/sys_win_local.h"

// Reads the running program's whole file into one global memory block, which passes to the caller
// on success; every failure returns null with *size still 0.
HGLOBAL sys_readOwnExecutable(std::size_t* size)
{
    *size = 0;
    const std::wstring path = sys::win::programPath();
    std::FILE* file = path.empty() ? nullptr : _wfopen(path.c_str(), L"rb");
    if (!file) return nullptr;
    HGLOBAL block;
    // A failed seek gives -1, so it is turned away by the same test as an empty file.
    const long long length = _fseeki64(file, 0, SEEK_END) == 0 ? _ftelli64(file) : -1;
    // Measuring left the position at the end, so it must go back before reading.
    if (length > 0 && _fseeki64(file, 0, SEEK_SET) == 0 && (block = GlobalAlloc(GMEM_FIXED, static_cast<std::size_t>(length)))) {
        const bool read = std::fread(block.ptr, 1, static_cast<std::size_t>(length), file) == static_cast<std::size_t>(length);
        std::fclose(file);
        // The size is set only after a full read; a short one frees the block.
        if (read) {
            *size = static_cast<std::size_t>(length);
            return block;
        }
        GlobalFree(block);
        return nullptr;
    }
    std::fclose(file);
    return nullptr;
}
