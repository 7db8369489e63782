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
    rartest::membert locked = rartest::stored("data\\a", "content");
    locked.flags = rarFileEncrypted;
    EXPECT_EQ(extract(rartest::archive({locked})), rarStatust::encrypted);
    for (int s = 0; s <= static_cast<int>(rarStatust::encrypted); ++s)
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

// Every block's header CRC is checked, the kinds the walk skips included; the walk stops at a damaged one and says
// where it is.
TEST(Rar, EveryBlockHeaderIsChecked)
{
    bytes good = rartest::begin();
    rartest::addFile(good, rartest::stored("data\\a", "A"));          // at 20
    const std::size_t unknown = good.size();
    rartest::addBlock(good, 0x78, 20, 5);                            // a recovery record
    rartest::addFile(good, rartest::stored("data\\b", "B"));
    const std::size_t last = good.size();
    rartest::addBlock(good, 0x7B, 7);                                // end of archive
    rarArchiveInfot info{};
    ASSERT_EQ(rar_list(good.data(), good.size(), &info, nullptr, 0), rarStatust::ok);
    ASSERT_EQ(info.memberCount, 2);

    const struct {
        std::size_t offset;   // the byte damaged
        std::uint8_t value;
        std::size_t block;    // where the walk must stop
        int members;          // listed before it
    } cases[] = {
        {20 + 2, 0x96, 20, 0},                  // the first file header's type: no longer a file block
        {20 + 2, 0x77, 20, 0},                  // ... or a sub-block, which would end the walk
        {unknown + 12, 0x00, unknown, 1},       // inside a block the walk skips
        {last + 3, 0x01, last, 2},              // the end-of-archive block
    };
    for (const auto& c : cases) {
        bytes damaged = good;
        damaged[c.offset] = c.value;
        EXPECT_EQ(rar_list(damaged.data(), damaged.size(), &info, nullptr, 0), rarStatust::badHeaderCrc) << c.offset;
        EXPECT_EQ(info.stopOffset, c.block) << c.offset;
        EXPECT_EQ(info.memberCount, c.members) << c.offset;
    }
    bytes subBlock = rartest::begin();
    rartest::addBlock(subBlock, 0x77, 40, 3);
    EXPECT_EQ(rar_list(subBlock.data(), subBlock.size(), &info, nullptr, 0), rarStatust::ok);
    subBlock[7 + 13 + 20] ^= 1;
    EXPECT_EQ(rar_list(subBlock.data(), subBlock.size(), &info, nullptr, 0), rarStatust::badHeaderCrc);
}

// RAR 2.x writes a member's Unix owner as an old-style sub-block whose header CRC covers its data (the owner's and
// group's names) as well; one whose CRC covers the header alone passes too (above). It ends the walk as any
// sub-block does, so the members before it are listed and unpacked. Damage to either part is still found.
TEST(Rar, AnOwnerSubBlockMayCoverItsNamesWithItsHeaderCrc)
{
    bytes archive = rartest::begin();
    rartest::addFile(archive, rartest::stored("data\\hello.txt", "hello there"));
    const std::size_t block = archive.size();
    ASSERT_EQ(block, 77u);
    rartest::addOwnerBlock(archive, "user", "team");
    ASSERT_EQ(archive.size(), block + 18 + 8);

    rarArchiveInfot info{};
    EXPECT_EQ(rar_list(archive.data(), archive.size(), &info, nullptr, 0), rarStatust::ok);
    EXPECT_EQ(info.memberCount, 1);
    std::uint8_t out[32];
    std::size_t written = 0;
    EXPECT_EQ(rar_extractByName(archive.data(), archive.size(), "data\\hello.txt", out, sizeof out, &written), rarStatust::ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), "hello there");

    for (const std::size_t damaged : {block + 13, block + 18, block + 25}) {   // the level, the names' first and last bytes
        bytes copy = archive;
        copy[damaged] ^= 0x20;
        EXPECT_EQ(rar_list(copy.data(), copy.size(), &info, nullptr, 0), rarStatust::badHeaderCrc) << damaged;
        EXPECT_EQ(info.stopOffset, block) << damaged;
    }
}

// With a comment inside the archive header (flag 0x0002) or a file header (0x0008), the header CRC covers the
// header only up to where the comment begins; the comments are read back, stored or packed.
TEST(Rar, CommentsAreOutsideTheHeaderCrcAndReadBack)
{
    rartest::lzWritert lz;
    lz.tables();
    lz.literals("packed comment, ");
    lz.match(16, 16);
    const std::string packedText(lz.expected.begin(), lz.expected.end());
    rartest::membert first = rartest::stored("data\\one.txt", "first");
    first.comment = rartest::storedComment("about one");
    rartest::membert second = rartest::stored("data\\two.txt", "second");
    second.comment = rartest::commentBlock(lz.w.out, packedText, 0x33);
    rartest::membert third = rartest::stored("data\\three.txt", "third");
    third.comment = rartest::commentBlock(bytes(9, 0x5A), "old style", 0x34, 15);
    const bytes archive = rartest::archive({first, second, third}, 0, rartest::storedComment("Archive comment"));

    rarArchiveInfot info{};
    rarMembert members[3];
    ASSERT_EQ(rar_list(archive.data(), archive.size(), &info, members, 3), rarStatust::ok);
    ASSERT_EQ(info.memberCount, 3);
    EXPECT_TRUE(info.flags & rarArchiveComment);
    const struct {
        std::uint32_t offset, size;
        rarStatust status;
        std::string text;
    } cases[] = {
        {info.commentOffset, info.commentSize, rarStatust::ok, "Archive comment"},
        {members[0].commentOffset, members[0].commentSize, rarStatust::ok, "about one"},
        {members[1].commentOffset, members[1].commentSize, rarStatust::ok, packedText},
        {members[2].commentOffset, members[2].commentSize, rarStatust::unsupportedVersion, ""},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.size, 13u) << c.text;
        char text[256] = {};
        std::size_t length = 0;
        EXPECT_EQ(rar_comment(archive.data(), archive.size(), c.offset, c.size, text, sizeof text, &length), c.status)
            << c.text;
        EXPECT_EQ(std::string(text, length), c.text);
    }
    std::uint8_t out[16];
    std::size_t written = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rar_extract(archive.data(), archive.size(), i, out, sizeof out, &written),
                                          rarStatust::ok) << i;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), "third");

    bytes damaged = archive;   // the comment's own bytes are not in the archive header's CRC, its fields are
    damaged[7 + 5] ^= 1;
    EXPECT_EQ(rar_list(damaged.data(), damaged.size(), &info, nullptr, 0), rarStatust::badHeaderCrc);
    EXPECT_EQ(info.stopOffset, 7u);
}

// Unicode name fields: the code-page name, a zero byte, then the encoded name (high byte, flag bytes, operations).
TEST(Rar, UnicodeNamesDecodeToUtf8)
{
    const auto field = [](const std::string& codePage, const bytes& encoded) {
        bytes f(codePage.begin(), codePage.end());
        f.push_back(0);
        f.insert(f.end(), encoded.begin(), encoded.end());
        return f;
    };
    const std::string cp866 = "\xE2\xA5\xE1\xE2.txt";   // "тест.txt" in the DOS Cyrillic code page
    const struct {
        bytes field;
        std::string name;   // "" = broken: the code-page name stands
    } cases[] = {
        // H = 0x04; 1,1,1,1: т е с т with high byte H; then 3: copy L + 2 = 4 bytes (".txt") as they are
        {field(cp866, {0x04, 0x55, 0x42, 0x35, 0x41, 0x42, 0xC0, 0x02}), "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"},
        // 3 with a correction: (0x80 | 2) + 2 = 4 characters, each H * 256 + byte + 0x60 (0xE2 + 0x60 = 0x42 ...)
        {field("\xE2\xD5\xE1\xE2", {0x04, 0xC0, 0x82, 0x60}), "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82"},
        // 0: a byte with high byte 0; 2: a whole character (U+20AC, the euro sign), little-endian
        {field("a?", {0x00, 0x20, 'a', 0xAC, 0x20}), "a\xE2\x82\xAC"},
        // 2, 2: a surrogate pair (U+1F600)
        {field("??", {0x00, 0xA0, 0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
        // a flag byte with nothing after it ends the name
        {field("abcd", {0x00, 0x00, 'a', 'b', 'c', 'd', 0x00}), "abcd"},
        {field("ab", {0x00, 0x80, 'a'}), ""},                       // 2 needs two bytes
        {field("ab", {0x00, 0xC0, 0x05}), ""},                      // copies past the code-page name
        {field("ab", {0x00, 0xC0}), ""},                            // 3 without its length
        {field("ab", {0x00, 0x00, 0x00}), ""},                      // a zero character
        {field("ab", {0x00, 0x80, 0x00, 0xDC}), ""},                // a low surrogate alone
        {field("ab", {0x00, 0x80, 0x3D, 0xD8}), ""},                // a high surrogate alone
        {field("ab", {}), ""},                                      // no encoded part
        {bytes{'a', 'b'}, ""},                                      // no zero byte at all
    };
    for (const auto& c : cases) {
        char out[64] = "unchanged";
        const std::size_t length = rar_unicodeName(c.field.data(), c.field.size(), out, sizeof out);
        EXPECT_EQ(length, c.name.size()) << c.name;
        if (!c.name.empty()) EXPECT_EQ(std::string(out), c.name);
    }
    const bytes name = field(cp866, {0x04, 0x55, 0x42, 0x35, 0x41, 0x42, 0xC0, 0x02});
    char small[8];
    EXPECT_EQ(rar_unicodeName(name.data(), name.size(), small, sizeof small), 0u) << "does not fit";
}

TEST(Rar, DirectoriesAreToldByFlagsOrAttributes)
{
    const struct {
        std::uint16_t flags;
        std::uint8_t hostOS;
        std::uint32_t attributes;
        bool directory;
    } cases[] = {
        {0x00E0, 3, 0x81A4, true},   // dictionary bits all set
        {0x0000, 0, 0x0010, true},   // MS-DOS directory attribute
        {0x0000, 2, 0x0030, true},   // Windows
        {0x0000, 3, 0x41ED, true},   // Unix drwxr-xr-x
        {0x0000, 3, 0x81A4, false},  // Unix -rw-r--r--
        {0x0000, 3, 0xA1FF, false},  // Unix symbolic link
        {0x0000, 2, 0x0020, false},  // Windows archive attribute
        {0x00C0, 2, 0x0020, false},  // a 4 MB dictionary
    };
    for (const auto& c : cases) {
        rarMembert m{};
        m.flags = c.flags;
        m.hostOS = c.hostOS;
        m.attributes = c.attributes;
        EXPECT_EQ(rar_isDirectory(m), c.directory) << std::hex << c.flags << " " << int{c.hostOS} << " " << c.attributes;
    }
}

}  // namespace
