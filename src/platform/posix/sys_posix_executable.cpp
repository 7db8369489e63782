// sys_posix_executable.cpp -- the program's own executable, read through /proc/self/exe.
#include "platform/sys_executable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// Reads the running program's whole file into one fixed block and returns it with its length; on
// failure the result is null and the size stays zero.
HGLOBAL sys_readOwnExecutable(std::size_t* size)
{
    *size = 0;
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    HGLOBAL block;
    if (fstat(fd, &info) == 0 && info.st_size > 0 && (block = GlobalAlloc(GMEM_FIXED, info.st_size))) {
        const std::size_t length = static_cast<std::size_t>(info.st_size);
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got = read(fd, block.ptr + done, length - done);
            if (got < 0 && errno == EINTR) continue;
            // A zero result means the file ended before the length fstat gave; the partly filled
            // block is then freed below.
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        close(fd);
        if (done == length) {
            *size = length;
            return block;
        }
        GlobalFree(block);
        return nullptr;
    }
    close(fd);
    return nullptr;
}
