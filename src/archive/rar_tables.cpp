// rar_tables.cpp -- the RAR 2.0 decoder's Huffman tables: reading a table set, building and using decode tables.
//
// A table set is sent as delta-coded code lengths, themselves coded with a 19-symbol code-length code. Codes are
// canonical: shorter codes first, symbols in order within a length, read most significant bit first.
#include "archive/rar_local.h"

#include <cstring>

namespace rar {

void MakeDecodeTables(const std::uint8_t* lengths, decodeTablet& table, int count)
{
    std::uint32_t lenCount[16] = {};
    for (int i = 0; i < count; ++i) ++lenCount[lengths[i] & 15];
    lenCount[0] = 0;

    // decodeLen[I]: the first 16-bit left-justified value beyond the codes of length I or less.
    table.decodeLen[0] = 0;
    table.decodePos[0] = 0;
    std::uint64_t n = 0;
    for (int i = 1; i < 16; ++i) {
        n = 2 * (n + lenCount[i]);
        const std::uint64_t limit = n << (15 - i);
        table.decodeLen[i] = limit > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(limit);
        table.decodePos[i] = table.decodePos[i - 1] + lenCount[i - 1];
    }

    std::uint32_t next[16];
    std::memcpy(next, table.decodePos, sizeof next);
    std::memset(table.decodeNum, 0, sizeof table.decodeNum);
    for (int i = 0; i < count; ++i)
        if (const int l = lengths[i] & 15) table.decodeNum[next[l]++] = static_cast<std::uint16_t>(i);
    table.maxNum = static_cast<std::uint32_t>(count);

    // First-level lookup. Values below decodeLen[L] and from decodeLen[L - 1] up have codes of length L; for
    // L <= quickBits these bounds are multiples of 2^(16 - quickBits) (or 65535, past every peek value), so each
    // prefix of quickBits bits lies in one length group, and each code of length L covers 2^(quickBits - L) of them.
    std::uint32_t prefix = 0;
    for (int l = 1; l <= quickBits; ++l) {
        const std::uint32_t end = (table.decodeLen[l] + (1u << (16 - quickBits)) - 1) >> (16 - quickBits);
        const std::uint32_t step = 1u << (quickBits - l);
        for (std::uint32_t pos = table.decodePos[l]; prefix < end; ++pos) {
            const std::uint32_t symbol = table.decodeNum[pos < table.maxNum ? pos : 0];
            const auto entry = static_cast<std::uint16_t>((symbol << 4) | static_cast<std::uint32_t>(l));
            for (std::uint32_t k = 0; k < step && prefix < end; ++k) table.quick[prefix++] = entry;
        }
    }
    for (; prefix < (1u << quickBits); ++prefix) table.quick[prefix] = 0;
}

int DecodeNumber(decodeTablet& table)
{
    std::uint32_t bitPos = static_cast<std::uint32_t>(unp.inAddr) * 8 + static_cast<std::uint32_t>(unp.inBit);
    const int symbol = decodeSymbol(table, unp.inBuf, bitPos);
    unp.inAddr = static_cast<int>(bitPos >> 3);
    unp.inBit = static_cast<int>(bitPos & 7);
    return symbol;
}

int decodeSlow(const decodeTablet& table, std::uint32_t v, int& bits)
{
    bits = quickBits + 1;   // a miss in the first-level table means a longer code
    while (bits < 15 && v >= table.decodeLen[bits]) ++bits;
    std::uint32_t pos = table.decodePos[bits] + ((v - table.decodeLen[bits - 1]) >> (16 - bits));
    if (pos >= table.maxNum) pos = 0;
    return table.decodeNum[pos];
}

bool needInput(int border)
{
    if (unp.moreInput) {
        if (unp.inAddr > border) UnpReadBuf(false);
        return true;
    }
    return unp.inAddr <= unp.readTop;
}

bool ReadTables()
{
    std::uint8_t bitLength[bitLengthCodes];
    std::uint8_t table[maxTableSize];
    if (!needInput(inBufSize - 25)) return false;
    const std::uint32_t b = getbits();
    unp.unpAudioBlock = (b & 0x8000) != 0;
    if (!(b & 0x4000)) std::memset(unp.oldUnpTable, 0, sizeof unp.oldUnpTable);
    addbits(2);
    int tableSize;
    if (unp.unpAudioBlock) {
        unp.unpChannels = static_cast<int>((b >> 12) & 3) + 1;
        if (unp.unpCurChannel >= unp.unpChannels) unp.unpCurChannel = 0;
        addbits(2);
        tableSize = audioCodes * unp.unpChannels;
    } else {
        tableSize = mainCodes + distCodes + repCodes;
    }
    for (auto& length : bitLength) {
        length = static_cast<std::uint8_t>(getbits() >> 12);
        addbits(4);
    }
    MakeDecodeTables(bitLength, unp.BD, bitLengthCodes);

    for (int i = 0; i < tableSize;) {
        if (!needInput(inBufSize - 5)) return false;
        const int code = DecodeNumber(unp.BD);
        if (code < 16) {
            table[i] = static_cast<std::uint8_t>((code + unp.oldUnpTable[i]) & 15);
            ++i;
            continue;
        }
        int count;
        std::uint8_t value = 0;
        if (code == 16) {
            count = static_cast<int>(getbits() >> 14) + 3;
            addbits(2);
            value = i > 0 ? table[i - 1] : 0;   // nothing precedes the first length: repeat a zero
        } else if (code == 17) {
            count = static_cast<int>(getbits() >> 13) + 3;
            addbits(3);
        } else {
            count = static_cast<int>(getbits() >> 9) + 11;
            addbits(7);
        }
        for (; count > 0 && i < tableSize; --count) table[i++] = value;
    }

    if (unp.unpAudioBlock) {
        for (int k = 0; k < unp.unpChannels; ++k) MakeDecodeTables(table + k * audioCodes, unp.MD[k], audioCodes);
    } else {
        MakeDecodeTables(table, unp.LD, mainCodes);
        MakeDecodeTables(table + mainCodes, unp.DD, distCodes);
        MakeDecodeTables(table + mainCodes + distCodes, unp.RD, repCodes);
    }
    // Positions past this set's size keep the lengths of an earlier, larger set.
    std::memcpy(unp.oldUnpTable, table, static_cast<std::size_t>(tableSize));
    return true;
}

void ReadLastTables()
{
    if (unp.readTop < unp.inAddr + 5) return;
    if (unp.unpAudioBlock) {
        if (DecodeNumber(unp.MD[unp.unpCurChannel]) == 256) ReadTables();
    } else if (DecodeNumber(unp.LD) == 269) {
        ReadTables();
    }
}

}  // namespace rar
