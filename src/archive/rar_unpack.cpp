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

// Short distances (codes 261..268), always with length 2.
constexpr std::uint8_t shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::uint8_t shortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Flush before the window position comes this close behind the flushed position: more than the longest match
// (224 + 31 + 3 + 2 = 260 bytes), so no unflushed byte is overwritten.
constexpr std::uint32_t flushMargin = 270;

// Input borders: refill above these byte positions so that one step of the loop stays inside the buffer.
constexpr int loopBorder = inBufSize - 30;

std::uint32_t takeBits(const std::uint8_t* in, std::uint32_t& bitPos, int count)
{
    const std::uint32_t value = count ? peek16(in, bitPos) >> (16 - count) : 0;
    bitPos += static_cast<std::uint32_t>(count);
    return value;
}

// Copies length bytes from distance back; overlapping copies repeat the most recent bytes.
inline void copyString(std::uint8_t* window, std::uint32_t& ptr, std::uint32_t length, std::uint32_t distance)
{
    std::uint32_t src = (ptr - distance) & windowMask;
    if (ptr + length <= windowSize && src + length <= windowSize) {
        std::uint8_t* d = window + ptr;
        const std::uint8_t* s = window + src;
        ptr += length;
        if (distance >= 8 || src > ptr - length) {
            // Each 8-byte step reads only bytes already final: the source is 8 or more bytes behind, or ahead.
            for (; length >= 8; length -= 8, d += 8, s += 8) {
                std::uint64_t chunk;
                std::memcpy(&chunk, s, 8);
                std::memcpy(d, &chunk, 8);
            }
        }
        while (length--) *d++ = *s++;
        ptr &= windowMask;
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
    std::uint32_t bitPos = 0;
    std::uint32_t ptr = unp.unpPtr;
    std::int32_t left = unp.destUnpSize;
    std::uint32_t room = 0;     // bytes that can be written before the window reaches the flushed position
    std::uint32_t border = 0;   // byte position beyond which input must be refilled (or has run out)

    const auto load = [&] {
        bitPos = static_cast<std::uint32_t>(unp.inAddr) * 8 + static_cast<std::uint32_t>(unp.inBit);
        border = static_cast<std::uint32_t>(unp.moreInput ? loopBorder : unp.readTop);
        left = unp.destUnpSize;
        ptr = unp.unpPtr;
        room = ptr == unp.wrPtr ? windowSize : (unp.wrPtr - ptr) & windowMask;
    };
    const auto save = [&] {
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

    load();
    while (left >= 0) {
        if ((bitPos >> 3) > border) {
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

        if (unp.unpAudioBlock) {
            const int symbol = decodeSymbol(unp.MD[unp.unpCurChannel], in, bitPos);
            if (symbol == 256) {
                save();
                if (!ReadTables()) {
                    unp.destUnpSize = -1;
                    return;
                }
                load();
                continue;
            }
            window[ptr] = DecodeAudio(symbol);
            ptr = (ptr + 1) & windowMask;
            --room;
            --left;
            if (++unp.unpCurChannel >= unp.unpChannels) unp.unpCurChannel = 0;
            continue;
        }

        const int symbol = decodeSymbol(unp.LD, in, bitPos);
        if (symbol < 256) {
            window[ptr] = static_cast<std::uint8_t>(symbol);
            ptr = (ptr + 1) & windowMask;
            --room;
            --left;
        } else if (symbol >= 270) {
            const int slot = symbol - 270;
            std::uint32_t length = lengthBase[slot] + 3u + takeBits(in, bitPos, lengthBits[slot]);
            const int distSlot = decodeSymbol(unp.DD, in, bitPos);
            const std::uint32_t distance = distBase[distSlot] + 1 + takeBits(in, bitPos, distBits[distSlot]);
            if (distance >= 0x2000) ++length;
            if (distance >= 0x40000) ++length;
            match(length, distance);
        } else if (symbol == 269) {
            save();
            if (!ReadTables()) {
                unp.destUnpSize = -1;
                return;
            }
            load();
        } else if (symbol == 256) {
            // The last match again; its length and distance stay the last ones.
            const std::uint32_t length = unp.lastLength, distance = unp.lastDist;
            match(length, distance);
        } else if (symbol < 261) {
            const std::uint32_t distance = unp.oldDist[(unp.oldDistPtr - static_cast<std::uint32_t>(symbol - 256)) & 3];
            const int slot = decodeSymbol(unp.RD, in, bitPos);
            std::uint32_t length = lengthBase[slot] + 2u + takeBits(in, bitPos, lengthBits[slot]);
            if (distance >= 0x101) ++length;
            if (distance >= 0x2000) ++length;
            if (distance >= 0x40000) ++length;
            match(length, distance);
        } else {
            const int slot = symbol - 261;
            match(2, shortBase[slot] + 1u + takeBits(in, bitPos, shortBits[slot]));
        }
    }
    save();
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
    if (reader.window) std::memset(reader.window, 0, windowSize);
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
        // Keep the last 32 bytes, which hold the bits not read yet.
        std::memmove(unp.inBuf, unp.inBuf + inBufSize - 32, 32);
        unp.inAddr -= inBufSize - 32;
        got = UnpRead(unp.inBuf + 32, inBufSize - 32);
        unp.readTop = 32 + static_cast<int>(got);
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
