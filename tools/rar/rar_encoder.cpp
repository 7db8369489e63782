// rar_encoder.cpp -- RAR 2.0 compression streams: blocks of tokens with their own Huffman table sets, sent as
// run-length coded deltas of the previous set, and the solid hand-over between members.
#include "rar_encoder.h"

#include <algorithm>

#include "rar_encoder_local.h"

namespace rar {

struct streamt {
    matchFindert finder;
    distanceStatet distances{};
    std::array<std::uint8_t, tableSymbols> oldLengths{};   // the decoder's base for the next delta-coded set
    tableSett tables{};                                    // the set in force (its main code sends symbol 269)
};

void streamDeletert::operator()(streamt* stream) const { delete stream; }

streamPtr streamCreate(int chainLimit)
{
    streamPtr stream(new streamt);
    finderReset(stream->finder, chainLimit);
    return stream;
}

namespace {

// Starts a new stream in s, as the decoder does at a member that does not continue a solid stream. The match finder
// keeps its tables (clearing 5 MiB per member would cost more than small members take to compress); only the floor
// moves, so no match reaches into the bytes before.
void streamRestart(streamt& s)
{
    s.distances = {};
    s.oldLengths = {};
    s.tables = {};
    if (s.finder.history.size() > (std::size_t{1} << 30)) finderReset(s.finder, s.finder.chainLimit);
    s.finder.floor = s.finder.history.size();
}

}  // namespace

// --- Table sets ---

namespace {

struct levelItemt {
    std::uint8_t symbol;   // 0-15 delta, 16 repeat previous, 17 short zero run, 18 long zero run
    std::uint8_t bits;
    std::uint8_t extra;
};

// The code-length symbols for lengths against base (all zero when the old lengths are dropped).
std::vector<levelItemt> levelItems(const std::uint8_t* lengths, const std::uint8_t* base)
{
    std::vector<levelItemt> items;
    for (int i = 0; i < tableSymbols;) {
        if (lengths[i] == 0) {
            int run = 1;
            while (i + run < tableSymbols && run < 138 && lengths[i + run] == 0) ++run;
            if (run >= 11) {
                items.push_back({18, 7, static_cast<std::uint8_t>(run - 11)});
                i += run;
                continue;
            }
            if (run >= 3) {
                items.push_back({17, 3, static_cast<std::uint8_t>(run - 3)});
                i += run;
                continue;
            }
        }
        if (i > 0 && lengths[i] == lengths[i - 1]) {
            int run = 1;
            while (i + run < tableSymbols && run < 6 && lengths[i + run] == lengths[i - 1]) ++run;
            if (run >= 3) {
                items.push_back({16, 2, static_cast<std::uint8_t>(run - 3)});
                i += run;
                continue;
            }
        }
        items.push_back({static_cast<std::uint8_t>((lengths[i] - base[i]) & 15), 0, 0});
        ++i;
    }
    return items;
}

struct levelCodet {
    std::vector<levelItemt> items;
    std::array<std::uint8_t, levelSymbols> lengths;
    std::array<std::uint16_t, levelSymbols> codes;
    std::uint64_t bits;   // everything after the two header bits
};

levelCodet levelCode(const std::uint8_t* lengths, const std::uint8_t* base)
{
    levelCodet code{levelItems(lengths, base), {}, {}, 0};
    std::array<std::uint32_t, levelSymbols> freq{};
    for (const auto& item : code.items) ++freq[item.symbol];
    buildLengths(freq, maxCodeLength, code.lengths);
    buildCodes(code.lengths, code.codes);
    code.bits = levelSymbols * 4 + codedBits(freq, code.lengths);
    for (const auto& item : code.items) code.bits += item.bits;
    return code;
}

}  // namespace

std::uint64_t writeTables(bitWritert* out, const std::uint8_t* lengths, std::uint8_t* old)
{
    static constexpr std::uint8_t zeros[tableSymbols] = {};
    // Either keep the old lengths as the delta base (header bit 14 set) or drop them: whichever is cheaper.
    levelCodet keep = levelCode(lengths, old);
    levelCodet reset = levelCode(lengths, zeros);
    const bool keepOld = keep.bits <= reset.bits;
    const levelCodet& code = keepOld ? keep : reset;
    if (out) {
        out->put(keepOld ? 1 : 0, 2);   // bit 15 clear: not audio
        for (const auto l : code.lengths) out->put(l, 4);
        for (const auto& item : code.items) {
            out->put(code.codes[item.symbol], code.lengths[item.symbol]);
            out->put(item.extra, item.bits);
        }
    }
    std::copy(lengths, lengths + tableSymbols, old);
    return 2 + code.bits;
}

// --- Blocks ---

namespace {

constexpr std::size_t chunkTokens = 8192;        // the grain at which block boundaries are considered
constexpr std::size_t maxBlockTokens = 1 << 20;

struct countst {
    std::array<std::uint32_t, tableSymbols> freq{};   // main, then distance, then repeat-length symbols

    void add(const std::vector<tokent>& tokens)
    {
        for (const auto& t : tokens) {
            ++freq[t.main];
            if (t.sub == noSub) continue;
            ++freq[(t.main >= 270 ? mainSymbols : mainSymbols + distSymbols) + t.sub];
        }
    }
    void add(const countst& other)
    {
        for (int i = 0; i < tableSymbols; ++i) freq[i] += other.freq[i];
    }
};

// Lengths for a block; symbol 269 always gets a code, since another table set may follow the block.
std::array<std::uint8_t, tableSymbols> blockLengths(countst counts)
{
    counts.freq[newTablesSymbol] = std::max<std::uint32_t>(counts.freq[newTablesSymbol], 1);
    std::array<std::uint8_t, tableSymbols> lengths{};
    const std::span<const std::uint32_t> freq(counts.freq);
    const std::span<std::uint8_t> out(lengths);
    buildLengths(freq.subspan(0, mainSymbols), maxCodeLength, out.subspan(0, mainSymbols));
    buildLengths(freq.subspan(mainSymbols, distSymbols), maxCodeLength, out.subspan(mainSymbols, distSymbols));
    buildLengths(freq.subspan(mainSymbols + distSymbols), maxCodeLength, out.subspan(mainSymbols + distSymbols));
    return lengths;
}

std::uint64_t blockBits(const countst& counts, const std::array<std::uint8_t, tableSymbols>& lengths)
{
    return codedBits(counts.freq, lengths);
}

void writeTokens(bitWritert& out, const tableSett& t, const std::vector<tokent>& tokens)
{
    for (const auto& token : tokens) {
        out.put(t.codes[token.main], t.lengths[token.main]);
        out.put(token.extra1, token.extra1Bits);
        if (token.sub != noSub) {
            const int symbol = (token.main >= 270 ? mainSymbols : mainSymbols + distSymbols) + token.sub;
            out.put(t.codes[symbol], t.lengths[symbol]);
        }
        out.put(token.extra2, token.extra2Bits);
    }
}

// Sends a block: its table set (announced with symbol 269 unless it opens the stream) into head, then its tokens
// into body.
void sendBlock(streamt& s, const std::vector<tokent>& tokens, const countst& counts, bitWritert& head,
               bool opensStream, bitWritert& body)
{
    if (!opensStream) head.put(s.tables.codes[newTablesSymbol], s.tables.lengths[newTablesSymbol]);
    s.tables.lengths = blockLengths(counts);
    const std::span<const std::uint8_t> lengths(s.tables.lengths);
    const std::span<std::uint16_t> codes(s.tables.codes);
    for (const auto& [first, size] : {std::pair{0, mainSymbols}, {mainSymbols, distSymbols},
                                      {mainSymbols + distSymbols, repSymbols}})
        buildCodes(lengths.subspan(first, size), codes.subspan(first, size));
    writeTables(&head, s.tables.lengths.data(), s.oldLengths.data());
    writeTokens(body, s.tables, tokens);
}

// Compresses data as the next member of the stream. The first block's table set goes into tail when the member
// continues a solid stream (the decoder reads it at the end of the previous member), otherwise it opens body.
void encodeMember(streamt& s, std::span<const std::uint8_t> data, bitWritert& body, bitWritert* tail,
                  const std::function<void(std::size_t)>& progress)
{
    auto& history = s.finder.history;
    const std::size_t begin = history.size();
    history.insert(history.end(), data.begin(), data.end());
    const std::size_t end = history.size();

    std::vector<tokent> block, chunk;
    countst blockCounts;
    bool first = true;
    auto flush = [&] {
        if (first) sendBlock(s, block, blockCounts, tail ? *tail : body, tail == nullptr, body);
        else sendBlock(s, block, blockCounts, body, false, body);
        first = false;
        block.clear();
        blockCounts = {};
    };
    for (std::size_t p = begin; p < end;) {
        chunk.clear();
        p = tokenize(s.finder, s.distances, p, end, chunk, chunkTokens);
        countst chunkCounts;
        chunkCounts.add(chunk);
        if (!block.empty()) {
            // A new table set pays when the chunk's statistics differ enough from the block's to save its cost.
            countst merged = blockCounts;
            merged.add(chunkCounts);
            const auto blockLen = blockLengths(blockCounts);
            const auto chunkLen = blockLengths(chunkCounts);
            auto base = blockLen;
            const std::uint64_t separate = blockBits(blockCounts, blockLen) + blockBits(chunkCounts, chunkLen) +
                                           writeTables(nullptr, chunkLen.data(), base.data()) + 8;
            const std::uint64_t together = blockBits(merged, blockLengths(merged));
            if (together > separate || block.size() + chunk.size() > maxBlockTokens) flush();
        }
        block.insert(block.end(), chunk.begin(), chunk.end());
        blockCounts.add(chunkCounts);
        if (progress) progress(p - begin);
    }
    if (!block.empty() || first) flush();
}

}  // namespace

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data, int chainLimit)
{
    streamPtr stream = streamCreate(chainLimit);
    bitWritert body;
    encodeMember(*stream, data, body, nullptr, nullptr);
    body.finish();
    return std::move(body.bytes);
}

// --- Archives ---

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc)
{
    static constexpr auto table = [] {   // reflected polynomial 0xEDB88320
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    static_assert(table[1] == 0x77073096u);
    crc = ~crc;
    for (const auto b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t dosTime(int year, int month, int day, int hour, int minute, int second)
{
    year = std::clamp(year, 1980, 2107);
    return static_cast<std::uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) |
                                      (minute << 5) | (second / 2));
}

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Fills in the header CRC: the low 16 bits of the CRC-32 of the header from its type byte on.
void sealHeader(std::vector<std::uint8_t>& out, std::size_t start)
{
    const std::uint32_t crc = crc32(std::span(out).subspan(start + 2));
    out[start] = static_cast<std::uint8_t>(crc);
    out[start + 1] = static_cast<std::uint8_t>(crc >> 8);
}

// Everything a member changes in a solid stream, taken before it is encoded: the decoder-visible state (the window's
// history, the distances, the table sets) and the open bit stream of the compressed member before it. A member that
// does not shrink is taken back by restoring this, as if it had never been encoded.
struct solidSnapshott {
    std::size_t historySize;
    distanceStatet distances;
    std::array<std::uint8_t, tableSymbols> oldLengths;
    tableSett tables;
    std::size_t previousBytes;   // the open member's whole bytes,
    std::uint64_t previousAcc;   // its pending bits
    int previousCount;
    std::uint64_t previousBits;  // and its length in bits
};

solidSnapshott takeSnapshot(const streamt& s, const bitWritert& previous)
{
    return {.historySize = s.finder.history.size(), .distances = s.distances, .oldLengths = s.oldLengths,
            .tables = s.tables, .previousBytes = previous.bytes.size(), .previousAcc = previous.acc,
            .previousCount = previous.count, .previousBits = previous.bitCount()};
}

void rollBack(streamt& s, bitWritert& previous, const solidSnapshott& snapshot)
{
    s.finder.history.resize(snapshot.historySize);
    s.distances = snapshot.distances;
    s.oldLengths = snapshot.oldLengths;
    s.tables = snapshot.tables;
    previous.bytes.resize(snapshot.previousBytes);
    previous.acc = snapshot.previousAcc;
    previous.count = snapshot.previousCount;
}

constexpr std::uint8_t marker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};   // "Rar!" 1A 07 00
constexpr std::uint16_t archiveSolid = 0x0008;
constexpr std::uint16_t fileLongBlock = 0x8000;   // a packed size follows the header
constexpr std::uint16_t fileSolid = 0x0010;       // the member continues the previous member's stream
constexpr std::uint16_t fileWindow1M = 0x0080;    // window size field: 1024 KiB
constexpr std::uint8_t hostWin32 = 2;
constexpr std::uint8_t unpackVersion = 20;
constexpr std::uint8_t methodStore = 0x30, methodNormal = 0x33;

}  // namespace

std::vector<std::uint8_t> writeArchive(const std::vector<memberInt>& members, const packOptionst& options,
                                       std::vector<memberReportt>* report)
{
    const std::size_t count = members.size();
    std::vector<std::vector<std::uint8_t>> packed(count);
    std::vector<bool> stored(count, true), continues(count, false);
    std::size_t total = 0, done = 0;
    for (const auto& m : members) total += m.data.size();

    // Solid: one stream; a member whose compressed form does not shrink is taken back and stored, which leaves
    // the decoder's state untouched, so the stream goes on as if the member were not there.
    streamPtr stream = streamCreate(options.chainLimit);
    bitWritert previous;   // the last compressed member of the solid stream, still open for the next table set
    std::ptrdiff_t previousIndex = -1;

    for (std::size_t i = 0; i < count; ++i) {
        const auto& data = members[i].data;
        auto progress = [&](std::size_t bytes) {
            if (options.progress) options.progress(done + bytes, total);
        };
        if (!options.store && !data.empty()) {
            if (!options.solid) {
                streamRestart(*stream);
                bitWritert body;
                encodeMember(*stream, data, body, nullptr, progress);
                body.finish();
                if (body.bytes.size() < data.size()) {
                    packed[i] = std::move(body.bytes);
                    stored[i] = false;
                }
            } else {
                streamt& s = *stream;
                const solidSnapshott before = takeSnapshot(s, previous);
                bitWritert body;
                encodeMember(s, data, body, previousIndex >= 0 ? &previous : nullptr, progress);
                const std::uint64_t bits = body.bitCount() + (previous.bitCount() - before.previousBits);
                if ((bits + 7) / 8 < data.size()) {
                    if (previousIndex >= 0) {
                        previous.finish();
                        packed[previousIndex] = std::move(previous.bytes);
                        continues[i] = true;
                    }
                    previous = std::move(body);
                    previousIndex = static_cast<std::ptrdiff_t>(i);
                    stored[i] = false;
                } else {
                    rollBack(s, previous, before);
                }
            }
        }
        if (stored[i]) packed[i] = data;
        done += data.size();
        progress(0);
    }
    if (previousIndex >= 0) {
        previous.finish();
        packed[previousIndex] = std::move(previous.bytes);
    }

    std::vector<std::uint8_t> out(marker, marker + sizeof marker);
    const std::size_t archiveHeader = out.size();
    put16(out, 0);
    out.push_back(0x73);
    put16(out, options.solid ? archiveSolid : 0);
    put16(out, 13);
    put16(out, 0);   // reserved
    put32(out, 0);   // reserved
    sealHeader(out, archiveHeader);

    bool compressedBefore = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& m = members[i];
        std::uint16_t flags = fileLongBlock | fileWindow1M;
        if (continues[i] || (options.solid && stored[i] && compressedBefore)) flags |= fileSolid;
        compressedBefore = compressedBefore || !stored[i];
        const std::size_t start = out.size();
        put16(out, 0);
        out.push_back(0x74);
        put16(out, flags);
        put16(out, static_cast<std::uint32_t>(32 + m.name.size()));
        put32(out, static_cast<std::uint32_t>(packed[i].size()));
        put32(out, static_cast<std::uint32_t>(m.data.size()));
        out.push_back(hostWin32);
        put32(out, crc32(m.data));
        put32(out, m.dosTime);
        out.push_back(unpackVersion);
        out.push_back(stored[i] ? methodStore : methodNormal);
        put16(out, static_cast<std::uint32_t>(m.name.size()));
        put32(out, m.attributes);
        out.insert(out.end(), m.name.begin(), m.name.end());
        sealHeader(out, start);
        out.insert(out.end(), packed[i].begin(), packed[i].end());
        if (report) report->push_back({static_cast<std::uint32_t>(packed[i].size()), stored[i]});
    }
    return out;
}

}  // namespace rar
