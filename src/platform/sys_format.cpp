// sys_format.cpp -- the small printf the error reports use: integers, hexadecimal, characters and strings.
#include "platform/sys.h"

#include <cstring>

namespace {

// Formats text into a fixed buffer without allocating. sys_formatv walks the format, copies plain
// characters and parses each conversion into a conversiont, which putNumber or putText then lays
// out with its padding. All output goes through put, which drops whatever no longer fits, so no
// other step checks for room. The argument list is read in step with the format, so the size
// prefixes must match the types passed.
struct outputt {
    char* buffer;
    std::size_t room;   // characters that may still be written, the terminating zero excluded
    std::size_t written;
};

void put(outputt& out, char c)
{
    if (out.written < out.room) out.buffer[out.written++] = c;
}

void putRepeated(outputt& out, char c, int count)
{
    for (; count > 0; --count) put(out, c);
}

struct conversiont {
    bool left;       // '-': pad on the right
    bool alternate;  // '#': 0x or 0X before non-zero hexadecimal
    bool zero;       // '0': pad numbers with zeros
    int width;
    int precision;   // -1 when not given
};

// Digits of value in the given base, last digit first.
int digitsOf(unsigned long long value, unsigned base, bool upper, char* digits)
{
    // The loop runs at least once, so zero gives the single digit "0".
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int n = 0;
    do {
        digits[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    return n;
}

// Takes the sign apart from the magnitude so that signed and unsigned values share one path. The
// parts come out as spaces, prefix, zeros, digits, trailing spaces; for 255 with "%#06x" the
// prefix "0x" and "ff" make 4, the padding is 2, and the result is "0x00ff".
void putNumber(outputt& out, const conversiont& conversion, unsigned long long magnitude, bool negative, unsigned base,
               bool upper)
{
    // Enough for 64 bits in the bases used here: the largest value has 20 decimal digits.
    char digits[24];
    int count = digitsOf(magnitude, base, upper, digits);
    // As in standard printf, a zero with precision 0 has no digits; width and sign handling still
    // apply.
    if (conversion.precision == 0 && magnitude == 0) count = 0;
    const int precisionZeros = conversion.precision > count ? conversion.precision - count : 0;
    const char* prefix = negative ? "-" : (conversion.alternate && base == 16 && magnitude != 0 ? (upper ? "0X" : "0x") : "");
    const int prefixLength = static_cast<int>(std::strlen(prefix));
    const int length = prefixLength + precisionZeros + count;
    const int padding = conversion.width > length ? conversion.width - length : 0;
    // A '-' flag or a given precision overrides '0', and the padding is then blanks.
    const bool zeroPad = conversion.zero && !conversion.left && conversion.precision < 0;

    if (!conversion.left && !zeroPad) putRepeated(out, ' ', padding);
    for (int i = 0; i < prefixLength; ++i) put(out, prefix[i]);
    if (zeroPad) putRepeated(out, '0', padding);
    putRepeated(out, '0', precisionZeros);
    while (count > 0) put(out, digits[--count]);
    if (conversion.left) putRepeated(out, ' ', padding);
}

// A precision shortens the text but never lengthens it: "%5.2s" of "abc" gives three blanks and
// "ab".
void putText(outputt& out, const conversiont& conversion, const char* text, int length)
{
    if (conversion.precision >= 0 && conversion.precision < length) length = conversion.precision;
    const int padding = conversion.width > length ? conversion.width - length : 0;
    if (!conversion.left) putRepeated(out, ' ', padding);
    for (int i = 0; i < length; ++i) put(out, text[i]);
    if (conversion.left) putRepeated(out, ' ', padding);
}

// Moves p past the digits and gives their value, 0 when there are none. Past 100000 further digits
// are skipped rather than added, so the result stays at 999999 or below and cannot overflow.
int readNumber(const char*& p)
{
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < 100000) value = value * 10 + (*p - '0');
        ++p;
    }
    return value;
}

}  // namespace

int sys_formatv(char* buffer, std::size_t size, const char* format, std::va_list args)
{
    // With no room even for the terminating zero the buffer is left untouched, and size - 1 below
    // cannot wrap around.
    if (size == 0) return 0;
    outputt out{buffer, size - 1, 0};

    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            put(out, *p);
            continue;
        }
        const char* start = p++;
        conversiont conversion{false, false, false, 0, -1};
        for (;; ++p) {
            if (*p == '-') conversion.left = true;
            else if (*p == '#') conversion.alternate = true;
            else if (*p == '0') conversion.zero = true;
            else break;
        }
        conversion.width = readNumber(p);
        if (*p == '.') {
            ++p;
            // A point without digits means precision 0, unlike no point at all, which leaves -1.
            conversion.precision = readNumber(p);
        }
        enum class sizet { plain, shortInt, longInt, longLongInt } argSize = sizet::plain;
        if (*p == 'h') {
            argSize = sizet::shortInt;
            ++p;
        } else if (p[0] == 'l' && p[1] == 'l') {   // 64 bits wherever long is only 32
            argSize = sizet::longLongInt;
            p += 2;
        } else if (*p == 'l') {
            argSize = sizet::longInt;
            ++p;
        }

        switch (*p) {
        case 'd':
        case 'i': {
            long long value = argSize == sizet::longLongInt ? va_arg(args, long long)
                              : argSize == sizet::longInt   ? va_arg(args, long)
                                                            : va_arg(args, int);
            // Short arguments arrive widened to int, so the value is cut back here: 65535 with
            // "%hd" prints -1.
            if (argSize == sizet::shortInt) value = static_cast<short>(value);
            // Negated as unsigned, because the lowest long long has no positive counterpart and
            // negating it directly would overflow.
            const unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
            putNumber(out, conversion, magnitude, value < 0, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long value = argSize == sizet::longLongInt ? va_arg(args, unsigned long long)
                                       : argSize == sizet::longInt   ? va_arg(args, unsigned long)
                                                                     : va_arg(args, unsigned);
            if (argSize == sizet::shortInt) value = static_cast<unsigned short>(value);
            putNumber(out, conversion, value, false, *p == 'u' ? 10 : 16, *p == 'X');
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            putText(out, conversion, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";
            // The length is measured before any precision applies, so the text needs a terminating
            // zero even with "%.3s".
            putText(out, conversion, text, static_cast<int>(std::strlen(text)));
            break;
        }
        case '%':
            put(out, '%');
            break;
        default:   // not a conversion: copied as it stands
            for (const char* q = start; q <= p && *q; ++q) put(out, *q);
            // The format ended inside a conversion. Stepping back lets the loop's ++p land on the
            // terminating zero instead of past it.
            if (!*p) --p;
            break;
        }
    }
    buffer[out.written] = '\0';
    // Counts what was stored, not what the full text would have needed as snprintf does, so
    // cut-off text cannot be told from this value alone.
    return static_cast<int>(out.written);
}

int sys_format(char* buffer, std::size_t size, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int written = sys_formatv(buffer, size, format, args);
    va_end(args);
    return written;
}
