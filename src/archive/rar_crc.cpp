// rar_crc.cpp -- CRC-32 (reflected polynomial 0xEDB88320), eight bytes per step.
//
// Used for member data and header checks, and for the executable's hash behind the archive trailer, which covers
// the whole executable at every start-up.
#include "archive/rar_local.h"
#include "archive/rar.h"

#include <array>

namespace {

// tables[0] is the classic byte table; tables[k][n] is the CRC of byte n followed by k zero bytes, so eight bytes can
// be folded in with eight independent look-ups.
constexpr auto tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}();
static_assert(tables[0][1] == 0x77073096u && tables[0][255] == 0x2D02EF8Du);

}  // namespace

namespace rar {

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    crc = ~crc;
    for (; size >= 8; size -= 8, p += 8) {
        const std::uint32_t lo = crc ^ (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                        (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^ tables[4][lo >> 24] ^
              tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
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
