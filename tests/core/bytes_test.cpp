// bytes_test.cpp -- little-endian reads stay inside their span, at its edges and past them.
#include "core/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace {

// Offset 3 is the last at which a four-byte field fits, as 3 + 4 = 7. The top byte there is 0x80,
// so the same field is negative when read as signed.
constexpr std::array<std::uint8_t, 7> sample = {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80};

TEST(Bytes, ReadsLittleEndianFieldsUpToTheLastByte)
{
    EXPECT_EQ(bytes::u32(sample, 0), 0x12345678u);
    EXPECT_EQ(bytes::u16(sample, 1), 0x3456u);
    EXPECT_EQ(bytes::u8(sample, 6), 0x80u);
    EXPECT_EQ(bytes::u32(sample, 3), 0x80000012u) << "a field ending on the last byte is inside";
    EXPECT_EQ(bytes::i32(sample, 3), static_cast<std::int32_t>(0x80000012u));
    EXPECT_EQ(bytes::f32(std::array<std::uint8_t, 4>{0, 0, 0x80, 0x3f}, 0), 1.0f);
}

TEST(Bytes, FieldsPastTheEndReadAsZero)
{
    struct caset {
        std::uint64_t offset, size;
        bool inside;
    };
    // An empty field may start right at the end, at 7, but not at 8. The largest offset plus 2
    // wraps round to 1, so a plain sum would wrongly look inside.
    constexpr caset cases[] = {
        {0, 7, true}, {7, 0, true}, {4, 4, false}, {7, 1, false}, {8, 0, false},
        {std::numeric_limits<std::uint64_t>::max(), 2, false}, {1, std::numeric_limits<std::uint64_t>::max(), false},
    };
    for (const caset& c : cases) EXPECT_EQ(bytes::inside(sample, c.offset, c.size), c.inside) << c.offset << "+" << c.size;
    // A field that fits only in part gives 0, not the bytes that are there, which would make
    // 0x800000.
    EXPECT_EQ(bytes::u32(sample, 4), 0u);
    EXPECT_EQ(bytes::u16(sample, 6), 0u);
    EXPECT_EQ(bytes::u8(sample, 7), 0u);
}

TEST(Bytes, ReaderWalksInOrderAndRemembersAnOverrun)
{
    // The cursor goes to 2, 4, 6 and then 7, the end, where ok still holds.
    bytes::readert r{sample};
    EXPECT_EQ(r.u16(), 0x5678u);
    EXPECT_EQ(r.skip(2).size(), 2u);
    EXPECT_EQ(r.u16(), 0u);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.u8(), 0x80u);
    EXPECT_TRUE(r.ok) << "the last byte is still inside";
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.u8(), 0u) << "nothing is read once the cursor has run past the end";
    EXPECT_FALSE(r.ok);
}

}  // namespace
