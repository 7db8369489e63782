// check.h -- CHECK builds a checked call's error message from its own source text.
//
//   CHECK(nonZero, error_fatal, (int)hWnd)
//       reports "(int)hWnd (file video(%d)) returned 0x%x\n" with the line and the value when the value is 0;
//   CHECK(zeroCode, error_fail, ChangeDisplaySettings(NULL,0))
//       reports "Error 0x%x in ChangeDisplaySettings(NULL,0) (file video(%d))\n" with the value and the line when
//       the value is not 0.
//
// The file name is the source file's, without folders and extension, unless CHECK_SOURCE names it before this
// header is included. The expression is evaluated once and CHECK yields its value. The text is the expression's
// tokens as written (the preprocessor squeezes blanks to one), so checked lines are kept out of clang-format.
#pragma once

#include <array>
#include <cstddef>

namespace check {

enum class shape { nonZero, zeroCode };

inline constexpr std::size_t maxFormat = 512;

constexpr std::size_t length(const char* s)
{
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// The part of a path between its last folder separator and its last dot.
struct namePartt {
    std::size_t start, end;
};

constexpr namePartt baseName(const char* path, bool strip)
{
    const std::size_t n = length(path);
    if (!strip) return {0, n};
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (path[i] == '/' || path[i] == '\\') start = i + 1;
    std::size_t end = n;
    for (std::size_t i = n; i > start; --i)
        if (path[i - 1] == '.') {
            end = i - 1;
            break;
        }
    return {start, end};
}

consteval std::array<char, maxFormat> format(shape kind, const char* expr, const char* file, bool stripFile)
{
    std::array<char, maxFormat> out{};
    std::size_t n = 0;
    auto append = [&](const char* s, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && n + 1 < maxFormat; ++i) out[n++] = s[i];
    };
    auto appendAll = [&](const char* s) { append(s, 0, length(s)); };
    const namePartt name = baseName(file, stripFile);
    if (kind == shape::zeroCode) appendAll("Error 0x%x in ");
    appendAll(expr);
    appendAll(" (file ");
    append(file, name.start, name.end);
    appendAll(kind == shape::zeroCode ? "(%d))\n" : "(%d)) returned 0x%x\n");
    return out;
}

}  // namespace check

#ifdef CHECK_SOURCE
#define CHECK_FILE_ CHECK_SOURCE, false
#else
#define CHECK_FILE_ __FILE__, true
#endif

#define CHECK(kind, report, expr)                                                                     \
    ([&] {                                                                                            \
        static constexpr auto checkFormat_ = check::format(check::shape::kind, #expr, CHECK_FILE_);   \
        const auto checkValue_ = (expr);                                                              \
        if constexpr (check::shape::kind == check::shape::nonZero) {                                  \
            if (!checkValue_) report(checkFormat_.data(), __LINE__, static_cast<int>(checkValue_));   \
        } else {                                                                                      \
            if (checkValue_) report(checkFormat_.data(), static_cast<int>(checkValue_), __LINE__);    \
        }                                                                                             \
        return checkValue_;                                                                           \
    }())
