// bytes.h -- bounds-checked little-endian reads over a span of file bytes.
//
// Every file the engine reads arrives as bytes; records are never cast onto them. A field is read with the
// function of its kind at an offset into a span. A read whose field does not lie wholly inside the span yields 0,
// so a caller that must tell a 0 field from a missing one asks inside() first. readert walks a span in order and
// remembers whether any read ran past its end, so a header is read field by field and checked once at the end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace bytes {

using view = std::span<const std::uint8_t>;

// Whether size bytes at offset lie inside data (no overflow for any offset or size).
[[nodiscard]] constexpr bool inside(view data, std::uint64_t offset, std::uint64_t size)
{
    return offset <= data.size() && size <= data.size() - offset;
}

[[nodiscard]] constexpr std::uint8_t u8(view data, std::uint64_t offset)
{
    return inside(data, offset, 1) ? data[offset] : 0;
}

[[nodiscard]] constexpr std::uint16_t u16(view data, std::uint64_t offset)
{
    if (!inside(data, offset, 2)) return 0;
    return static_cast<std::uint16_t>(data[offset] | data[offset + 1] << 8);
}

[[nodiscard]] constexpr std::uint32_t u32(view data, std::uint64_t offset)
{
    if (!inside(data, offset, 4)) return 0;
    return data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16 |
           static_cast<std::uint32_t>(data[offset + 3]) << 24;
}

[[nodiscard]] constexpr std::int32_t i32(view data, std::uint64_t offset)
{
    return static_cast<std::int32_t>(u32(data, offset));
}

[[nodiscard]] constexpr float f32(view data, std::uint64_t offset)
{
    return std::bit_cast<float>(u32(data, offset));
}

// A cursor over a span: each read advances past its field; ok stays false once a read ran past the end.
struct readert {
    view data;
    std::uint64_t pos = 0;   // offset of the next field
    bool ok = true;          // no read so far ran past the end

    [[nodiscard]] constexpr bool take(std::uint64_t size)
    {
        if (!inside(data, pos, size)) {
            ok = false;
            pos = data.size();
            return false;
        }
        pos += size;
        return true;
    }
    constexpr std::uint8_t u8() { return take(1) ? bytes::u8(data, pos - 1) : 0; }
    constexpr std::uint16_t u16() { return take(2) ? bytes::u16(data, pos - 2) : 0; }
    constexpr std::uint32_t u32() { return take(4) ? bytes::u32(data, pos - 4) : 0; }
    constexpr std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    constexpr float f32() { return std::bit_cast<float>(u32()); }
    // The next size bytes as a span (empty and !ok when they are not all there).
    constexpr view skip(std::uint64_t size) { return take(size) ? data.subspan(pos - size, size) : view{}; }
};

}  // namespace bytes
