// rar_unpack_test.cpp -- the RAR 2.0 decoder on hand-assembled bit streams.
#include "archive/rar_local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "archive/rar.h"
#include "rar_builder.h"

namespace {

using rartest::bytes;
using rartest::lzWritert;

// Extracts member `index` through the reader's checked interface and expects it whole and matching its CRC.
bytes extract(const bytes& archive, int index, std::uint32_t size)
{
    bytes out(size + 64, 0xCD);
    std::size_t written = 0;
    EXPECT_EQ(rar_extract(archive.data(), archive.size(), index, out.data(), size, &written), rarStatust::ok);
    EXPECT_EQ(written, size);
    for (std::size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xCD) << "written past the output at " << i;
    out.resize(written);
    return out;
}

bytes single(const lzWritert& lz, std::uint16_t archiveFlags = 0)
{
    return rartest::archive({rartest::packed("data\\m.bin", lz.w.out, lz.expected)}, archiveFlags);
}

TEST(RarUnpack, LiteralsOnlyDecodeToTheUnpackedSize)
{
    lzWritert lz;
    lz.tables();
    lz.literals("hello, world");
    EXPECT_EQ(extract(single(lz), 0, 12), lz.expected);
}

TEST(RarUnpack, DistanceOneLengthTenRepeatsTheByte)
{
    lzWritert lz;
    lz.tables();
    lz.literal('x');
    lz.match(10, 1);
    EXPECT_EQ(extract(single(lz), 0, 11), bytes(11, 'x'));
}

TEST(RarUnpack, Code256RepeatsTheLastMatch)
{
    lzWritert lz;
    lz.tables();
    lz.literals("abcdefgh");
    lz.match(5, 8);      // "abcde"
    lz.repeatLast();     // again 5 from 8 back: "fghab"
    lz.repeatOld(1, 3);  // the newest old distance is 8 again (256 records it): "cde"
    const bytes expected = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'a', 'b', 'c', 'd',
                            'e', 'f', 'g', 'h', 'a', 'b', 'c', 'd', 'e'};
    ASSERT_EQ(lz.expected, expected);
    EXPECT_EQ(extract(single(lz), 0, 21), expected);
}

TEST(RarUnpack, OldDistancesShortMatchesAndLengthBonuses)
{
    lzWritert lz;
    lz.tables();
    std::mt19937 random(7);
    for (int i = 0; i < 600; ++i) lz.literal(static_cast<std::uint8_t>(random()));
    lz.match(3, 1);
    lz.match(4, 300);         // >= 0x101: repeat codes add one to its length
    lz.match(20, 2);
    lz.match(258, 17);        // the longest plain match
    for (int k = 1; k <= 4; ++k) lz.repeatOld(k, 5 + k);
    for (std::uint32_t d : {1u, 4u, 5u, 8u, 9u, 16u, 17u, 32u, 33u, 64u, 65u, 128u, 129u, 192u, 193u, 256u})
        lz.shortMatch(d);
    lz.repeatOld(3, 40);
    const auto size = static_cast<std::uint32_t>(lz.expected.size());
    EXPECT_EQ(extract(single(lz), 0, size), lz.expected);
}

// Over 1 MiB of output: the window wraps, is flushed in time, and distances up to the whole window still work.
TEST(RarUnpack, MemberOverOneMiBWrapsTheWindow)
{
    lzWritert lz;
    lz.tables();
    std::mt19937 random(11);
    for (int i = 0; i < 5000; ++i) lz.literal(static_cast<std::uint8_t>(random()));
    while (lz.expected.size() < 0x100000 + 300000) {
        lz.match(100 + random() % 150, 1 + random() % 5000);
        lz.literal(static_cast<std::uint8_t>(random()));
        if (lz.expected.size() > 0x50000 && random() % 8 == 0) lz.match(50, 0x40000 + random() % 0x10000);
        if (lz.expected.size() > 0x100000 && random() % 8 == 0) lz.match(60, 0x100000 - random() % 50);
    }
    // Right after a match, the bytes just past it are still the oldest history: the whole window back reaches them.
    for (std::uint32_t back = 0; back < 10; ++back) {
        lz.match(30, 900);
        lz.match(12, 0x100000 - back);
    }
    const auto size = static_cast<std::uint32_t>(lz.expected.size());
    const bytes out = extract(single(lz), 0, size);
    ASSERT_EQ(out.size(), lz.expected.size());
    const auto diff = std::mismatch(out.begin(), out.end(), lz.expected.begin());
    EXPECT_EQ(diff.first - out.begin(), out.end() - out.begin()) << "first difference";
}

// Every member that does not continue a solid stream starts from a window of zeros, also where the member before
// it wrote.
TEST(RarUnpack, EachNewMemberStartsFromAZeroWindow)
{
    lzWritert first;
    first.tables();
    for (int i = 0; i < 2000; ++i) first.literal(static_cast<std::uint8_t>(1 + i % 250));
    lzWritert second;
    second.tables();
    second.literal('a');
    second.match(20, 0x100000 - 10);   // reaches window positions 11 to 30, which the first member wrote
    ASSERT_EQ(second.expected, [] {
        bytes b(21, 0);
        b[0] = 'a';
        return b;
    }());
    const bytes archive = rartest::archive({rartest::packed("data\1", first.w.out, first.expected),
                                            rartest::packed("data\2", second.w.out, second.expected)});
    EXPECT_EQ(extract(archive, 0, 2000), first.expected);
    EXPECT_EQ(extract(archive, 1, 21), second.expected);
}

// Codes longer than the first-level lookup, up to 15 bits, and an incomplete code.
TEST(RarUnpack, LongCodesDecode)
{
    std::vector<int> mainLengths(298, 0);
    for (int i = 0; i < 15; ++i) mainLengths['a' + i] = i + 1;   // 'a' 1 bit ... 'o' 15 bits
    mainLengths['p'] = 15;
    lzWritert lz;
    lz.tables(mainLengths, rartest::flat(48, 6), rartest::flat(28, 5));
    for (int round = 0; round < 3; ++round)
        for (char c = 'p'; c >= 'a'; --c) lz.literal(static_cast<std::uint8_t>(c));
    EXPECT_EQ(extract(single(lz), 0, 48), lz.expected);
}

// A code-length stream with its run codes: 16 repeats the previous length, 17 and 18 give runs of zeros.
void putRunLengthTables(rartest::bitWritert& w, const std::vector<int>& lengths)
{
    w.put(0, 2);
    std::vector<int> bl(19, 5);   // 19 codes of 5 bits (an incomplete code)
    for (int l : bl) w.put(l, 4);
    const rartest::codeBookt code(bl);
    std::size_t i = 0;
    while (i < lengths.size()) {
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
        if (lengths[i] == 0 && run >= 11) {
            const std::size_t n = std::min<std::size_t>(run, 138);
            code.put(w, 18);
            w.put(static_cast<std::uint32_t>(n - 11), 7);
            i += n;
        } else if (lengths[i] == 0 && run >= 3) {
            const std::size_t n = std::min<std::size_t>(run, 10);
            code.put(w, 17);
            w.put(static_cast<std::uint32_t>(n - 3), 3);
            i += n;
        } else if (i > 0 && lengths[i] == lengths[i - 1] && run >= 3) {
            const std::size_t n = std::min<std::size_t>(run, 6);
            code.put(w, 16);
            w.put(static_cast<std::uint32_t>(n - 3), 2);
            i += n;
        } else {
            code.put(w, lengths[i]);
            ++i;
        }
    }
}

TEST(RarUnpack, TableSwitchWithRunCodesAndDeltas)
{
    lzWritert lz;
    lz.tables();
    lz.literals("first table ");
    lz.match(6, 6);
    // 269, then a sparse set written with run codes: only a few literals, one length slot, one distance slot.
    lz.switchTables();
    std::vector<int> mainLengths(298, 0), distLengths(48, 0), repLengths(28, 0);
    for (char c : std::string("secondtabl ")) mainLengths[static_cast<std::uint8_t>(c)] = 4;
    mainLengths[270 + 3] = 4;   // length 6
    mainLengths[256] = 4;
    mainLengths[269] = 4;
    distLengths[2] = 1;         // distance 3
    distLengths[3] = 1;         // distance 4
    repLengths[0] = 1;
    const auto all = rartest::concat(mainLengths, distLengths, repLengths);
    putRunLengthTables(lz.w, all);
    lz.lengths = all;
    lz.main = rartest::codeBookt(mainLengths);
    lz.dist = rartest::codeBookt(distLengths);
    lz.rep = rartest::codeBookt(repLengths);
    lz.literals("second table ");
    lz.match(6, 4);
    lz.repeatLast();
    // 269 again, this time as deltas against the set above (the keep-old bit set).
    lz.switchTables();
    mainLengths['!'] = 3;
    lz.tables(mainLengths, distLengths, repLengths, true);
    lz.literals("!table!");
    const auto size = static_cast<std::uint32_t>(lz.expected.size());
    EXPECT_EQ(extract(single(lz), 0, size), lz.expected);
}

// The audio predictor written out plainly, to check the decoder's against.
struct audioModelt {
    struct channelt {
        int k[5] = {};
        int d[4] = {};
        int lastDelta = 0;
        std::uint32_t dif[11] = {};
        std::uint32_t count = 0;
        int lastChar = 0;
    } channels[4];
    int channelDelta = 0;

    std::uint8_t next(int channel, int delta)
    {
        channelt& c = channels[channel];
        ++c.count;
        c.d[3] = c.d[2];
        c.d[2] = c.d[1];
        c.d[1] = c.lastDelta - c.d[0];
        c.d[0] = c.lastDelta;
        int sum = 8 * c.lastChar + c.k[4] * channelDelta;
        for (int i = 0; i < 4; ++i) sum += c.k[i] * c.d[i];
        const int ch = ((sum >> 3) & 0xFF) - delta;
        const int d = static_cast<std::int8_t>(delta) * 8;
        c.dif[0] += static_cast<std::uint32_t>(std::abs(d));
        for (int i = 0; i < 4; ++i) {
            c.dif[1 + 2 * i] += static_cast<std::uint32_t>(std::abs(d - c.d[i]));
            c.dif[2 + 2 * i] += static_cast<std::uint32_t>(std::abs(d + c.d[i]));
        }
        c.dif[9] += static_cast<std::uint32_t>(std::abs(d - channelDelta));
        c.dif[10] += static_cast<std::uint32_t>(std::abs(d + channelDelta));
        c.lastDelta = channelDelta = static_cast<std::int8_t>(ch - c.lastChar);
        c.lastChar = ch;
        if (c.count % 32 == 0) {
            int best = 0;
            for (int i = 1; i < 11; ++i)
                if (c.dif[i] < c.dif[best]) best = i;
            std::fill(std::begin(c.dif), std::end(c.dif), 0u);
            if (best) {
                int& k = c.k[(best - 1) / 2];
                if (best % 2 == 1 && k >= -16) --k;
                if (best % 2 == 0 && k < 16) ++k;
            }
        }
        return static_cast<std::uint8_t>(ch);
    }
};

TEST(RarUnpack, TwoChannelAudioAlternatesThePredictors)
{
    rartest::bitWritert w;
    const auto lengths = rartest::flat(2 * 257, 9);
    rartest::putTables(w, lengths, true, 2);
    const rartest::codeBookt code(rartest::flat(257, 9));
    audioModelt model;
    bytes expected;
    std::mt19937 random(5);
    // A smooth two-channel signal, coded as the prediction errors of the model itself.
    for (int i = 0; i < 400; ++i) {
        const int channel = i % 2;
        const int delta = static_cast<int>(random() % 9) - 4 + (channel ? 40 : 0);
        const int symbol = delta & 0xFF;
        code.put(w, symbol);
        expected.push_back(model.next(channel, symbol));
    }
    const bytes archive = rartest::archive({rartest::packed("data\\a.raw", w.out, expected)});
    EXPECT_EQ(extract(archive, 0, 400), expected);
    // Bytes 0, 2, 4 ... come from channel 0 and differ from what one channel would have made of the same codes.
    audioModelt mono;
    bytes oneChannel;
    random.seed(5);
    for (int i = 0; i < 400; ++i) {
        const int delta = static_cast<int>(random() % 9) - 4 + (i % 2 ? 40 : 0);
        oneChannel.push_back(mono.next(0, delta & 0xFF));
    }
    EXPECT_NE(oneChannel, expected);
}

// Members of a solid stream: the second uses the first one's window and the tables read at the first one's end.
TEST(RarUnpack, SolidMembersShareWindowAndTables)
{
    lzWritert first;
    first.tables();
    first.literals("solid stream, first member. ");
    first.match(10, 28);
    const bytes firstData = first.expected;
    // The next member's tables come at the end of this one.
    first.switchTables();
    first.tables(rartest::flat(298, 9), rartest::flat(48, 7), rartest::flat(28, 6));
    const bytes firstStream = first.w.out;

    first.w = {};
    first.literals("second: ");
    first.match(12, 38 + 8);   // reaches back into the first member
    first.repeatOld(1, 5);
    const bytes secondData(first.expected.begin() + static_cast<std::ptrdiff_t>(firstData.size()),
                           first.expected.end());

    const bytes archive = rartest::archive({rartest::packed("data\\one", firstStream, firstData),
                                            rartest::packed("data\\two", first.w.out, secondData, rarFileSolid)},
                                           rarArchiveSolid);
    EXPECT_EQ(extract(archive, 1, static_cast<std::uint32_t>(secondData.size())), secondData);
    EXPECT_EQ(extract(archive, 0, static_cast<std::uint32_t>(firstData.size())), firstData);
}

// Decoded data running past the unpacked size is cut at the flush, and nothing is written past the member's size.
TEST(RarUnpack, OverlongDataIsCutAtTheUnpackedSize)
{
    lzWritert lz;
    lz.tables();
    lz.literals("0123456789");
    lz.match(200, 10);
    rartest::membert m = rartest::packed("data\\m", lz.w.out, lz.expected);
    m.unpackedSize = 100;   // the data says 210
    const bytes archive = rartest::archive({m});
    std::vector<std::uint8_t> window(rar::windowSize);
    rar::setArchive(archive.data(), static_cast<std::uint32_t>(archive.size()), window.data());
    bytes out(300, 0xCD);
    std::uint32_t size = 12345;
    EXPECT_EQ(rar::UnpackFile(out.data(), &size, "data/M", nullptr), 1);
    EXPECT_LT(size, 100u);
    for (std::size_t i = 100; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD) << i;
}

// Cut or damaged streams end with a clear status, never a crash, an endless loop or a write past the output.
TEST(RarUnpack, TruncatedAndCorruptStreamsFailCleanly)
{
    lzWritert lz;
    lz.tables();
    std::mt19937 random(3);
    for (int i = 0; i < 300; ++i) lz.literal(static_cast<std::uint8_t>('a' + random() % 4));
    for (int i = 0; i < 40; ++i) lz.match(3 + random() % 40, 1 + random() % 200);
    const bytes good = single(lz);
    const auto size = static_cast<std::uint32_t>(lz.expected.size());
    bytes out(size + 16);
    for (std::size_t cut = good.size() - lz.w.out.size(); cut < good.size(); ++cut) {
        std::size_t written = 0;
        const rarStatust status = rar_extract(good.data(), cut, 0, out.data(), size, &written);
        EXPECT_NE(status, rarStatust::ok) << cut;
    }
    for (std::size_t pos = good.size() - lz.w.out.size(); pos < good.size(); ++pos) {
        bytes bad = good;
        bad[pos] ^= static_cast<std::uint8_t>(1 + random() % 255);
        std::size_t written = 0;
        const rarStatust status = rar_extract(bad.data(), bad.size(), 0, out.data(), size, &written);
        EXPECT_LE(written, size);
        if (status == rarStatust::ok) {
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + size, lz.expected.begin()));
        }
    }
}

// The first-level lookup must agree with the plain search over decodeLen for every 16-bit value.
TEST(RarUnpack, QuickTableAgreesWithTheFullSearch)
{
    std::mt19937 random(9);
    for (int trial = 0; trial < 40; ++trial) {
        std::uint8_t lengths[298];
        const int count = trial % 2 ? 298 : 19;
        for (int i = 0; i < count; ++i) lengths[i] = static_cast<std::uint8_t>(random() % (trial % 4 < 2 ? 16 : 6));
        rar::decodeTablet table;
        rar::MakeDecodeTables(lengths, table, count);
        for (std::uint32_t v = 0; v < 0x10000; ++v) {
            std::uint8_t in[8] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
            std::uint32_t bitPos = 0;
            const int symbol = rar::decodeSymbol(table, in, bitPos);
            const std::uint32_t w = v & 0xFFFE;
            int bits = 1;
            while (bits < 15 && w >= table.decodeLen[bits]) ++bits;
            std::uint32_t n = table.decodePos[bits] + ((w - table.decodeLen[bits - 1]) >> (16 - bits));
            if (n >= table.maxNum) n = 0;
            ASSERT_EQ(symbol, table.decodeNum[n]) << trial << " " << v;
            ASSERT_EQ(bitPos, static_cast<std::uint32_t>(bits)) << trial << " " << v;
        }
    }
}

}  // namespace
