// sys_format.cpp -- the small printf the error reports use: integers, hexadecimal, characters and strings.
#include "platform/sys.h"

#include <cstring>

namespace {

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

struct specificationt {
    bool left;       // '-': pad on the right
    bool alternate;  // '#': 0x or 0X before non-zero hexadecimal
    bool zero;       // '0': pad numbers with zeros
    int width;
    int precision;   // -1 when not given
};

// Digits of value in the given base, last digit first.
int digitsOf(unsigned long long value, unsigned base, bool upper, char* digits)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int n = 0;
    do {
        digits[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    return n;
}

void putNumber(outputt& out, const specificationt& spec, unsigned long long magnitude, bool negative, unsigned base,
               bool upper)
{
    char digits[24];
    int count = digitsOf(magnitude, base, upper, digits);
    if (spec.precision == 0 && magnitude == 0) count = 0;
    const int precisionZeros = spec.precision > count ? spec.precision - count : 0;
    const char* prefix = negative ? "-" : (spec.alternate && base == 16 && magnitude != 0 ? (upper ? "0X" : "0x") : "");
    const int prefixLength = static_cast<int>(std::strlen(prefix));
    const int length = prefixLength + precisionZeros + count;
    const int padding = spec.width > length ? spec.width - length : 0;
    const bool zeroPad = spec.zero && !spec.left && spec.precision < 0;

    if (!spec.left && !zeroPad) putRepeated(out, ' ', padding);
    for (int i = 0; i < prefixLength; ++i) put(out, prefix[i]);
    if (zeroPad) putRepeated(out, '0', padding);
    putRepeated(out, '0', precisionZeros);
    while (count > 0) put(out, digits[--count]);
    if (spec.left) putRepeated(out, ' ', padding);
}

void putText(outputt& out, const specificationt& spec, const char* text, int length)
{
    if (spec.precision >= 0 && spec.precision < length) length = spec.precision;
    const int padding = spec.width > length ? spec.width - length : 0;
    if (!spec.left) putRepeated(out, ' ', padding);
    for (int i = 0; i < length; ++i) put(out, text[i]);
    if (spec.left) putRepeated(out, ' ', padding);
}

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
    if (size == 0) return 0;
    outputt out{buffer, size - 1, 0};

    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            put(out, *p);
            continue;
        }
        const char* start = p++;
        specificationt spec{false, false, false, 0, -1};
        for (;; ++p) {
            if (*p == '-') spec.left = true;
            else if (*p == '#') spec.alternate = true;
            else if (*p == '0') spec.zero = true;
            else break;
        }
        spec.width = readNumber(p);
        if (*p == '.') {
            ++p;
            spec.precision = readNumber(p);
        }
        enum class sizet { plain, shortInt, longInt } argSize = sizet::plain;
        if (*p == 'h') {
            argSize = sizet::shortInt;
            ++p;
        } else if (*p == 'l') {
            argSize = sizet::longInt;
            ++p;
        }

        switch (*p) {
        case 'd':
        case 'i': {
            long long value = argSize == sizet::longInt ? va_arg(args, long) : va_arg(args, int);
            if (argSize == sizet::shortInt) value = static_cast<short>(value);
            const unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
            putNumber(out, spec, magnitude, value < 0, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long value = argSize == sizet::longInt ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            if (argSize == sizet::shortInt) value = static_cast<unsigned short>(value);
            putNumber(out, spec, value, false, *p == 'u' ? 10 : 16, *p == 'X');
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            putText(out, spec, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";
            putText(out, spec, text, static_cast<int>(std::strlen(text)));
            break;
        }
        case '%':
            put(out, '%');
            break;
        default:   // not a conversion: copied as it stands
            for (const char* q = start; q <= p && *q; ++q) put(out, *q);
            if (!*p) --p;
            break;
        }
    }
    buffer[out.written] = '\0';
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
