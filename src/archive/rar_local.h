// rar_local.h -- the archive reader and the RAR 2.0 decoder: their state and the operations their files share.
//
// Should not be used outside src/archive and its tests. Everything works on one archive in memory at a time
// (`reader.archive`), walked from its start by each lookup; the decoder's window and tables carry over between the
// members of a solid stream within one walk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rar {

// --- Reader ---

inline constexpr std::uint8_t markerSize = 7;          // the marker block, skipped unread
inline constexpr std::uint8_t archiveHeadSize = 13;    // fixed part of the archive header
inline constexpr std::uint8_t fileHeadSize = 32;       // fixed part of a file header
inline constexpr std::uint8_t fileBlock = 0x74;
inline constexpr std::uint8_t subBlock = 0x77;
inline constexpr int nameBufferSize = 260;             // member names are cut to 259 bytes

// Field offsets from a block's start. Every block begins with the CRC (16 bits), type (8), flags (16) and header
// size (16); a long block (flag 0x8000) follows them with its 32-bit data size, the file header's packed size.
inline constexpr int headCrcAt = 0;
inline constexpr int headTypeAt = 2;
inline constexpr int headFlagsAt = 3;
inline constexpr int headSizeAt = 5;
inline constexpr int commonHeadSize = 7;               // the fields every block has
// The file header's fixed part: 32-bit packed size, unpacked size; 8-bit host OS; 32-bit data CRC, DOS time;
// 8-bit unpack version, method; 16-bit name size; 32-bit attributes; then the name.
inline constexpr int packSizeAt = 7;
inline constexpr int unpSizeAt = 11;
inline constexpr int hostOSAt = 15;
inline constexpr int fileCrcAt = 16;
inline constexpr int fileTimeAt = 20;
inline constexpr int unpVerAt = 24;
inline constexpr int methodAt = 25;
inline constexpr int nameSizeAt = 26;
inline constexpr int attributesAt = 28;
inline constexpr int nameAt = 32;                      // = fileHeadSize

struct archiveHeadt {                 // the archive header's fields as read
    std::uint16_t headCrc;
    std::uint8_t headType;
    std::uint16_t flags;              // 0x0008: solid archive
    std::uint16_t headSize;
};

struct fileHeadt {                    // a block header read as a file header
    std::uint16_t headCrc;
    std::uint8_t headType;            // 0x74 file, 0x77 sub-block, others skipped
    std::uint16_t flags;              // 0x8000 long block, 0x0010 solid continuation, 0x0004 encrypted
    std::uint16_t headSize;           // block start to member data, >= 7
    std::uint32_t packSize;
    std::uint32_t unpSize;
    std::uint8_t hostOS;
    std::uint32_t fileCrc;
    std::uint32_t fileTime;
    std::uint8_t unpVer;
    std::uint8_t method;              // 0x30 stored
    std::uint16_t nameSize;
    std::uint32_t fileAttr;
};

struct readert {
    const std::uint8_t* archive;      // the unscrambled archive; every read stays inside it
    std::uint32_t archiveSize;
    std::uint8_t* window;             // decompression window of windowSize bytes
    std::uint32_t readPos;            // offset of the next read, 0..archiveSize
    archiveHeadt newMhd;
    fileHeadt newLhd;                 // the block last read as a file block
    std::uint8_t blockType;           // type of the block last read (a sub-block keeps newLhd of the file before)
    char arcFileName[nameBufferSize]; // the current member's name, zero-terminated
    std::uint32_t curBlockPos;        // offset of the current block
    std::uint64_t nextBlockPos;       // offset of the block after it
    // the current lookup
    const char* argName;              // requested name (matchIndex < 0)
    int matchIndex;                   // requested member number, or -1 to match by name
    int memberIndex;                  // number of the current file block in walk order
    std::uint32_t startBlock;         // non-zero: ExtrFile starts at this block (member startIndex), not the first
    int startIndex;
    std::uint8_t* argOutput;          // destination; null makes a found member fail
    std::uint32_t* argSize;           // bytes written to argOutput
    std::uint32_t outputRoom;         // a found member whose unpacked size is larger is refused
    bool found;                       // the current member is the one asked for
    std::uint32_t packedLeft;         // member data not yet handed out by UnpRead
};

extern readert reader;

// The folding every name comparison maps bytes through ("the archive's toupper").
inline std::uint8_t toupper(std::uint8_t c)
{
    if (c >= 0x3A && c <= 0x60 && c != 0x5C && c != 0x5F) c = static_cast<std::uint8_t>(c + 0x20);
    if (c == '/' || c == '\\') c = '_';
    return c;
}

// 0 when the names have the same length and fold to the same bytes, else 1.
int stricomp(const char* a, const char* b);

// 1 when the member was found and unpacked (*size = bytes written), 0 otherwise (*size untouched unless found).
// The password is not used: the reader offers no decryption.
int UnpackFile(std::uint8_t* output, std::uint32_t* size, const char* name, const char* password);
int ExtrFile();
int ReadBlock(std::uint8_t type);     // header bytes read (32 + name length for a file block), 0 at the end
int ReadHeader(std::uint8_t type);    // 13 (archive header) or 32 (file header) bytes, 0 past the end
std::uint32_t tread(void* buffer, std::uint32_t count);      // bytes read, fewer at the archive's end
std::int64_t tseek(std::int64_t offset, int origin);         // new position, -1 outside the archive
std::uint32_t ttell();
void UnstoreFile();
// Unpacks the member of newLhd from the read position (its data): stored members are copied, everything else goes
// through the RAR 2.0 decoder; written only while `found` is set. False when it cannot be unpacked at all.
bool unpackMember();
std::uint32_t UnpRead(std::uint8_t* buffer, std::uint32_t count);
void umemcpy(void* destination, const void* source, std::int64_t count);
void umemset(void* buffer, int value, std::int64_t count);

// Points the reader at an archive and a window. Lookups start from here.
void setArchive(const std::uint8_t* archive, std::uint32_t size, std::uint8_t* window);

// --- Decoder ---

inline constexpr std::uint32_t windowSize = 0x100000;   // 1 MiB
inline constexpr std::uint32_t windowMask = windowSize - 1;
inline constexpr int inBufSize = 8192;
inline constexpr int inBufPad = 32;                      // zeros past the input top, so peeks never leave the buffer

inline constexpr int mainCodes = 298;                    // 256 literals, repeat codes, table switch, match lengths
inline constexpr int distCodes = 48;
inline constexpr int repCodes = 28;
inline constexpr int bitLengthCodes = 19;
inline constexpr int audioCodes = 257;
inline constexpr int maxTableSize = 4 * audioCodes;      // 1028 code lengths: four audio tables

inline constexpr int quickBits = 10;                     // first-level lookup on the 10 most significant bits

struct decodeTablet {
    std::uint32_t maxNum;                    // number of symbols
    std::uint32_t decodeLen[16];             // left-justified upper limit of the codes of each length
    std::uint32_t decodePos[16];             // first place of each length group in decodeNum
    std::uint16_t decodeNum[mainCodes];      // symbols in code order
    std::uint16_t quick[1 << quickBits];     // (symbol << 4) | code length for codes of at most quickBits; 0: slow
};

struct audioVart {                           // one channel's adaptive predictor
    int K1, K2, K3, K4, K5;
    int D1, D2, D3, D4;
    int lastDelta;
    std::uint32_t dif[11];
    std::uint32_t byteCount;
    int lastChar;
};

struct unpackt {
    // packed input
    std::uint8_t inBuf[inBufSize + inBufPad];
    int inAddr;                              // byte position
    int inBit;                               // bit position 0..7
    int readTop;                             // valid bytes in inBuf
    bool moreInput;                          // UnpRead may still have packed bytes
    // window (solid)
    std::uint32_t unpPtr;                    // next byte goes here
    std::uint32_t wrPtr;                     // flushed up to here
    std::int32_t destUnpSize;                // bytes still to decode for this member
    std::uint32_t dirty;                     // window bytes from the start that may be non-zero (all after a wrap)
    const std::uint8_t* dirtyWindow;         // the window `dirty` describes
    // matches (solid)
    std::uint32_t oldDist[4];
    std::uint32_t oldDistPtr;
    std::uint32_t lastDist;
    std::uint32_t lastLength;
    // tables (solid)
    std::uint8_t oldUnpTable[maxTableSize];
    bool unpAudioBlock;
    int unpChannels;                         // 1..4
    int unpCurChannel;
    int unpChannelDelta;
    audioVart audV[4];
    decodeTablet LD;                         // main: literals, lengths, repeat and table codes
    decodeTablet DD;                         // distances
    decodeTablet RD;                         // repeat lengths
    decodeTablet BD;                         // code lengths
    decodeTablet MD[4];                      // audio, one per channel
};

extern unpackt unp;

void Unpack(std::uint8_t* window, bool solid);
void UnpInitData(bool solid);
void UnpReadBuf(bool first);
bool ReadTables();                           // false when the packed data ran out
void ReadLastTables();
void MakeDecodeTables(const std::uint8_t* lengths, decodeTablet& table, int count);
int DecodeNumber(decodeTablet& table);
std::uint8_t DecodeAudio(int delta);

// Bit input over unp.inBuf: the 16 bits at the current position, most significant first.
inline std::uint32_t getbits()
{
    const std::uint8_t* p = unp.inBuf + unp.inAddr;
    const std::uint32_t bits = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    return (bits >> (8 - unp.inBit)) & 0xFFFF;
}

inline void addbits(int n)
{
    n += unp.inBit;
    unp.inAddr += n >> 3;
    unp.inBit = n & 7;
}

// The 16 bits at bit position bitPos of in, most significant first (reads 4 bytes; inBuf is padded for it).
inline std::uint32_t peek16(const std::uint8_t* in, std::uint32_t bitPos)
{
    const std::uint8_t* p = in + (bitPos >> 3);
    const std::uint32_t word = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    return (word << (bitPos & 7)) >> 16;
}

// The symbol for a 16-bit peek value v whose code is longer than quickBits; its length goes to bits.
int decodeSlow(const decodeTablet& table, std::uint32_t v, int& bits);

// DecodeNumber on a bit position held by the caller: the first-level table decides codes of up to quickBits bits.
inline int decodeSymbol(const decodeTablet& table, const std::uint8_t* in, std::uint32_t& bitPos)
{
    const std::uint32_t v = peek16(in, bitPos);
    const std::uint32_t quick = table.quick[v >> (16 - quickBits)];
    if (quick) {
        bitPos += quick & 15;
        return static_cast<int>(quick >> 4);
    }
    int bits;
    const int symbol = decodeSlow(table, v & 0xFFFE, bits);
    bitPos += static_cast<std::uint32_t>(bits);
    return symbol;
}

// Makes sure the next few bytes of input are in the buffer: refills it past `border`; false once the packed data
// is used up (the bit position has gone past its end).
bool needInput(int border);

// --- CRC ---

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace rar
