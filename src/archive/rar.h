// rar.h -- reading RAR 2.0 archives held in memory (unscrambled): the member list, member data, and CRC-32.
//
// This is the toolchain's view of the reader the player uses: the same block walk (marker, archive header, one block
// per member; blocks of unknown type are skipped, a sub-block (0x77) ends the walk) and the same stored copy and
// RAR 2.0 decoder, plus the checks the player leaves out: header CRCs and the data CRC-32.
//
// Header CRC: the low 16 bits of the CRC-32 of the header's bytes from offset 2 up to its header size (the fixed
// fields and, for a file block, the name). Where a header carries a comment (archive flag 0x0002, file flag 0x0008)
// it covers the header only up to where the comment begins: the archive header's fixed 13 bytes, a file header's
// fixed part and name. An old-style sub-block's (0x77) covers its header alone, or its header and its data (RAR 2.x
// writes a member's Unix owner block so, with the owner's and group's names as data); either passes. It is checked
// for every block the walk reaches, the kinds it skips included.
//
// Not reentrant: the reader's state is module-level, and these calls share it with the player's file interface.
#pragma once

#include <cstddef>
#include <cstdint>

enum class rarStatust : int {
    ok = 0,
    notArchive,           // fewer than 7 bytes, or no RAR marker block ("Rar!" 1A 07 00) at the start
    truncated,            // a header, name or member data reaches past the end of the archive
    badHeaderCrc,         // a block header does not match its CRC
    unsupportedVersion,   // compressed with an unpack version other than 20, or stored with one outside 13..20
    dataCrcMismatch,      // the unpacked data does not match the member's CRC-32
    outputTooSmall,       // the member's unpacked size exceeds the caller's capacity; nothing was written
    notFound,             // no member with that index or name
    badData,              // the compressed data ran out, or decoded to a size other than the unpacked size
    encrypted,            // the member is encrypted (file flag 0x0004); the reader has no decryption
};

// A short English text for a status ("bad header CRC", ...), never null.
const char* rar_statusText(rarStatust status);

inline constexpr int rarNameMax = 259;   // longer member names are cut to this many bytes

inline constexpr std::uint16_t rarArchiveComment = 0x0002; // archive header flag: a comment block inside the header
inline constexpr std::uint16_t rarArchiveSolid = 0x0008;   // archive header flag
inline constexpr std::uint16_t rarFileSolid = 0x0010;      // file flag: continues the solid stream of the one before
inline constexpr std::uint16_t rarFileEncrypted = 0x0004;  // file flag (the reader offers no decryption)
inline constexpr std::uint16_t rarFileComment = 0x0008;    // file flag: a comment block follows the name
inline constexpr std::uint16_t rarFileDirectory = 0x00E0;  // file flags: dictionary bits all set mark a directory
inline constexpr std::uint16_t rarFileUnicodeName = 0x0200;   // file flag: the name field also holds a Unicode name
inline constexpr std::uint16_t rarLongBlock = 0x8000;      // block flag: a 32-bit data size follows
inline constexpr std::uint8_t rarMethodStored = 0x30;      // "0"; "1" .. "5" are compressed

struct rarMembert {
    char name[rarNameMax + 1];      // zero-terminated, as stored (separators as in the archive)
    std::uint32_t nameSize;         // the name's size as stored, also when it was cut
    std::uint32_t packedSize;       // bytes of member data in the archive
    std::uint32_t unpackedSize;     // bytes it unpacks to
    std::uint32_t fileCrc;          // CRC-32 of the unpacked data
    std::uint32_t fileTime;         // MS-DOS date (high 16 bits) and time (low 16 bits)
    std::uint32_t attributes;
    std::uint16_t flags;            // block flags (rarFileSolid, rarFileEncrypted, rarLongBlock, ...)
    std::uint8_t hostOS;            // 0 MS-DOS, 2 Windows, 3 Unix, ...
    std::uint8_t unpackVersion;     // 20 for RAR 2.0 data
    std::uint8_t method;            // rarMethodStored, or a compressed method
    bool solid;                     // flags & rarFileSolid
    std::uint32_t blockOffset;      // where the member's block starts in the archive
    std::uint32_t dataOffset;       // where its data starts (blockOffset + header size)
    std::uint32_t commentOffset;    // where its comment block starts in the archive (rarFileComment), else 0
    std::uint32_t commentSize;      // bytes of that block inside the header, 0 when there is none
};

struct rarArchiveInfot {
    std::uint16_t flags;            // archive header flags
    bool solid;                     // flags & rarArchiveSolid
    int memberCount;                // every file block the walk reaches, also beyond the caller's capacity
    std::uint32_t commentOffset;    // where the archive comment block starts (rarArchiveComment), else 0
    std::uint32_t commentSize;      // bytes of that block inside the archive header, 0 when there is none
    std::uint32_t stopOffset;       // where the walk stopped: the block at fault on a failure
};

// Walks the archive and lists its members: the first `capacity` of them go to members (which may be null when
// capacity is 0), and info (may be null) receives the archive flags and the full count. On a failure the members
// listed before it are kept and counted.
rarStatust rar_list(const std::uint8_t* archive, std::size_t size, rarArchiveInfot* info, rarMembert* members,
                    int capacity);

// Unpacks member number `index` (0-based, in walk order) into output, which holds capacity bytes, and checks its
// CRC-32. *written (may be null) receives the number of bytes written, also on a data CRC mismatch or bad data.
// A member of a solid archive is decoded with the members before it, which are not written anywhere.
rarStatust rar_extract(const std::uint8_t* archive, std::size_t size, int index, std::uint8_t* output,
                       std::size_t capacity, std::size_t* written);

// Walks the archive once and decodes its members in order, for listing, testing or extracting them all without
// starting again from the archive's start for each. For every member in walk order visitor.output says where its
// data goes (room for its unpacked size) or returns null to pass it by; a member given a place is unpacked and
// checked, and visitor.unpacked hears its status and the bytes written. In a solid archive members passed by are
// decoded all the same (not written), as the player decodes them; once one cannot be decoded (its unpack version),
// none after it can. The result is the walk's own status, as rar_list gives it.
struct rarVisitort {
    void* context;
    std::uint8_t* (*output)(void* context, int index, const rarMembert* member);
    void (*unpacked)(void* context, int index, const rarMembert* member, rarStatust status, std::size_t written);
};
rarStatust rar_extractAll(const std::uint8_t* archive, std::size_t size, rarArchiveInfot* info,
                          const rarVisitort* visitor);

// The same for the first member whose name matches under the player's name folding (rar_namesEqual).
rarStatust rar_extractByName(const std::uint8_t* archive, std::size_t size, const char* name, std::uint8_t* output,
                             std::size_t capacity, std::size_t* written);

// 1 when the player would take the two names for the same member: same length, and the same bytes after folding
// (0x3A..0x60 other than '\' and '_' move up by 0x20, so letters ignore case; then '/' and '\' become '_').
int rar_namesEqual(const char* a, const char* b);

// The byte c folds to under that comparison: two names the player takes for the same member fold to the same bytes.
std::uint8_t rar_foldName(std::uint8_t c);

// Reads the comment block of blockSize bytes at offset (rarArchiveInfot or rarMembert give both): its 13 fixed
// bytes (CRC, type 0x75, flags, block size, 16-bit unpacked size, unpack version, method, low 16 bits of the text's
// CRC-32), then the text, stored or packed. Stored text and text packed with the RAR 2.0 method are unpacked into
// text (capacity bytes) and checked; *length receives the bytes written. Text packed with other versions gives
// unsupportedVersion. Uses the reader's state: not between the members of one rar_extractAll walk.
rarStatust rar_comment(const std::uint8_t* archive, std::size_t size, std::uint32_t offset, std::uint32_t blockSize,
                       char* text, std::size_t capacity, std::size_t* length);

// Decodes the Unicode name of a name field of size bytes (a member with rarFileUnicodeName: the name field is at
// blockOffset + 32, nameSize bytes) into utf8, zero-terminated. Returns the bytes written, or 0 when the encoded
// part is missing or broken (it runs out inside an operation, copies past the code-page name, or makes a zero
// character or an unpaired surrogate) or does not fit; the code-page name before the zero byte is then the name.
std::size_t rar_unicodeName(const std::uint8_t* field, std::size_t size, char* utf8, std::size_t capacity);

// Whether a member is a directory: its dictionary bits all set (rarFileDirectory), or the directory attribute
// 0x10 from an MS-DOS, OS/2 or Windows host, or the directory type 0x4000 in a Unix host's mode.
bool rar_isDirectory(const rarMembert& member);

// CRC-32 (reflected polynomial 0xEDB88320, as zlib's crc32): start with crc = 0 and chain calls over the pieces.
std::uint32_t rar_crc32(std::uint32_t crc, const void* data, std::size_t size);

// The header CRC of a block header of headerSize bytes (see above).
std::uint16_t rar_headerCrc(const std::uint8_t* header, std::size_t headerSize);
