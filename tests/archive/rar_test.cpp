// rar_test.cpp -- the toolchain's reader interface: member lists, checked extraction and its failure reasons.
#include "archive/rar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rar_builder.h"

namespace {

using rartest::bytes;

TEST(Rar, Crc32MatchesTheStandardCheckValue)
{
    EXPECT_EQ(rar_crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(rar_crc32(rar_crc32(0, "12345", 5), "6789", 4), 0xCBF43926u);
    EXPECT_EQ(rar_crc32(0, nullptr, 0), 0u);
    // every length up to two full 8-byte steps, against the bit-by-bit definition
    std::uint8_t data[40];
    for (int i = 0; i < 40; ++i) data[i] = static_cast<std::uint8_t>(i * 91 + 7);
    for (std::size_t n = 0; n <= 40; ++n) {
        std::uint32_t crc = 0xFFFFFFFF;
        for (std::size_t i = 0; i < n; ++i) {
            crc ^= data[i];
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        EXPECT_EQ(rar_crc32(0, data, n), ~crc) << n;
    }
}

TEST(Rar, ListsEveryField)
{
    rartest::lzWritert lz;
    lz.tables();
    lz.literals("packed!");
    rartest::membert second = rartest::packed("data/two.bin", lz.w.out, lz.expected, rarFileSolid);
    const bytes archive = rartest::archive({rartest::stored("data\\one.txt", "stored"), second, rartest::stored("x", "")},
                                           rarArchiveSolid);
    rarArchiveInfot info{};
    rarMembert members[2];
    ASSERT_EQ(rar_list(archive.data(), archive.size(), &info, members, 2), rarStatust::ok);
    EXPECT_TRUE(info.solid);
    EXPECT_EQ(info.flags, rarArchiveSolid);
    EXPECT_EQ(info.memberCount, 3);
    EXPECT_STREQ(members[0].name, "data\\one.txt");
    EXPECT_EQ(members[0].method, rarMethodStored);
    EXPECT_EQ(members[0].packedSize, 6u);
    EXPECT_EQ(members[0].unpackedSize, 6u);
    EXPECT_EQ(members[0].fileCrc, rar_crc32(0, "stored", 6));
    EXPECT_EQ(members[0].hostOS, 2);
    EXPECT_EQ(members[0].fileTime, 0x5A8E6C21u);
    EXPECT_EQ(members[0].attributes, 0x20u);
    EXPECT_EQ(members[0].unpackVersion, 20);
    EXPECT_FALSE(members[0].solid);
    EXPECT_EQ(members[0].blockOffset, 20u);
    EXPECT_EQ(members[0].dataOffset, 20u + 32 + 12);
    EXPECT_STREQ(members[1].name, "data/two.bin");
    EXPECT_EQ(members[1].method, 0x33);
    EXPECT_EQ(members[1].packedSize, lz.w.out.size());
    EXPECT_EQ(members[1].unpackedSize, 7u);
    EXPECT_TRUE(members[1].solid);
    EXPECT_EQ(members[1].flags, rarFileSolid | rarLongBlock);
    EXPECT_EQ(rar_list(archive.data(), archive.size(), nullptr, nullptr, 0), rarStatust::ok);
}

TEST(Rar, ExtractsByIndexAndByName)
{
    const bytes archive = rartest::archive({rartest::stored("data\\one", "first"), rartest::stored("data\\two", "2nd")});
    std::uint8_t out[8] = {};
    std::size_t written = 0;
    ASSERT_EQ(rar_extract(archive.data(), archive.size(), 1, out, sizeof out, &written), rarStatust::ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), "2nd");
    ASSERT_EQ(rar_extractByName(archive.data(), archive.size(), "DATA/ONE", out, sizeof out, &written), rarStatust::ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), "first");
    EXPECT_EQ(rar_extract(archive.data(), archive.size(), 2, out, sizeof out, &written), rarStatust::notFound);
    EXPECT_EQ(rar_extract(archive.data(), archive.size(), -1, out, sizeof out, &written), rarStatust::notFound);
    EXPECT_EQ(rar_extractByName(archive.data(), archive.size(), "data\\three", out, sizeof out, &written),
              rarStatust::notFound);
    EXPECT_TRUE(rar_namesEqual("data\\Menu\\A.TGA", "DATA/menu/a.tga"));
    EXPECT_FALSE(rar_namesEqual("data\\a", "data\\a "));
}

// Each way an archive or a member can be wrong gets its own reason.
TEST(Rar, ReportsWhatIsWrong)
{
    const bytes good = rartest::archive({rartest::stored("data\\a", "content")});
    const std::size_t header = 20, data = 20 + 32 + 6;
    std::uint8_t out[16];
    std::size_t written = 0;
    auto extract = [&](const bytes& a, std::size_t capacity = 16) {
        return rar_extract(a.data(), a.size(), 0, out, capacity, &written);
    };
    EXPECT_EQ(extract(good), rarStatust::ok);

    bytes notRar = good;
    notRar[0] = 'r';
    EXPECT_EQ(extract(notRar), rarStatust::notArchive);
    EXPECT_EQ(rar_list(good.data(), 6, nullptr, nullptr, 0), rarStatust::notArchive);

    bytes badArchiveHeader = good;
    badArchiveHeader[7 + 4] ^= 0x40;
    EXPECT_EQ(extract(badArchiveHeader), rarStatust::badHeaderCrc);
    bytes badFileHeader = good;
    badFileHeader[header + 20] ^= 1;   // file time
    EXPECT_EQ(extract(badFileHeader), rarStatust::badHeaderCrc);

    for (std::size_t cut : {std::size_t{8}, header + 10, header + 33, good.size() - 1})
        EXPECT_EQ(rar_list(good.data(), cut, nullptr, nullptr, 0), rarStatust::truncated) << cut;

    bytes badData = good;
    badData[data] ^= 0x20;
    EXPECT_EQ(extract(badData), rarStatust::dataCrcMismatch);
    EXPECT_EQ(written, 7u);

    std::memset(out, '#', sizeof out);
    EXPECT_EQ(extract(good, 6), rarStatust::outputTooSmall);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(written, 0u);

    rartest::membert old = rartest::packed("data\\a", bytes(10, 0), bytes(4, 0));
    old.unpackVersion = 15;
    EXPECT_EQ(extract(rartest::archive({old})), rarStatust::unsupportedVersion);

    rartest::membert shortData = rartest::packed("data\\a", bytes(3, 0), bytes(500, 'x'));
    EXPECT_EQ(rar_extract(rartest::archive({shortData}).data(), rartest::archive({shortData}).size(), 0, out, 500,
                          &written),
              rarStatust::badData);
    for (int s = 0; s <= static_cast<int>(rarStatust::badData); ++s)
        EXPECT_GT(std::strlen(rar_statusText(static_cast<rarStatust>(s))), 1u);
}

// The walk of the list is the player's: an end-of-archive block closes it, a sub-block ends it.
TEST(Rar, ListStopsWhereThePlayerStops)
{
    bytes archive = rartest::begin();
    rartest::addFile(archive, rartest::stored("data\\a", "A"));
    rartest::addBlock(archive, 0x7A, 20, 5);
    rartest::addFile(archive, rartest::stored("data\\b", "B"));
    rartest::addBlock(archive, 0x7B, 7);   // end of archive
    rarArchiveInfot info{};
    EXPECT_EQ(rar_list(archive.data(), archive.size(), &info, nullptr, 0), rarStatust::ok);
    EXPECT_EQ(info.memberCount, 2);
    rartest::addBlock(archive, 0x77, 40);
    rartest::addFile(archive, rartest::stored("data\\c", "C"));
    EXPECT_EQ(rar_list(archive.data(), archive.size(), &info, nullptr, 0), rarStatust::ok);
    EXPECT_EQ(info.memberCount, 2);
}

}  // namespace
