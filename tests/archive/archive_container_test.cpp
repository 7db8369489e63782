// archive_container_test.cpp -- scrambling, the trailer, and finding the archive in a linked executable.
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/file.h"
#include "archive/file_local.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "rar_builder.h"
#include "support/engine.h"

namespace {

using rartest::bytes;

// The generator the scrambler documents; tools that write archives for the player use the same.
std::uint32_t mix(std::uint32_t x)
{
    // Each step can be undone (a shift folded in by XOR, or a multiplication by an odd constant
    // modulo 2^32), so different inputs give different words.
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

TEST(ArchiveContainer, ScramblingLeavesTheMarkerAndUsesKeyBytesInOrder)
{
    bytes archive = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    // The 13 bytes after the marker are zero, so the scrambled bytes are expected to be the key
    // bytes themselves.
    archive.resize(20, 0);
    archive_scramble(archive.data(), archive.size());
    const std::uint32_t seed = 0x21726152;   // "Rar!" little-endian
    // Word n mixes the seed plus n times the constant, wrapping at 32 bits.
    const std::uint32_t key1 = mix(seed + 0x9E3779B9u), key2 = mix(seed + 2 * 0x9E3779B9u);
    const std::uint32_t key3 = mix(seed + 3 * 0x9E3779B9u);
    const std::uint8_t marker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    EXPECT_EQ(std::memcmp(archive.data(), marker, 7), 0);
    EXPECT_EQ(archive[7], key1 >> 24);   // offset 7: the first word's most significant byte
    EXPECT_EQ(archive[8], key1 & 0xFF);  // offset 8: the same word's least significant byte
    // The byte picked from a word follows the offset modulo 4, and the next word begins after byte
    // 0. So offset 7 takes byte 3 and offset 8 byte 0 of key1, offsets 9 and 12 take bytes 1 and 0
    // of key2, and offset 13 starts key3 at byte 1.
    EXPECT_EQ(archive[9], (key2 >> 8) & 0xFF);
    EXPECT_EQ(archive[12], key2 & 0xFF);
    EXPECT_EQ(archive[13], (key3 >> 8) & 0xFF);
}

TEST(ArchiveContainer, ScramblingIsItsOwnInverseAtEverySize)
{
    // The sizes take in the empty buffer, ones shorter than the marker, the marker alone and
    // several key words.
    for (std::size_t size = 0; size <= 40; ++size) {
        bytes original(size);
        for (std::size_t i = 0; i < size; ++i) original[i] = static_cast<std::uint8_t>(i * 37 + 11);
        bytes data = original;
        archive_scramble(data.data(), data.size());
        // Up to 7 bytes there is nothing beyond the marker to scramble, so a change is demanded
        // only from 8 bytes on.
        if (size > 7) {
            EXPECT_NE(data, original) << size;
        }
        archive_scramble(data.data(), data.size());
        EXPECT_EQ(data, original) << size;
    }
}

bytes link(const bytes& program, const bytes& archive) { return rartest::linked(program, archive); }

bytes program(std::size_t size)
{
    bytes p(size);
    // Repeatable filler without a trailer: byte 0 is 0, byte 1 is 187, and a longer program begins
    // with the bytes of a shorter one.
    for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    return p;
}

TEST(ArchiveContainer, LocatesTheArchiveOfALinkedExecutable)
{
    // Size 0 puts the archive at the very start, 1 puts it at an odd offset.
    for (std::size_t programSize : {std::size_t{0}, std::size_t{1}, std::size_t{4096}}) {
        const bytes archive = rartest::archive({rartest::stored("data\\a.txt", "alpha")});
        const bytes exe = link(program(programSize), archive);
        std::uint32_t start = 0, size = 0;
        ASSERT_EQ(archive_locate(exe.data(), exe.size(), &start, &size), 1) << programSize;
        EXPECT_EQ(start, programSize);
        // The reported size is that of the archive alone, without the trailer behind it.
        EXPECT_EQ(size, archive.size());
        bytes found(exe.begin() + start, exe.begin() + start + size);
        // The archive lies scrambled in the executable; scrambling a copy once more must give the
        // original bytes.
        archive_scramble(found.data(), found.size());
        EXPECT_EQ(found, archive);
    }
}

TEST(ArchiveContainer, AnyChangedByteLosesTheArchive)
{
    // With 3000 program bytes, 2999 is the last of the program and 3000 the first of the archive.
    const bytes exe = link(program(3000), rartest::archive({rartest::stored("data\\a.txt", "alpha")}));
    // program bytes, the last program byte, archive bytes and both trailer words
    const std::size_t positions[] = {0, 1, 1500, 2999, 3000, 3010, exe.size() - 9, exe.size() - 8, exe.size() - 5,
                                     exe.size() - 1};
    for (std::size_t pos : positions)
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            bytes altered = exe;
            // The masks flip the lowest bit, the highest bit and all eight; none is zero, so the
            // byte does change.
            altered[pos] ^= flip;
            // 77 is a marker value: a failed search must leave start as the caller set it, where a
            // successful one would store 3000.
            std::uint32_t start = 77, size = 77;
            EXPECT_EQ(archive_locate(altered.data(), altered.size(), &start, &size), 0) << pos;
            EXPECT_EQ(start, 77u);
        }
}

TEST(ArchiveContainer, NoTrailerNoArchive)
{
    std::uint32_t start = 0, size = 0;
    const bytes plain = program(100);
    // Lengths 0, 7, 14 up to 98 include inputs too short to hold a trailer at all.
    for (std::size_t n = 0; n <= plain.size(); n += 7) EXPECT_EQ(archive_locate(plain.data(), n, &start, &size), 0);
    EXPECT_EQ(archive_locate(nullptr, 0, &start, &size), 0);
}

// Runs the real file module inside a test engine, started afresh for each test, so archives are
// reached through the same interface table the program uses.
class LinkedExecutable : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::startEngine({.files = file_getInterface()});
    }
    void TearDown() override { testing_support::stopEngine(); }

    // Hands a copy of the executable to the file module as if it had been read at start-up.
    static void open(const bytes& exe)
    {
        // The block is exactly as long as the executable, which keeps the trailer at its very end.
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, exe.size());
        std::memcpy(block.ptr, exe.data(), exe.size());
        file::openImage(block, exe.size());
    }
};

TEST_F(LinkedExecutable, LoadsFromTheUnscrambledArchive)
{
    const bytes exe = link(program(512), rartest::archive({rartest::stored("data\\menu\\nav_1.tga", "pixels")}));
    open(exe);
    ASSERT_EQ(interfaces.file->loadFileToTemp("menu\\nav_1.tga"), 6);
    EXPECT_EQ(std::memcmp(interfaces.mem->temparea.ptr, "pixels", 6), 0);
}

TEST_F(LinkedExecutable, OneChangedProgramByteLeavesAnEmptyArchive)
{
    bytes exe = link(program(512), rartest::archive({rartest::stored("data\\menu\\nav_1.tga", "pixels")}));
    // Offset 100 lies within the 512 program bytes: the archive itself is intact, yet it must be
    // refused because the program in front of it changed.
    exe[100] ^= 0x20;
    open(exe);
    EXPECT_EQ(file::state.archiveData, nullptr);
    // With no archive a load reports 0 bytes, the same result that callers take as a file that
    // could not be loaded.
    EXPECT_EQ(interfaces.file->loadFileToTemp("menu\\nav_1.tga"), 0);
}

// The test program itself carries no archive: start-up must leave an empty archive, not fail.
TEST_F(LinkedExecutable, OwnExecutableWithoutTrailerGivesAnEmptyArchive)
{
    // Goes through the module's own start-up and not through open, so the running test program is
    // the image searched.
    interfaces.file->initSystem(nullptr);
    EXPECT_EQ(file::state.archiveData, nullptr);
    EXPECT_EQ(interfaces.file->loadFileToTemp("loading.dzn"), 0);
    interfaces.file->freeSystem();
}

}  // namespace
