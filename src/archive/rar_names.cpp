// rar_names.cpp -- what a member's header says beyond the plain name: Unicode names and directories.
//
// A file header with flag 0x0200 holds in its name field the name in the archive's code page, a zero byte, and then
// the name in Unicode, encoded against the code-page name: one byte H (a high byte), then operations of 2 bits, four
// to a flag byte that precedes them, taken from its top bits down:
//
//     0  one byte b          the character b (high byte 0)
//     1  one byte b          the character H * 256 + b
//     2  two bytes           a whole character, little-endian
//     3  a length byte L     L with bit 7 set: a correction byte C follows, and (L & 0x7F) + 2 characters are made
//                            from the code-page name at the same position, each H * 256 + ((byte + C) & 0xFF);
//                            otherwise L + 2 characters are the code-page name's bytes there, as they are
//
// Decoding ends with the encoded bytes. Characters are UTF-16 code units (positions count units).
#include "archive/rar.h"

#include "core/bytes.h"

namespace {

// UTF-16 units to UTF-8 into a bounded buffer; fails on a zero character, an unpaired surrogate or no room.
struct utf8Writert {
    char* out;
    std::size_t capacity;    // including the terminating zero
    std::size_t used = 0;
    std::uint32_t pendingHigh = 0;   // a high surrogate waiting for its low half
    bool ok = true;

    void byte(std::uint32_t b)
    {
        if (used + 1 >= capacity) {
            ok = false;
            return;
        }
        out[used++] = static_cast<char>(b);
    }
    void code(std::uint32_t c)
    {
        if (c < 0x80) byte(c);
        else if (c < 0x800) byte(0xC0 | c >> 6), byte(0x80 | (c & 0x3F));
        else if (c < 0x10000) byte(0xE0 | c >> 12), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F));
        else byte(0xF0 | c >> 18), byte(0x80 | ((c >> 12) & 0x3F)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F));
    }
    void unit(std::uint32_t u)
    {
        if (pendingHigh) {
            if (u < 0xDC00 || u > 0xDFFF) ok = false;
            else code(0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00));
            pendingHigh = 0;
            return;
        }
        if (u == 0 || (u >= 0xDC00 && u <= 0xDFFF)) ok = false;
        else if (u >= 0xD800 && u <= 0xDBFF) pendingHigh = u;
        else code(u);
    }
};

}  // namespace

std::size_t rar_unicodeName(const std::uint8_t* field, std::size_t size, char* utf8, std::size_t capacity)
{
    if (!field || !utf8 || capacity == 0) return 0;
    const bytes::view all(field, size);
    std::size_t zero = 0;
    while (zero < size && field[zero] != 0) ++zero;
    if (zero + 2 > size) return 0;   // no encoded part, or not even its high byte
    const bytes::view codePage = all.first(zero);
    bytes::readert in{all.subspan(zero + 1)};
    const std::uint32_t high = in.u8() << 8;
    utf8Writert w{utf8, capacity};
    std::size_t position = 0;   // units made so far: the place in the code-page name that operation 3 reads
    std::uint32_t flags = 0;
    int flagBits = 0;
    while (in.pos < in.data.size() && in.ok && w.ok) {
        if (flagBits == 0) {
            flags = in.u8();
            flagBits = 8;
            if (in.pos == in.data.size()) break;   // a flag byte with nothing after it
        }
        const std::uint32_t op = (flags >> 6) & 3;
        flags <<= 2;
        flagBits -= 2;
        if (op == 0) w.unit(in.u8()), ++position;
        else if (op == 1) w.unit(high | in.u8()), ++position;
        else if (op == 2) w.unit(in.u16()), ++position;
        else {
            const std::uint32_t length = in.u8();
            const bool corrected = (length & 0x80) != 0;
            const std::uint32_t correction = corrected ? in.u8() : 0;
            const std::uint32_t count = (length & 0x7F) + 2;
            if (!in.ok || position + count > codePage.size()) return 0;
            for (std::uint32_t i = 0; i < count; ++i, ++position) {
                const std::uint32_t b = codePage[position];
                w.unit(corrected ? high | ((b + correction) & 0xFF) : b);
            }
        }
    }
    if (!in.ok || !w.ok || w.pendingHigh || w.used == 0) return 0;
    utf8[w.used] = 0;
    return w.used;
}

bool rar_isDirectory(const rarMembert& member)
{
    constexpr std::uint32_t dosDirectory = 0x10;                    // MS-DOS, OS/2 and Windows attributes
    constexpr std::uint32_t unixType = 0xF000, unixDirectory = 0x4000;   // the file type in a Unix mode
    if ((member.flags & rarFileDirectory) == rarFileDirectory) return true;
    if (member.hostOS <= 2) return (member.attributes & dosDirectory) != 0;
    if (member.hostOS == 3) return (member.attributes & unixType) == unixDirectory;
    return false;
}
