// rar_unpack.cpp -- the RAR 2.0 decoder: LZ matches over a 1 MiB window, repeat codes, audio blocks, and flushing
// the window into the caller's buffer.
//
// The main loop keeps the bit position, window position and counters in locals and writes them back only around
// the calls that need them in `unp` (table reads, refills, flushes).
#include "archive/rar_local.h"

#include <array>
#include <cstring>

namespace rar {

unpackt unp;

namespace {

// Length codes: base and extra bits of the 28 length slots.
constexpr std::uint8_t lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                         24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr std::uint8_t lengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                         2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Distance codes: 48 slots, each base plus 2^bits is the next base.
constexpr auto distBits = [] {
    std::array<std::uint8_t, distCodes> bits{};
    for (int i = 0; i < distCodes; ++i) bits[i] = static_cast<std::uint8_t>(i < 4 ? 0 : i < 34 ? (i - 2) / 2 : 16);
    return bits;
}();
constexpr auto distBase = [] {
    std::array<std::uint32_t, distCodes> base{};
    for (int i = 1; i < distCodes; ++i) base[i] = base[i - 1] + (1u << distBits[i - 1]);
    return base;
}();
static_assert(distBase[4] == 4 && distBase[5] == 6 && distBase[33] == 98304 && distBase[34] == 131072);
static_assert(distBase[35] == 196608 && distBase[36] == 262144 && distBase[47] == 983040);
static_assert(distBase[47] + (1u << distBits[47]) == windowSize);

// The main table's symbols, in ranges:
//   0-255    a literal byte
//   256      the last match again, same length and distance
//   257-260  a match at one of the four last distances (257 the newest), its length from the repeat table
//   261-268  a match of length 2 at a short distance, its slot symbol - 261 (shortBase, shortBits)
//   269      new tables follow
//   270-297  a match: length slot symbol - 270, then a distance code from the distance table
// In an audio block the channel's table gives 0-255, a delta-coded sample byte, or 256, new tables follow.
constexpr int repeatLastMatch = 256;
constexpr int firstOldDistance = 257;
constexpr int firstShortDistance = 261;
constexpr int readNewTables = 269;
constexpr int firstMatch = 270;
constexpr int audioNewTables = 256;

// Short distances (symbols 261..268), always with length 2.
constexpr std::uint8_t shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::uint8_t shortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Flush before the window position comes this close behind the flushed position: more than the longest match
// (224 + 31 + 3 + 2 = 260 bytes), so no unflushed byte is overwritten.
constexpr std::uint32_t flushMargin = 270;

// Input borders: refill above these byte positions so that one step of the loop stays inside the buffer.
constexpr int loopBorder = inBufSize - 30;
// A refill keeps the buffer's last bytes, which hold the bits not read yet: more than the 30 past loopBorder.
constexpr int keptTail = 32;

// The loop's bit input: a 64-bit buffer, most significant bit first, refilled from inBuf once per step. After a
// refill it holds at least 56 bits, and one step reads at most 15 + 5 + 15 + 16 = 51: a symbol, its length bits, a
// distance symbol and its distance bits.
struct bitReadert {
    const std::uint8_t* next;   // first input byte not wholly in hold
    std::uint64_t hold;         // the next bits on top; the bits below `count` are zero or about to be refilled
    std::uint32_t count;        // valid bits in hold

    void refill()
    {
        std::uint64_t word;
        std::memcpy(&word, next, 8);
        hold |= __builtin_bswap64(word) >> count;   // first byte on top
        next += (63 - count) >> 3;
        count |= 56;
    }

    std::uint32_t take(int n)   // 0 to 16 bits
    {
        const auto value = static_cast<std::uint32_t>((hold >> 1) >> (63 - n));
        hold <<= n;
        count -= static_cast<std::uint32_t>(n);
        return value;
    }

    int decode(const decodeTablet& table)
    {
        const auto v = static_cast<std::uint32_t>(hold >> 48);
        const std::uint32_t quick = table.quick[v >> (16 - quickBits)];
        int length;
        int symbol;
        if (quick) {
            length = static_cast<int>(quick & 15);
            symbol = static_cast<int>(quick >> 4);
        } else {
            symbol = decodeSlow(table, v & 0xFFFE, length);
        }
        hold <<= length;
        count -= static_cast<std::uint32_t>(length);
        return symbol;
    }
};

// Copies length bytes from distance back; overlapping copies repeat the most recent bytes.
inline void copyString(std::uint8_t* window, std::uint32_t& ptr, std::uint32_t length, std::uint32_t distance)
{
    std::uint32_t src = (ptr - distance) & windowMask;
    if (distance >= 8 && src < ptr && ptr + length + 8 <= windowSize) {
        // 8 bytes at a time, each read 8 or more bytes behind what is written. The last step may write up to 7 bytes
        // past the match; they still hold history a later match may reach, so they are put back.
        std::uint8_t* d = window + ptr;
        const std::uint8_t* s = window + src;
        std::uint64_t after;
        std::memcpy(&after, d + length, 8);
        for (std::uint32_t i = 0; i < length; i += 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, s + i, 8);
            std::memcpy(d + i, &chunk, 8);
        }
        std::memcpy(d + length, &after, 8);
        ptr += length;
        return;
    }
    if (distance == 1 && ptr + length <= windowSize) {
        std::memset(window + ptr, window[(ptr - 1) & windowMask], length);
        ptr = (ptr + length) & windowMask;
        return;
    }
    while (length--) {
        window[ptr] = window[src];
        ptr = (ptr + 1) & windowMask;
        src = (src + 1) & windowMask;
    }
}

// Appends the bytes between the flushed and the window position to the output, if this member is the one asked for.
// Output that would run past the member's unpacked size is not written, and the member stops.
void flushWindow(const std::uint8_t* window)
{
    const std::uint32_t count = (unp.unpPtr - unp.wrPtr) & windowMask;
    // Flushes come before the window position catches up with the flushed one, so a position below the flushed
    // one means the window wrapped.
    if (unp.unpPtr < unp.wrPtr) unp.dirty = windowSize;
    else if (unp.unpPtr > unp.dirty) unp.dirty = unp.unpPtr;
    if (reader.found && count) {
        const std::uint32_t size = *reader.argSize;
        if (std::uint64_t{size} + count > reader.newLhd.unpSize) {
            unp.destUnpSize = -1;
        } else {
            std::uint8_t* out = reader.argOutput + size;
            const std::uint32_t tail = windowSize - unp.wrPtr;
            if (count <= tail) {
                std::memcpy(out, window + unp.wrPtr, count);
            } else {
                std::memcpy(out, window + unp.wrPtr, tail);
                std::memcpy(out + tail, window, count - tail);
            }
            *reader.argSize = size + count;
        }
    }
    unp.wrPtr = unp.unpPtr;
}

void decode(std::uint8_t* window)
{
    const std::uint8_t* const in = unp.inBuf;
    bitReadert bits{};
    std::uint32_t ptr = unp.unpPtr;
    std::int32_t left = unp.destUnpSize;
    std::uint32_t room = 0;     // bytes that can be written before the window reaches the flushed position
    std::uint32_t border = 0;   // byte position beyond which input must be refilled (or has run out)
    bool audio = false;

    const auto load = [&] {
        bits.next = in + unp.inAddr;
        bits.hold = 0;
        bits.count = 0;
        bits.refill();
        bits.take(unp.inBit);
        border = static_cast<std::uint32_t>(unp.moreInput ? loopBorder : unp.readTop);
        left = unp.destUnpSize;
        ptr = unp.unpPtr;
        room = ptr == unp.wrPtr ? windowSize : (unp.wrPtr - ptr) & windowMask;
        audio = unp.unpAudioBlock;
    };
    const auto position = [&] { return static_cast<std::uint32_t>(bits.next - in) * 8 - bits.count; };
    const auto save = [&] {
        const std::uint32_t bitPos = position();
        unp.inAddr = static_cast<int>(bitPos >> 3);
        unp.inBit = static_cast<int>(bitPos & 7);
        unp.destUnpSize = left;
        unp.unpPtr = ptr;
    };
    const auto match = [&](std::uint32_t length, std::uint32_t distance) {
        unp.oldDist[unp.oldDistPtr++ & 3] = distance;
        unp.lastDist = distance;
        unp.lastLength = length;
        left -= static_cast<std::int32_t>(length);
        room -= length;
        copyString(window, ptr, length, distance);
    };
    const auto newTables = [&] {
        save();
        const bool read = ReadTables();
        load();
        return read;
    };

    load();
    while (left >= 0) {
        if ((position() >> 3) > border) {
            save();
            if (!needInput(loopBorder)) {
                unp.destUnpSize = -1;   // the packed data is used up
                return;
            }
            load();
        }
        if (room < flushMargin) {
            save();
            flushWindow(window);
            load();
            if (left < 0) break;
        }

        bits.refill();
        if (audio) {
            const int symbol = bits.decode(unp.MD[unp.unpCurChannel]);
            if (symbol == audioNewTables) {
                if (!newTables()) break;
                continue;
            }
            window[ptr] = DecodeAudio(symbol);
            ptr = (ptr + 1) & windowMask;
            --room;
            --left;
            if (++unp.unpCurChannel >= unp.unpChannels) unp.unpCurChannel = 0;
            continue;
        }

        const int symbol = bits.decode(unp.LD);
        if (symbol < repeatLastMatch) {
            window[ptr] = static_cast<std::uint8_t>(symbol);
            ptr = (ptr + 1) & windowMask;
            --room;
            --left;
        } else if (symbol >= firstMatch) {
            const int slot = symbol - firstMatch;
            std::uint32_t length = lengthBase[slot] + 3u + bits.take(lengthBits[slot]);
            const int distSlot = bits.decode(unp.DD);
            const std::uint32_t distance = distBase[distSlot] + 1 + bits.take(distBits[distSlot]);
            if (distance >= 0x2000) ++length;
            if (distance >= 0x40000) ++length;
            match(length, distance);
        } else if (symbol == readNewTables) {
            if (!newTables()) break;
        } else if (symbol == repeatLastMatch) {
            // The last match again; its length and distance stay the last ones.
            const std::uint32_t length = unp.lastLength, distance = unp.lastDist;
            match(length, distance);
        } else if (symbol < firstShortDistance) {
            const auto back = static_cast<std::uint32_t>(symbol - firstOldDistance + 1);   // 1 = the newest
            const std::uint32_t distance = unp.oldDist[(unp.oldDistPtr - back) & 3];
            const int slot = bits.decode(unp.RD);
            std::uint32_t length = lengthBase[slot] + 2u + bits.take(lengthBits[slot]);
            if (distance >= 0x101) ++length;
            if (distance >= 0x2000) ++length;
            if (distance >= 0x40000) ++length;
            match(length, distance);
        } else {
            const int slot = symbol - firstShortDistance;
            match(2, shortBase[slot] + 1u + bits.take(shortBits[slot]));
        }
    }
    save();
    if (!unp.moreInput && unp.inAddr > unp.readTop) unp.destUnpSize = -1;
}

}  // namespace

void UnpInitData(bool solid)
{
    unp.inAddr = unp.inBit = 0;
    if (solid) return;
    unp.unpCurChannel = 0;
    unp.unpChannelDelta = 0;
    std::memset(unp.audV, 0, sizeof unp.audV);
    std::memset(unp.oldDist, 0, sizeof unp.oldDist);
    unp.oldDistPtr = 0;
    unp.lastDist = unp.lastLength = 0;
    // The whole window reads as zero again; only what was written since it last did needs clearing.
    if (reader.window) {
        if (unp.dirtyWindow != reader.window) unp.dirty = windowSize;
        std::memset(reader.window, 0, unp.dirty);
        unp.dirty = 0;
        unp.dirtyWindow = reader.window;
    }
    std::memset(unp.oldUnpTable, 0, sizeof unp.oldUnpTable);
    unp.unpPtr = unp.wrPtr = 0;
}

void UnpReadBuf(bool first)
{
    std::uint32_t got;
    if (first) {
        got = UnpRead(unp.inBuf, inBufSize);
        unp.readTop = static_cast<int>(got);
        unp.inAddr = 0;
    } else {
        std::memmove(unp.inBuf, unp.inBuf + inBufSize - keptTail, keptTail);
        unp.inAddr -= inBufSize - keptTail;
        got = UnpRead(unp.inBuf + keptTail, inBufSize - keptTail);
        unp.readTop = keptTail + static_cast<int>(got);
    }
    std::memset(unp.inBuf + unp.readTop, 0, inBufPad + inBufSize - static_cast<std::size_t>(unp.readTop));
    unp.moreInput = reader.packedLeft > 0;
}

void Unpack(std::uint8_t* window, bool solid)
{
    if (!window) return;
    UnpInitData(solid);
    UnpReadBuf(true);
    if (!solid && !ReadTables()) unp.destUnpSize = -1;
    --unp.destUnpSize;
    decode(window);
    ReadLastTables();
    flushWindow(window);
}

}  // namespace rar
