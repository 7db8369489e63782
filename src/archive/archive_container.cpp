// archive_container.cpp -- the archive appended to the executable: trailer, scrambling, and the start-up that opens it.
#include "archive/archive.h"

#include "archive/file_local.h"
#include "archive/rar_local.h"
#include "core/bytes.h"
#include "platform/sys_executable.h"

namespace {

constexpr std::uint32_t offsetKey = 0x51564152;   // hides the start offset in trailer word 0
constexpr std::uint32_t checkKey = 0x7A41C3E5;    // salts the check word
constexpr std::uint32_t keyStep = 0x9E3779B9;     // the key generator's increment (2^32 / golden ratio)

// A 32-bit avalanche: every input bit flips each output bit with probability close to one half.
constexpr std::uint32_t mix(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

constexpr std::uint32_t rotl16(std::uint32_t x) { return (x << 16) | (x >> 16); }

constexpr std::uint32_t checkWord(std::uint32_t start, std::uint32_t hash) { return mix(start ^ rotl16(hash) ^ checkKey); }

void putLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void archive_scramble(std::uint8_t* archive, std::size_t size)
{
    if (size <= rar::markerSize) return;
    std::uint32_t state = bytes::u32(bytes::view(archive, size), 0);   // the marker block is never scrambled, so the seed survives
    std::uint32_t key = mix(state += keyStep);
    for (std::size_t i = rar::markerSize; i < size; ++i) {
        archive[i] ^= static_cast<std::uint8_t>(key >> (8 * (i & 3)));
        if ((i & 3) == 0) key = mix(state += keyStep);
    }
}

void archive_makeTrailer(const std::uint8_t* image, std::size_t imageSize, std::uint32_t archiveStart,
                         std::uint8_t trailer[archiveTrailerSize])
{
    const std::uint32_t hash = rar::crc32(0, image, imageSize);
    putLe32(trailer, archiveStart ^ hash ^ offsetKey);
    putLe32(trailer + 4, checkWord(archiveStart, hash));
}

int archive_locate(const std::uint8_t* executable, std::size_t size, std::uint32_t* archiveStart,
                   std::uint32_t* archiveSize)
{
    if (!executable || size < archiveTrailerSize || size - archiveTrailerSize > 0xFFFFFFFFu) return 0;
    const std::size_t imageSize = size - archiveTrailerSize;
    const bytes::view trailer(executable + imageSize, archiveTrailerSize);
    const std::uint32_t hash = rar::crc32(0, executable, imageSize);
    const std::uint32_t start = bytes::u32(trailer, 0) ^ hash ^ offsetKey;
    if (start > imageSize || bytes::u32(trailer, 4) != checkWord(start, hash)) return 0;
    *archiveStart = start;
    *archiveSize = static_cast<std::uint32_t>(imageSize - start);
    return 1;
}

namespace file {

void openImage(HGLOBAL image, std::size_t size)
{
    if (state.executable) GlobalFree(state.executable);
    state.executable = image;
    state.archiveData = nullptr;
    state.archiveSize = 0;
    std::uint32_t start, length;
    if (!archive_locate(image, size, &start, &length)) return;
    if (!state.unpackWindow) state.unpackWindow = GlobalAlloc(GMEM_FIXED, rar::windowSize);
    if (!state.unpackWindow) return;
    archive_scramble(image + start, length);
    state.archiveData = image + start;
    state.archiveSize = length;
}

}  // namespace file

void InitArchive()
{
    std::size_t size = 0;
    HGLOBAL image = sys_readOwnExecutable(&size);
    file::openImage(image, size);
}
