// disasm.cpp -- `quaver disasm`: raw x86 code as text, with the decoder of the crash report.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "crash/disasm_decode.h"
#include "quaver.h"

namespace {

// Turns raw x86 bytes into text in two ways: hex lines from standard input, or a whole binary file
// swept from start to end. runDisasm checks the options, picks the decoder mode and hands over to
// decodeLines or decodeFile. Both pad their bytes with zeros before calling disasm_inst, then
// compare the measured length with the real byte count to tell a whole instruction from a cut-off
// one.
constexpr const char* command = "disasm";
constexpr std::size_t slack = 16;   // zero bytes after the code, so the last instruction may be measured in full

// The limits 16 and 64 on --bits still let a value such as 20 through, so runDisasm tests for the
// three valid sizes again.
constexpr options::optiont disasmOptions[] = {
    {"--bits", "N", options::kindt::integer, "16-, 32- or 64-bit code (default 32)", false, 0, 16, 64},
    {"--base", "ADDR", options::kindt::text, "address of the first byte, hexadecimal (default 0)"},
    {"--hex", nullptr, options::kindt::flag,
     "decode hex lines from standard input (\"8b 45 08\"), one instruction each, as \"LENGTH TEXT\""},
};
constexpr const char* disasmOperands[] = {"[FILE]"};
constexpr options::syntaxt syntax = {
    .program = "quaver disasm",
    .about = "Decodes raw x86 code with the disassembler of the crash report.",
    .options = disasmOptions,
    .operands = disasmOperands,
    .notes = "FILE holds the code bytes alone. Each instruction is printed as \"ADDRESS: TEXT\"; branch targets count\n"
             "from --base. Bytes at the end that do not make a whole instruction are printed as \"db\" lines.\n"
             "With --hex a line that does not decode says so, and the lines after it are still decoded.\n",
    .usage = "[--bits 16|32|64] [--base ADDR] FILE\n       quaver disasm [--bits 16|32|64] --hex",
};

// The bytes of one line of hexadecimal digits (blanks between bytes allowed), or an explanation in *problem.
bool parseHex(const std::string& line, std::vector<std::uint8_t>* out, std::string* problem)
{
    // Digits are gathered first and paired afterwards, so blanks may fall anywhere: "8b 45 08"
    // becomes "8b4508" and then the bytes 8b, 45 and 08.
    std::string digits;
    for (const char c : line) {
        // The cast matters because isspace is undefined for a negative char. A carriage return
        // left by getline counts as a blank and is dropped too.
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            *problem = std::string("'") + c + "' is not a hexadecimal digit";
            return false;
        }
        digits += c;
    }
    // A blank line ends here, so the caller reports it as a failure instead of decoding nothing
    // but padding.
    if (digits.empty()) {
        *problem = "no bytes";
        return false;
    }
    if (digits.size() % 2) {
        *problem = "odd number of hexadecimal digits";
        return false;
    }
    // Every character is a known hex digit and the count is even, so strtoul cannot fail here and
    // each pair fits in one byte.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out->push_back(static_cast<std::uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return true;
}

// Prints exactly one line for each input line, failures included and all on standard output, so
// results can be matched to input by position. The exit code is 1 if at least one line failed;
// empty input gives 0.
int decodeLines(int mode)
{
    std::string line;
    int failures = 0;
    for (int number = 1; std::getline(std::cin, line); ++number) {
        std::vector<std::uint8_t> code;
        std::string problem;
        if (parseHex(line, &code, &problem)) {
            const std::size_t given = code.size();
            // The true length is kept in given, because after the padding code.size() no longer
            // tells how much the user supplied.
            code.resize(given + slack);
            char text[disasmTextSize];
            // Passing the buffer's own address as the offset makes the instruction count as lying
            // at address 0, wherever the vector was allocated.
            const std::uint8_t* end = disasm_inst(code.data(), reinterpret_cast<std::intptr_t>(code.data()), text, mode);
            const auto length = static_cast<std::size_t>(end - code.data());
            // A length beyond given means the decoder used padding. For "8b 45" the instruction
            // needs 3 bytes and 2 were given, so it is reported as incomplete. Surplus bytes are
            // not decoded; the printed length shows how many were used.
            if (length <= given) {
                std::printf("%zu %s\n", length, text);
                continue;
            }
            problem = "incomplete instruction: " + std::to_string(length) + " bytes needed, " + std::to_string(given) +
                      " given";
        }
        std::printf("line %d does not decode: %s\n", number, problem.c_str());
        ++failures;
    }
    return failures ? 1 : 0;
}

// Sweeps the file linearly, each instruction starting where the last one ended, so data mixed into
// the code is decoded as code too. Leftover bytes at the end do not change the exit code, and an
// empty file prints nothing and returns 0.
int decodeFile(const std::string& path, int mode, std::uint64_t base)
{
    std::string problem;
    auto bytes = quaver::readFile(path, &problem);
    if (!bytes) return quaver::fail(command, path, problem);
    const std::size_t size = bytes->size();
    // Growing the vector may move its storage, so the code pointer is taken only after this.
    bytes->resize(size + slack);
    const std::uint8_t* code = bytes->data();
    // Subtracting this from a pointer into the buffer gives the address to show. With base
    // 0x401000, the byte at code + 5 comes out as 0x401005.
    const auto copyOffset = reinterpret_cast<std::intptr_t>(code) - static_cast<std::intptr_t>(base);
    char text[disasmTextSize];
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t* end = disasm_inst(code + at, copyOffset, text, mode);
        const auto length = static_cast<std::size_t>(end - (code + at));
        // The instruction reaches into the padding, so at stays on its first byte and the loop
        // below prints the rest raw. With 7 bytes and a 3-byte instruction at offset 5, bytes 5
        // and 6 become db lines.
        if (at + length > size) break;
        std::printf("%08lx: %s\n", static_cast<unsigned long>(base + at), text);
        at += length;
    }
    for (; at < size; ++at) std::printf("%08lx: db\t%02x\n", static_cast<unsigned long>(base + at), code[at]);
    return 0;
}

}  // namespace

namespace quaver {

int runDisasm(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(syntax, argc, argv, &args); status >= 0) return status;
    const int bits = options::integer(args, "--bits", 32);
    if (bits != 16 && bits != 32 && bits != 64) return options::mistake(syntax, "--bits takes 16, 32 or 64");
    const int mode = bits == 16 ? disasmMode16 : bits == 32 ? disasmMode32 : disasmMode64;
    std::uint64_t base = 0;
    if (const char* text = options::text(args, "--base")) {
        char* end = nullptr;
        // strtoull reports overflow only through errno and does not clear it on success, so an old
        // value would look like an error.
        errno = 0;
        base = std::strtoull(text, &end, 16);
        // Refuses overflow, text without digits and trailing characters. Base 16 also accepts a
        // leading 0x, so "0x401000" and "401000" mean the same.
        if (errno || end == text || *end) return options::mistake(syntax, std::string("bad address '") + text + "'");
    }
    if (options::given(args, "--hex")) {
        if (!args.operands.empty()) return options::mistake(syntax, "--hex reads standard input and takes no FILE");
        return decodeLines(mode);
    }
    // The operand is optional in the table because --hex takes none, so its presence has to be
    // checked here.
    if (args.operands.size() != 1) return options::mistake(syntax, "need one FILE");
    return decodeFile(args.operands[0], mode, base);
}

}  // namespace quaver
