// rar_encoder_test.cpp -- the RAR 2.0 encoder and archive writer, checked through the project's own reader.
#include "rar/rar_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "archive/rar.h"
#include "rar/rar_encoder_local.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Strings together words from a small list, cutting the last one so that the size is exact. With
// so few words the result packs well.
bytes text(std::size_t size, unsigned seed = 1)
{
    static const char* words[] = {"the ", "demo ", "player ", "loads ", "every ", "scene\n", "from ", "its ",
                                  "archive, ", "frame ", "by ", "frame. ", "Quaver ", "KALINDOR "};
    // The remainder of the raw generator value picks the word. The library's distributions may
    // differ between implementations, which would change the data.
    std::mt19937 random(seed);
    bytes out;
    while (out.size() < size)
        for (const char* c = words[random() % std::size(words)]; *c && out.size() < size; ++c) out.push_back(*c);
    return out;
}

// Evenly spread bytes that the packer cannot shrink. The same seed gives the same sequence, so a
// longer call begins with the bytes of a shorter one.
bytes noise(std::size_t size, unsigned seed = 2)
{
    std::mt19937 random(seed);
    bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

// Records of a binary-like file: counters, small fields, repeated at irregular distances.
bytes records(std::size_t size, unsigned seed = 3)
{
    std::mt19937 random(seed);
    bytes out;
    for (std::uint32_t n = 0; out.size() < size; ++n) {
        // Each record is 16 bytes: a counter, a value that repeats every 17 records, a random
        // number from 0 to 3, and an address-like value rising by 16.
        const std::uint32_t fields[4] = {n, n * 3 % 17, static_cast<std::uint32_t>(random() % 4), 0x00400000u + n * 16};
        for (const auto f : fields)
            for (int k = 0; k < 4 && out.size() < size; ++k) out.push_back(static_cast<std::uint8_t>(f >> (8 * k)));
    }
    return out;
}

// Blocks of noise that come back 600 KiB to 1 MiB later, so matches reach across most of the window, and the whole
// is larger than the window.
bytes farRepeats(std::size_t size)
{
    bytes pool = noise(900 * 1024, 7);
    bytes out;
    std::mt19937 random(8);
    while (out.size() < size) {
        // The offset is limited so that a whole 4096-byte block fits in the pool, and it need not
        // be aligned, so blocks may overlap in part.
        const std::size_t at = random() % (pool.size() - 4096);
        out.insert(out.end(), pool.begin() + at, pool.begin() + at + 4096);
    }
    out.resize(size);
    return out;
}

// The label serves both as the member's name in the archive and as the text shown on failure.
struct memberCaset {
    const char* what;
    bytes data;
};

// RoundTrip and other tests pick cases by position, such as 4 for the long runs, so a new case
// belongs at the end.
std::vector<memberCaset> varied()
{
    // A different byte at every 999th place breaks the run, so it cannot be covered by one
    // unbroken repeat.
    bytes runs(200000, 'a');
    for (std::size_t i = 0; i < runs.size(); i += 999) runs[i] = static_cast<std::uint8_t>('b' + i % 3);
    // Every group of seven bytes is the previous group plus one: 0, 9, 18 and so on, then 1, 10,
    // 19. With byte wraparound an exact repeat comes only after 7 * 256 = 1792 bytes.
    bytes ramp(70000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i / 7 + (i % 7) * 9);
    return {{"empty", {}},
            {"one byte", {0x42}},
            {"text", text(50000)},
            {"noise", noise(20000)},
            {"long runs", runs},
            {"records", records(300000)},
            {"ramp", ramp},
            {"larger than the window", farRepeats(2600 * 1024)}};
}

std::vector<rar::memberInt> asMembers(const std::vector<memberCaset>& cases)
{
    std::vector<rar::memberInt> members;
    for (const auto& c : cases) {
        rar::memberInt m;
        m.name = std::string("data\\") + c.what;
        m.data = c.data;
        members.push_back(m);
    }
    return members;
}

// Asks twice: the first call, with no room for members, only yields their count, and the second
// fills an array of that size. EXPECT is used because ASSERT cannot return from a function that
// has a result.
std::vector<rarMembert> list(const bytes& archive, rarArchiveInfot* info = nullptr)
{
    rarArchiveInfot local{};
    if (!info) info = &local;
    EXPECT_EQ(rar_list(archive.data(), archive.size(), info, nullptr, 0), rarStatust::ok);
    std::vector<rarMembert> members(info->memberCount);
    EXPECT_EQ(rar_list(archive.data(), archive.size(), info, members.data(), info->memberCount), rarStatust::ok);
    return members;
}

void expectMember(const bytes& archive, int index, const bytes& expected, const char* what)
{
    // The buffer is 16 bytes larger than needed, so the reported size has to come from the archive
    // and not from the buffer. It also gives empty members a real address.
    bytes out(expected.size() + 16, 0xEE);
    std::size_t written = 0;
    EXPECT_EQ(rar_extract(archive.data(), archive.size(), index, out.data(), out.size(), &written), rarStatust::ok)
        << what;
    // Stops here on a wrong size, as the comparison below assumes that many bytes were written.
    ASSERT_EQ(written, expected.size()) << what;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << what;
}

class RoundTrip : public ::testing::TestWithParam<bool> {};   // parameter: solid archive

TEST_P(RoundTrip, EveryKindOfDataComesBackThroughTheReader)
{
    const auto cases = varied();
    rar::packOptionst options;
    options.solid = GetParam();
    std::vector<rar::memberReportt> report;
    const bytes archive = rar::writeArchive(asMembers(cases), options, &report);

    rarArchiveInfot info{};
    const auto members = list(archive, &info);
    ASSERT_EQ(members.size(), cases.size());
    EXPECT_EQ(info.solid, GetParam());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& m = members[i];
        EXPECT_EQ(m.unpackVersion, 20) << cases[i].what;
        EXPECT_EQ(m.unpackedSize, cases[i].data.size()) << cases[i].what;
        // The stored checksum is that of the unpacked data, so it does not depend on the method or
        // on the archive being solid.
        EXPECT_EQ(m.fileCrc, rar_crc32(0, cases[i].data.data(), cases[i].data.size())) << cases[i].what;
        EXPECT_EQ(m.packedSize, report[i].packedSize) << cases[i].what;
        EXPECT_EQ(m.method == rarMethodStored, report[i].stored) << cases[i].what;
        expectMember(archive, static_cast<int>(i), cases[i].data, cases[i].what);
    }
    // What cannot shrink is stored; what can, shrinks well.
    EXPECT_TRUE(report[0].stored && report[1].stored && report[3].stored);
    // The positions refer to the order in varied: 2 is the text, 4 the long runs and 7 the data
    // larger than the window.
    EXPECT_LT(report[2].packedSize, cases[2].data.size() / 3);
    EXPECT_LT(report[4].packedSize, 1000u);
    EXPECT_LT(report[7].packedSize, cases[7].data.size() / 2);   // only possible with matches ~1 MiB back
}

// Runs the test once for a plain and once for a solid archive, and the suffix tells them apart in
// the test's name.
INSTANTIATE_TEST_SUITE_P(RarEncoder, RoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Solid" : "Plain"; });

TEST(RarEncoder, SolidArchiveOfManyMembersDecodesEachMemberAfterThoseBeforeIt)
{
    std::vector<rar::memberInt> members;
    for (int i = 0; i < 40; ++i) {
        rar::memberInt m;
        m.name = "data\\part" + std::to_string(i) + ".txt";
        // Each member is text of its own followed by noise that a member five places earlier began with, so only
        // the shared window lets the noise shrink; one member in the middle is noise alone and is stored without
        // disturbing the stream around it.
        m.data = text(800, 100 + i);
        // Member 7 gets 1850 bytes from seed 2, and the first 1600 of them are the whole tail of
        // member 2.
        const bytes tail = noise(1500 + 50 * i, i % 5);
        m.data.insert(m.data.end(), tail.begin(), tail.end());
        if (i == 17) m.data = noise(3000, 99);
        members.push_back(m);
    }
    rar::packOptionst options;
    options.solid = true;
    std::vector<rar::memberReportt> report;
    const bytes archive = rar::writeArchive(members, options, &report);
    const auto listed = list(archive);
    ASSERT_EQ(listed.size(), members.size());
    EXPECT_TRUE(report[17].stored);
    // The first member has nothing before it to build on, so it is not marked solid. All later
    // ones are, the stored one included.
    EXPECT_FALSE(listed[0].solid);
    for (std::size_t i = 1; i < listed.size(); ++i) EXPECT_TRUE(listed[i].solid) << i;
    std::size_t plainSize = 0;
    // Packing every member by itself gives the size to beat. The archive has to be less than half
    // of it even with its headers counted.
    for (const auto& m : members) plainSize += rar::compress(m.data).size();
    EXPECT_LT(archive.size(), plainSize / 2);   // the shared window pays
    // These are the two ends and the members around the stored one at 17, where a disturbed stream
    // would show first.
    for (int i : {0, 1, 16, 17, 18, 39}) expectMember(archive, i, members[i].data, members[i].name.c_str());
}

TEST(RarEncoder, HeadersCarryTheirCrcAndTheFieldsReadersExpect)
{
    const auto cases = varied();
    const bytes archive = rar::writeArchive(asMembers(cases), {});
    ASSERT_GE(archive.size(), 20u);
    // The mark ends in a zero byte, so it is compared by length and not as a string.
    EXPECT_EQ(std::memcmp(archive.data(), "Rar!\x1a\x07\x00", 7), 0);
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(archive[at] | archive[at + 1] << 8); };
    // The main header begins at 7, with its checksum first, the type at +2 and its size at +5,
    // hence offsets 9 and 12.
    EXPECT_EQ(archive[9], 0x73);
    EXPECT_EQ(u16(12), 13);
    EXPECT_EQ(u16(7), rar_headerCrc(archive.data() + 7, 13));
    const auto members = list(archive);
    for (const auto& m : members) {
        const std::uint8_t* header = archive.data() + m.blockOffset;
        const std::size_t headSize = m.dataOffset - m.blockOffset;
        EXPECT_EQ(header[2], 0x74);
        // A file header is 32 fixed bytes plus the name and nothing more: "data\empty" has 10
        // characters, so its header takes 42.
        EXPECT_EQ(headSize, 32u + std::strlen(m.name));
        // The checksum field is the low half of a CRC-32 that starts after the field itself, at
        // byte 2.
        const std::uint32_t crc = rar_crc32(0, header + 2, headSize - 2);
        EXPECT_EQ(u16(m.blockOffset), crc & 0xFFFF) << m.name;
        EXPECT_EQ(m.hostOS, 2);
        EXPECT_TRUE(m.flags & rarLongBlock);
        EXPECT_EQ(m.attributes, 0x20u);
    }
    // A changed name no longer matches its header CRC.
    bytes damaged = archive;
    // The name is the last part of the header, so the byte before the data is its final letter:
    // "data\text" becomes "data\texu".
    damaged[members[2].dataOffset - 1] ^= 1;
    rarArchiveInfot info{};
    // The error must come even when no members are asked for, since headers are checked while they
    // are counted.
    EXPECT_EQ(rar_list(damaged.data(), damaged.size(), &info, nullptr, 0), rarStatust::badHeaderCrc);
}

TEST(RarEncoder, StoreOptionStoresEveryMember)
{
    const auto cases = varied();
    rar::packOptionst options;
    options.store = true;
    const bytes archive = rar::writeArchive(asMembers(cases), options);
    const auto members = list(archive);
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i].method, rarMethodStored);
        EXPECT_EQ(members[i].packedSize, cases[i].data.size());
    }
    // The long runs would shrink to almost nothing if packed, so they show that the option really
    // takes effect.
    expectMember(archive, 4, cases[4].data, "long runs");
}

// --- Pieces of the encoder ---

TEST(RarHuffman, LengthsStayWithinTheLimitAndFormACompleteCode)
{
    // Fibonacci weights give the most lopsided Huffman tree: 40 symbols would need codes of up to
    // 39 bits, so the limit has to step in. The largest weight, 102334155, still fits in 32 bits.
    std::vector<std::uint32_t> fibonacci(40);
    fibonacci[0] = fibonacci[1] = 1;
    for (std::size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
    const std::vector<std::vector<std::uint32_t>> tables = {fibonacci, {0, 0, 5, 0}, {1, 1}, {3, 0, 0, 9, 1, 1, 1}};
    for (const auto& freq : tables) {
        std::vector<std::uint8_t> lengths(freq.size());
        rar::buildLengths(freq, rar::maxCodeLength, lengths);
        // Adds up the share of the code space each symbol takes, 2 to the power of minus its
        // length. Two symbols of length 1 give 0.5 + 0.5 = 1, a code without gaps or overlaps.
        double kraft = 0;
        int used = 0;
        for (std::size_t s = 0; s < freq.size(); ++s) {
            // A symbol gets a length exactly when it occurs.
            EXPECT_EQ(freq[s] == 0, lengths[s] == 0) << s;
            EXPECT_LE(lengths[s], rar::maxCodeLength);
            if (lengths[s]) kraft += 1.0 / (1 << lengths[s]), ++used;
        }
        // A lone symbol still gets a one-bit code, which fills half the space. The sums are exact
        // because powers of two add without rounding here.
        EXPECT_DOUBLE_EQ(kraft, used == 1 ? 0.5 : 1.0);
    }
}

TEST(RarHuffman, CanonicalCodesAreAssignedShortestFirstInSymbolOrder)
{
    // Symbols 2, 4 and 5 take the two-bit codes 00, 01 and 10. The next value, 11, is extended by
    // a zero to 110 for symbol 0, and symbol 3 gets 111. Symbol 1 has length 0 and no code.
    const std::uint8_t lengths[] = {3, 0, 2, 3, 2, 2};
    std::uint16_t codes[6];
    rar::buildCodes(lengths, codes);
    EXPECT_EQ(codes[2], 0b00);
    EXPECT_EQ(codes[4], 0b01);
    EXPECT_EQ(codes[5], 0b10);
    EXPECT_EQ(codes[0], 0b110);
    EXPECT_EQ(codes[3], 0b111);
}

// The tokenizer uses every kind of match code, and each decodes to the right bytes.
TEST(RarEncoder, UsesEveryMatchCodeAndEachDecodes)
{
    bytes data;
    const bytes phrase = text(40, 9);
    std::mt19937 random(4);
    // One round adds 40 + 4 = 44 bytes, so the phrase normally recurs at distance 44. After every
    // 50th round, starting with the first, 9000 bytes of noise push the next phrase 9044 bytes
    // away and force a new distance.
    for (int i = 0; i < 400; ++i) {
        data.insert(data.end(), phrase.begin(), phrase.end());   // the same distance again: old distance, last match
        data.push_back(static_cast<std::uint8_t>(random()));
        data.push_back('x');
        data.push_back(static_cast<std::uint8_t>(random() % 3));
        data.push_back('x');   // pairs close by: short distances
        if (i % 50 == 0) {
            const bytes far = noise(9000, i);
            data.insert(data.end(), far.begin(), far.end());
        }
    }
    rar::matchFindert finder;
    rar::finderReset(finder, rar::defaultChainLimit);
    finder.history = data;
    rar::distanceStatet state{};
    std::vector<rar::tokent> tokens;
    // The return value must be the end of the data, so the tokens leave no part of the input
    // uncovered.
    ASSERT_EQ(rar::tokenize(finder, state, 0, data.size(), tokens, data.size()), data.size());
    // In RAR 2.0, main codes below 256 are literals, 256 repeats the last match, 257 to 260 reuse
    // an older distance, 261 to 268 are short distances, and those from 270 carry a length with a
    // new distance.
    auto uses = [&](int low, int high) {
        return std::any_of(tokens.begin(), tokens.end(), [&](const auto& t) { return t.main >= low && t.main <= high; });
    };
    EXPECT_TRUE(uses(0, 255));
    EXPECT_TRUE(uses(256, 256));
    EXPECT_TRUE(uses(257, 260));
    EXPECT_TRUE(uses(261, 268));
    EXPECT_TRUE(uses(270, 297));
    EXPECT_FALSE(uses(269, 269));   // table sets are the block writer's business

    // The tokens only show which codes were chosen; packing the same data and reading it back
    // shows that they decode correctly.
    rar::memberInt m;
    m.name = "data\\codes";
    m.data = data;
    const bytes archive = rar::writeArchive({m}, {});
    expectMember(archive, 0, data, "codes");
}

}  // namespace
