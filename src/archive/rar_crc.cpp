// rar_crc.cpp -- CRC-32 (reflected polynomial 0xEDB88320), sixteen bytes per step.
//
// Used for member data and header checks, and for the executable's hash behind the archive trailer, which covers
// the whole executable at every start-up.
#include "archive/rar_local.h"
#include "archive/rar.h"

#include <array>

#include "core/bytes.h"

namespace {

// tables[0] is the classic byte table; tables[k][n] is the CRC of byte n followed by k zero bytes, so sixteen bytes
// can be folded in with sixteen independent look-ups.
constexpr auto tables = [] {
    std::array<std::array<std::uint32_t, 256>, 16> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 16; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}();
static_assert(tables[0][1] == 0x77073096u && tables[0][255] == 0x2D02EF8Du);

}  // namespace

namespace rar {

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    crc = ~crc;
    for (; size >= 16; size -= 16, p += 16) {
        const bytes::view step(p, 16);
        const std::uint32_t a = crc ^ bytes::u32(step, 0), b = bytes::u32(step, 4), c = bytes::u32(step, 8),
                            d = bytes::u32(step, 12);
        crc = tables[15][a & 0xFF] ^ tables[14][(a >> 8) & 0xFF] ^ tables[13][(a >> 16) & 0xFF] ^ tables[12][a >> 24] ^
              tables[11][b & 0xFF] ^ tables[10][(b >> 8) & 0xFF] ^ tables[9][(b >> 16) & 0xFF] ^ tables[8][b >> 24] ^
              tables[7][c & 0xFF] ^ tables[6][(c >> 8) & 0xFF] ^ tables[5][(c >> 16) & 0xFF] ^ tables[4][c >> 24] ^
              tables[3][d & 0xFF] ^ tables[2][(d >> 8) & 0xFF] ^ tables[1][(d >> 16) & 0xFF] ^ tables[0][d >> 24];
    }
    for (; size; --size, ++p) crc = (crc >> 8) ^ tables[0][(crc ^ *p) & 0xFF];
    return ~crc;
}

}  // namespace rar

std::uint32_t rar_crc32(std::uint32_t crc, const void* data, std::size_t size) { return rar::crc32(crc, data, size); }

std::uint16_t rar_headerCrc(const std::uint8_t* header, std::size_t headerSize)
{
    if (headerSize <= 2) return static_cast<std::uint16_t>(rar::crc32(0, nullptr, 0));
    return static_cast<std::uint16_t>(rar::crc32(0, header + 2, headerSize - 2));
}
