// rar_reader_test.cpp -- the block walk: lookup in plain and solid archives, odd blocks, stored members, bounds.
#include "archive/rar_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rar_builder.h"

namespace {

using rartest::bytes;

// A size value no test archive holds. Finding it unchanged after a call shows that UnpackFile
// never stored a size, which a start value of 0 could not tell from an empty result.
constexpr std::uint32_t untouched = 0xDEADBEEF;

// UnpackFile over an archive, as the file interface runs it.
struct lookupt {
    int result;
    // stays at untouched when no size was stored
    std::uint32_t size;
    std::string data;   // what was written, up to size
};

// Points the reader at the archive afresh on each call, so the lookups in a test do not depend on
// their order. Besides returning the outcome it checks the output buffer itself: a byte changed
// beyond the reported size fails the test.
lookupt lookup(const bytes& archive, const char* name)
{
    // Static, so the window is allocated once for all lookups; it is not cleared here between
    // them.
    static std::vector<std::uint8_t> window(rar::windowSize);
    rar::setArchive(archive.data(), static_cast<std::uint32_t>(archive.size()), window.data());
    std::vector<std::uint8_t> out(4096, '#');
    lookupt r{};
    r.size = untouched;
    r.result = rar::UnpackFile(out.data(), &r.size, name, nullptr);
    // The cap at 4096 keeps the copy inside the buffer even if a wrong size is reported.
    if (r.size != untouched) r.data.assign(out.begin(), out.begin() + std::min<std::uint32_t>(r.size, 4096));
    // With no size stored the check starts at byte 0, so a failed lookup must leave the whole
    // buffer as it was.
    for (std::size_t i = r.size == untouched ? 0 : r.size; i < out.size(); ++i)
        EXPECT_EQ(out[i], '#') << "byte " << i << " written for " << name;
    return r;
}

// A compressed member that cannot be unpacked (unpack version 15): the walk must pass it without unpacking.
rartest::membert unreadable(const std::string& name)
{
    rartest::membert m = rartest::packed(name, bytes(50, 0x55), bytes(100, 0));
    m.unpackVersion = 15;
    return m;
}

TEST(RarReader, PlainArchiveSeeksPastOtherMembers)
{
    const bytes archive = rartest::archive(
        {unreadable("data\\a"), unreadable("data\\b"), rartest::stored("data\\c", "the third member")});
    // To reach this member the walk must step over two packed bodies of 50 bytes each by their
    // packed size, since neither can be decoded.
    const lookupt c = lookup(archive, "data\\c");
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.data, "the third member");
    const lookupt missing = lookup(archive, "data\\d");
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.size, untouched);
    EXPECT_EQ(lookup(archive, "data\\a").result, 0);   // found, but version 15 data is not decoded
}

TEST(RarReader, StoredMemberIsDeliveredByteForByte)
{
    // The values include 0, so a copy that stopped at a terminator would come out short.
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    const lookupt r = lookup(rartest::archive({rartest::stored("data\\bin", all)}), "data\\bin");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.size, 256u);
    EXPECT_EQ(r.data, all);
}

TEST(RarReader, UnpackVersionsOutsideTheRangeAreRefused)
{
    // Stored data (0x30) is taken for versions 13 to 20, with 12 and 21 as the nearest refused
    // neighbours. Compressed data (0x33) is refused even at 13 and 15, which pass when stored.
    const struct {
        std::uint8_t version, method;
        int result;
    } cases[] = {{12, 0x30, 0}, {13, 0x30, 1}, {15, 0x30, 1}, {20, 0x30, 1}, {21, 0x30, 0}, {13, 0x33, 0},
                 {15, 0x33, 0}, {29, 0x33, 0}};
    for (const auto& c : cases) {
        rartest::membert m = rartest::stored("data\\v", "data");
        m.unpackVersion = c.version;
        m.method = c.method;
        EXPECT_EQ(lookup(rartest::archive({m}), "data\\v").result, c.result) << int(c.version) << " " << int(c.method);
    }
}

// In a solid archive every member before the one asked for is unpacked, but nothing of it is written.
TEST(RarReader, SolidArchiveWritesOnlyTheMemberAskedFor)
{
    rartest::lzWritert lz;
    lz.tables();
    lz.literals("compressed member");
    const bytes archive = rartest::archive(
        {rartest::stored("data\\first", "stored first"), rartest::packed("data\\second", lz.w.out, lz.expected)},
        rarArchiveSolid);
    const lookupt second = lookup(archive, "data\\second");
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.data, "compressed member");
    // A name that is absent makes the walk pass both members. As no size is stored, lookup then
    // demands an untouched buffer, so output leaking from a skipped member would show here.
    const lookupt missing = lookup(archive, "data\\third");
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.size, untouched);
    EXPECT_EQ(lookup(archive, "data\\first").data, "stored first");
}

TEST(RarReader, LongNameIsCutAndTheWalkGoesOn)
{
    const std::string longName = "data\\" + std::string(295, 'n');   // 300 bytes
    const bytes archive =
        rartest::archive({rartest::stored(longName, "long"), rartest::stored("data\\next", "after the long name")});
    EXPECT_EQ(lookup(archive, "data\\next").data, "after the long name");
    // Only the first 259 bytes of a stored name take part in the match, so the cut name finds the
    // member and the full 300 bytes below do not. The data must still be located by the name
    // length in the header, not by the cut one.
    EXPECT_EQ(lookup(archive, longName.substr(0, 259).c_str()).data, "long");
    EXPECT_EQ(lookup(archive, longName.c_str()).result, 0);
}

TEST(RarReader, UnknownBlocksAreSkippedAndASubBlockEndsTheWalk)
{
    bytes archive = rartest::begin();
    rartest::addFile(archive, rartest::stored("data\\a", "A"));
    // The 30 data bytes count only because addBlock sets rarLongBlock for them; the next block has
    // no data and is passed by its header size alone.
    rartest::addBlock(archive, 0x7A, 20, 30);   // comment-like block with data
    rartest::addBlock(archive, 0x75, 9);        // without data
    rartest::addFile(archive, rartest::stored("data\\b", "B"));
    rartest::addBlock(archive, 0x77, 40, 10);   // sub-block
    rartest::addFile(archive, rartest::stored("data\\c", "C"));
    EXPECT_EQ(lookup(archive, "data\\a").data, "A");
    EXPECT_EQ(lookup(archive, "data\\b").data, "B");
    // The member is intact, but it lies behind the sub-block, where the walk has already stopped.
    EXPECT_EQ(lookup(archive, "data\\c").result, 0);

    bytes owned = rartest::begin();   // a Unix owner's sub-block, as RAR 2.x writes it after its member
    rartest::addFile(owned, rartest::stored("data\\a", "A"));
    // The header gives its size as 18 while its CRC also covers the 8 bytes of names.
    rartest::addOwnerBlock(owned, "user", "team");
    rartest::addFile(owned, rartest::stored("data\\b", "B"));
    EXPECT_EQ(lookup(owned, "data\\a").data, "A");
    EXPECT_EQ(lookup(owned, "data\\b").result, 0);
}

TEST(RarReader, ArchiveHeaderExtraBytesAreSkipped)
{
    bytes archive = rartest::begin();
    // The size field follows the 7-byte marker and 5 bytes of CRC, type and flags. The CRC is not
    // recomputed, so the lookup also relies on the reader accepting the header without a matching
    // one.
    archive[7 + 5] = 13 + 6;   // header size 19: six bytes of archive comment follow
    archive.insert(archive.end(), 6, 0xAA);
    rartest::addFile(archive, rartest::stored("data\\a", "after the comment"));
    EXPECT_EQ(lookup(archive, "data\\a").data, "after the comment");
}

TEST(RarReader, BadBlockSizesEndTheWalk)
{
    // Both sizes are below the 7 bytes of CRC, type, flags and size that open a block, so neither
    // can lead to a valid next block.
    for (std::uint16_t headSize : {0, 6}) {
        bytes archive = rartest::archive({rartest::stored("data\\a", "A"), rartest::stored("data\\b", "B")});
        // Marker 7, archive header 13, fixed file header 32, name 6 and data 1 put the second
        // member at offset 59.
        const std::size_t second = 7 + 13 + 32 + 6 + 1;
        archive[second + 5] = static_cast<std::uint8_t>(headSize);
        archive[second + 6] = 0;
        EXPECT_EQ(lookup(archive, "data\\a").data, "A");
        EXPECT_EQ(lookup(archive, "data\\b").result, 0) << headSize;
    }
    // A data size that wraps the next block's offset back to this block's start.
    bytes archive = rartest::archive({rartest::stored("data\\a", "A"), rartest::stored("data\\b", "B")});
    // This gives 0xFFFFFFDA: added to the 38 header bytes it makes 2^32, which is 0 in 32 bits. A
    // walk that trusted the sum would visit the same block forever.
    const std::uint32_t wrap = 0xFFFFFFFFu - (32 + 6) + 1;
    // The data size sits 7 bytes into the file header, low byte first.
    for (int i = 0; i < 4; ++i) archive[7 + 13 + 7 + i] = static_cast<std::uint8_t>(wrap >> (8 * i));
    EXPECT_EQ(lookup(archive, "data\\b").result, 0);
}

// Every prefix of an archive: the walk stops at the end, a stored member is copied only as far as it is there.
TEST(RarReader, TruncatedArchivesAreReadOnlyAsFarAsTheyGo)
{
    const bytes full = rartest::archive({rartest::stored("data\\a", "first"), rartest::stored("data\\b", "second")});
    // The bounds take in both the empty archive and the complete one.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        const bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        const lookupt b = lookup(cut, "data\\b");
        const std::size_t dataStart = full.size() - 6;
        // Up to here the second header is incomplete. From dataStart on the member counts as
        // found, even with no data at all: 3 bytes past it, the lookup succeeds with "sec" and a
        // size of 3, not the 6 claimed.
        if (n < dataStart) {
            EXPECT_EQ(b.result, 0) << n;
        } else {
            EXPECT_EQ(b.result, 1) << n;
            EXPECT_EQ(b.data, std::string("second").substr(0, n - dataStart)) << n;
        }
    }
}

TEST(RarReader, NullOutputFindsButFails)
{
    const bytes archive = rartest::archive({rartest::stored("data\\a", "A")});
    // lookup always supplies a buffer, so the reader is set up by hand here.
    std::vector<std::uint8_t> window(rar::windowSize);
    rar::setArchive(archive.data(), static_cast<std::uint32_t>(archive.size()), window.data());
    std::uint32_t size = untouched;
    EXPECT_EQ(rar::UnpackFile(nullptr, &size, "data\\a", nullptr), 0);
    // A size of 0 instead of untouched shows that the member was found, although the call failed.
    EXPECT_EQ(size, 0u);
}

TEST(RarReader, SeeksStayInsideTheArchive)
{
    const bytes archive(100, 0);
    // Seeking and reading need no window, so none is given.
    rar::setArchive(archive.data(), 100, nullptr);
    EXPECT_EQ(rar::tseek(40, 0), 40);
    // The offset just past the last byte is a valid position; one further is refused and leaves
    // the position at 100.
    EXPECT_EQ(rar::tseek(60, 1), 100);
    EXPECT_EQ(rar::tseek(1, 1), -1);
    EXPECT_EQ(rar::ttell(), 100u);
    EXPECT_EQ(rar::tseek(-101, 1), -1);
    // Origin 2 yields 0 without moving: the read below still gets nothing, where a move to the
    // start would have given 10 bytes.
    EXPECT_EQ(rar::tseek(5, 2), 0);
    std::uint8_t buffer[10];
    EXPECT_EQ(rar::tread(buffer, 10), 0u);
    rar::tseek(95, 0);
    // Only 5 bytes remain from 95, so the read is cut short.
    EXPECT_EQ(rar::tread(buffer, 10), 5u);
}

}  // namespace
