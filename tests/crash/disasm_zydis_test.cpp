// disasm_zydis_test.cpp -- the crash report's decoder against Zydis over real code: every instruction's length and
// mnemonic must agree, apart from the differences of form listed here.
//
// Both decoders walk the .text section of a program or library from its start; each step goes as far as our
// decoder's length, so one wrong length shows as a disagreement at once rather than as drift.
#include <gtest/gtest.h>

#include <Zydis/Zydis.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "crash/disasm_decode.h"
#include "crash/disasm_local.h"

namespace {

// --- Accepted differences of form ---

// The same instruction under another name: ours first, Zydis's second.
constexpr std::pair<const char*, const char*> otherNames[] = {
    {"jc", "jb"},         {"jnc", "jnb"},         {"ja", "jnbe"},         {"jge", "jnl"},       {"jg", "jnle"},
    {"setc", "setb"},     {"setnc", "setnb"},     {"seta", "setnbe"},     {"setge", "setnl"},   {"setg", "setnle"},
    {"cmovc", "cmovb"},   {"cmovnc", "cmovnb"},   {"cmova", "cmovnbe"},   {"cmovge", "cmovnl"}, {"cmovg", "cmovnle"},
    {"wait", "fwait"},    {"fstsw", "fnstsw"},    {"fstcw", "fnstcw"},    {"fstenv", "fnstenv"},
    {"fsave", "fnsave"},  {"fclex", "fnclex"},    {"finit", "fninit"},    {"int", "int3"},      {"retf", "ret"},
    {"iret", "iretd"},    {"invalid", "ud1"},     {"nop", "pause"},       {"jecxz", "jcxz"},
};

// Instructions whose Zydis name our tables know, in an encoding they do not have: map, opcode, Zydis's name.
struct formt {
    // An opcode byte alone is ambiguous, since the same value means something else in each map, so
    // acceptedBecause compares both.
    ZydisOpcodeMap map;
    std::uint8_t opcode;
    const char* mnemonic;
    // This text is also the key under which the difference is counted, so rows with the same
    // wording add up to one line of the printed summary.
    const char* why;
};
// A row is needed only when Zydis's name is one our tables can print; other names are excused
// before this list is searched. 0F 0D has two rows because Zydis calls some of its forms nop and
// others prefetch.
constexpr formt otherForms[] = {
    {ZYDIS_OPCODE_MAP_0F, 0x1F, "nop", "nop with an operand (0F 1F)"},
    {ZYDIS_OPCODE_MAP_0F, 0x18, "nop", "reserved hint no-op (0F 18-1E)"},
    {ZYDIS_OPCODE_MAP_0F, 0x19, "nop", "reserved hint no-op (0F 18-1E)"},
    {ZYDIS_OPCODE_MAP_0F, 0x1A, "nop", "reserved hint no-op (0F 18-1E)"},
    {ZYDIS_OPCODE_MAP_0F, 0x1B, "nop", "reserved hint no-op (0F 18-1E)"},
    {ZYDIS_OPCODE_MAP_0F, 0x1C, "nop", "reserved hint no-op (0F 18-1E)"},
    {ZYDIS_OPCODE_MAP_0F, 0x1D, "nop", "reserved hint no-op (0F 18-1E)"},
    {ZYDIS_OPCODE_MAP_0F, 0x1E, "nop", "reserved hint no-op (0F 18-1E)"},
    {ZYDIS_OPCODE_MAP_0F, 0x0D, "nop", "reserved hint no-op (0F 18-1E)"},
    {ZYDIS_OPCODE_MAP_0F, 0x0D, "prefetch", "prefetch under the reg fields 2-7 (0F 0D)"},
    {ZYDIS_OPCODE_MAP_DEFAULT, 0xF6, "test", "test under the reg field 1 (F6, F7 /1)"},
    {ZYDIS_OPCODE_MAP_DEFAULT, 0xF7, "test", "test under the reg field 1 (F6, F7 /1)"},
    {ZYDIS_OPCODE_MAP_DEFAULT, 0xC0, "shl", "shl under the reg field 6 (C0, C1, D0-D3 /6)"},
    {ZYDIS_OPCODE_MAP_DEFAULT, 0xC1, "shl", "shl under the reg field 6 (C0, C1, D0-D3 /6)"},
    {ZYDIS_OPCODE_MAP_DEFAULT, 0xD0, "shl", "shl under the reg field 6 (C0, C1, D0-D3 /6)"},
    {ZYDIS_OPCODE_MAP_DEFAULT, 0xD1, "shl", "shl under the reg field 6 (C0, C1, D0-D3 /6)"},
    {ZYDIS_OPCODE_MAP_DEFAULT, 0xD2, "shl", "shl under the reg field 6 (C0, C1, D0-D3 /6)"},
    {ZYDIS_OPCODE_MAP_DEFAULT, 0xD3, "shl", "shl under the reg field 6 (C0, C1, D0-D3 /6)"},
};

// Every mnemonic our decoder can print.
std::set<std::string> ourMnemonics()
{
    std::set<std::string> names = {"cbw", "cwde", "cdqe", "jrcxz", "iretq", "movsxd", "cmpxchg16b", "xchg"};
    const auto add = [&](const disasm::entryt& e) {
        if (!e.mnemonic) return;
        std::string m = e.mnemonic;
        names.insert(m);
        // The tables hold one spelling, and the rule tells how other operand sizes change its
        // ending. Rule 1 drops the last letter or makes it q, as from pushfd to pushf and pushfq.
        // Rule 2 makes it w or q, as from movsd to movsw and movsq. Rule 3 replaces two letters,
        // as from cdq to cwd and cqo.
        switch (disasm::suffixRule(e.descriptor)) {
        case 1: names.insert(m.substr(0, m.size() - 1)); names.insert(m.substr(0, m.size() - 1) + "q"); break;
        case 2: names.insert(m.substr(0, m.size() - 1) + "w"); names.insert(m.substr(0, m.size() - 1) + "q"); break;
        case 3: names.insert(m.substr(0, m.size() - 2) + "wd"); names.insert(m.substr(0, m.size() - 2) + "qo"); break;
        default: break;
        }
    };
    for (const auto& e : disasm::oneByte) add(e);
    for (const auto& e : disasm::twoByte) add(e);
    for (const auto& g : disasm::groups)
        for (const auto& e : g) add(e);
    for (const auto& e : disasm::threeDNow)
        if (e.mnemonic) names.insert(e.mnemonic);
    for (const auto& f : disasm::x87Registers) {
        if (f.mnemonic) names.insert(f.mnemonic);
        // These texts can carry operands after a tab, so only the part before it is a mnemonic; a
        // text without a tab is taken whole.
        for (const char* t : f.texts)
            if (t && *t) names.insert(std::string(t).substr(0, std::strcspn(t, "\t")));
    }
    return names;
}

// Our text's mnemonic: the first word after any lock or repeat prefix words.
std::string mnemonicOf(const std::string& text)
{
    std::size_t at = 0;
    // Prefix words can repeat and come in any order, so the search starts over until a full round
    // finds none: "repne repne call" needs this to arrive at "call".
    for (bool again = true; again;) {
        again = false;
        // Each word includes its space, so "rep " cannot match the beginning of "repne ".
        for (const char* prefix : {"lock ", "repne ", "rep "})
            if (text.compare(at, std::strlen(prefix), prefix) == 0) at += std::strlen(prefix), again = true;
    }
    // A text without operands has no blank after the mnemonic. The count is then larger than what
    // is left, and substr stops at the end of the string.
    return text.substr(at, text.find_first_of(" \t", at) - at);
}

// Each compared instruction ends up as identical, accepted or failed. A mismatch between the text
// pass and the length is added to the failures separately, even for bytes Zydis rejects, so the
// counts need not add up to compared.
struct tallyt {
    long compared = 0;                      // instructions Zydis decodes
    long identical = 0;                     // same length and same mnemonic
    long zydisInvalid = 0;                  // bytes Zydis does not decode (padding, data): stepped over by ours
    std::map<std::string, long> accepted;   // differences of form, by reason
    std::vector<std::string> failures;      // the first disagreements
    // This counts every disagreement, while failures keeps only the first 25 messages, so a badly
    // broken decoder does not flood the log.
    long failureCount = 0;
};

std::string hexOf(const std::uint8_t* at, int n)
{
    std::string s;
    // Two hex digits, a space and the terminator fill the four characters.
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x ", at[i]);
        s += b;
    }
    return s;
}

bool hasMandatoryPrefix(const ZydisDecodedInstruction& z)
{
    // Zydis marks a 66, F2 or F3 as mandatory when it selects a different instruction instead of
    // changing the operand size or repeating.
    for (int i = 0; i < z.raw.prefix_count; ++i)
        if (z.raw.prefixes[i].type == ZYDIS_PREFIX_TYPE_MANDATORY) return true;
    return false;
}

// Why a difference is one of form, or null when it is a disagreement.
const char* acceptedBecause(const std::string& ours, const ZydisDecodedInstruction& z, const std::set<std::string>& known)
{
    const std::string theirs = ZydisMnemonicGetString(z.mnemonic);
    // The pairs work in one direction only: our "ja" is accepted for Zydis's "jnbe", but not the
    // reverse.
    for (const auto& [a, b] : otherNames)
        if (ours == a && theirs == b) return "the same instruction under another name (jc/jb, fstsw/fnstsw ...)";
    if (ours == "db" && z.meta.isa_ext == ZYDIS_ISA_EXT_X87) return "undocumented x87 register forms read db";
    if (ours != "???") return nullptr;
    if (z.encoding == ZYDIS_INSTRUCTION_ENCODING_VEX || z.encoding == ZYDIS_INSTRUCTION_ENCODING_EVEX ||
        z.encoding == ZYDIS_INSTRUCTION_ENCODING_XOP)
        return "??? for VEX, EVEX and XOP encodings";
    if (z.opcode_map == ZYDIS_OPCODE_MAP_0F38 || z.opcode_map == ZYDIS_OPCODE_MAP_0F3A)
        return "??? for the three-byte maps (0F 38, 0F 3A)";
    if (hasMandatoryPrefix(z)) return "??? for SSE forms selected by a 66, F2 or F3 prefix";
    if (!known.count(theirs)) return "??? for instructions outside the tables (SSE, syscall, xgetbv ...)";
    for (const formt& f : otherForms)
        if (z.opcode_map == f.map && z.opcode == f.opcode && theirs == f.mnemonic) return f.why;
    return nullptr;
}

void compareCode(const std::vector<std::uint8_t>& code, int mode, ZydisMachineMode zydisMode, ZydisStackWidth width,
                 tallyt& tally)
{
    ZydisDecoder decoder;
    // ASSERT_EQ leaves only this function, so after a failure here the caller goes on with an
    // untouched tally.
    ASSERT_EQ(ZydisDecoderInit(&decoder, zydisMode, width), ZYAN_STATUS_SUCCESS);
    static const std::set<std::string> known = ourMnemonics();
    std::vector<std::uint8_t> padded(code);
    // The padding lets our decoder read past a last instruction that the end of the section cuts
    // off.
    padded.resize(code.size() + 16);
    char text[disasmTextSize];
    for (std::size_t at = 0; at < code.size();) {
        const std::uint8_t* here = padded.data() + at;
        const std::uint8_t* textEnd = nullptr;
        // With an offset of 0 the addresses in the text are those of this buffer. That does no
        // harm, as only the mnemonic and the lengths are compared.
        const auto length = static_cast<std::size_t>(disasm::decode(here, 0, text, mode, &textEnd) - here);
        // Where the text names every operand, the text pass must have read the instruction exactly.
        const std::string line = text;
        if (line.find("???") == std::string::npos && mnemonicOf(line) != "invalid" && textEnd != here + length) {
            if (tally.failures.size() < 25)
                tally.failures.push_back(hexOf(here, static_cast<int>(length)) + "| ours: '" + line +
                                         "' read " + std::to_string(textEnd - here) + " of " +
                                         std::to_string(length) + " bytes");
            ++tally.failureCount;
        }
        ZydisDecodedInstruction z;
        // Zydis is given only the real bytes that remain, without the padding, so an instruction
        // cut off by the end counts as not decoded. The null context suffices because no operands
        // are decoded.
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, here, code.size() - at, &z))) {
            ++tally.zydisInvalid;
            // Zydis offers no length for these bytes, so the walk relies on ours to find the next
            // start.
            at += length;
            continue;
        }
        ++tally.compared;
        const std::string ours = mnemonicOf(text);
        const std::string theirs = ZydisMnemonicGetString(z.mnemonic);
        const char* why = nullptr;
        // Equal length is required on both paths: acceptedBecause is not even asked when the
        // lengths differ, so no difference of name can excuse a wrong step.
        if (z.length == length && ours == theirs) {
            ++tally.identical;
        } else if (z.length == length && (why = acceptedBecause(ours, z, known))) {
            ++tally.accepted[why];
        } else {
            // The dump covers the longer of the two lengths, so the bytes that one decoder took
            // and the other left are visible.
            if (tally.failures.size() < 25)
                tally.failures.push_back(hexOf(here, static_cast<int>(std::max<std::size_t>(z.length, length))) +
                                         "| ours: " + std::to_string(length) + " '" + text + "' | Zydis: " +
                                         std::to_string(z.length) + " " + theirs);
            ++tally.failureCount;
        }
        at += length;
    }
}

// --- The .text section of an ELF file, 32- or 64-bit ---

std::vector<std::uint8_t> textOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const bytes::view f(file);
    // The number is the byte 7F followed by "ELF", read in little-endian order, and 64 bytes is
    // the size of a 64-bit ELF header. A file that cannot be opened yields no bytes and also
    // returns here.
    if (f.size() < 64 || bytes::u32(f, 0) != 0x464C457F) return {};
    const bool wide = f[4] == 2;
    // Addresses and sizes take eight bytes in 64-bit files and four in 32-bit ones; the wide value
    // is joined from its low half and its high half.
    const auto word = [&](std::uint64_t at) -> std::uint64_t {
        return wide ? (bytes::u32(f, at) | std::uint64_t{bytes::u32(f, at + 4)} << 32) : bytes::u32(f, at);
    };
    const std::uint64_t sections = word(wide ? 40 : 32);
    const int size = bytes::u16(f, wide ? 58 : 46), count = bytes::u16(f, wide ? 60 : 48);
    // This is the index of the section that holds the section names, so its header has to be
    // looked up before any name can be compared.
    const int names = bytes::u16(f, wide ? 62 : 50);
    // Fields are found by the entry size the file states, times the index. The two offsets differ
    // because the 64-bit header has wider fields before them.
    const auto field = [&](int i, int at64, int at32) { return word(sections + std::uint64_t(size) * i + (wide ? at64 : at32)); };
    const std::uint64_t namesAt = field(names, 24, 16);
    for (int i = 0; i < count; ++i) {
        const std::uint64_t nameAt = namesAt + bytes::u32(f, sections + std::uint64_t(size) * i);
        // Six bytes include the terminating zero, so a section such as ".text.unlikely" does not
        // match. The bounds check comes first because the name's offset is taken from the file.
        if (!bytes::inside(f, nameAt, 6) || std::memcmp(file.data() + nameAt, ".text", 6) != 0) continue;
        const std::uint64_t offset = field(i, 24, 16), length = field(i, 32, 20);
        // A section that claims more than the file holds yields an empty result, which compareFile
        // reports as a failure.
        if (!bytes::inside(f, offset, length)) return {};
        return {file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + length)};
    }
    return {};
}

void compareFile(const std::string& path, int mode)
{
    const std::vector<std::uint8_t> text = textOf(path);
    ASSERT_GT(text.size(), 4096u) << path << ": no .text section read";
    tallyt tally;
    if (mode == disasmMode64) compareCode(text, mode, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64, tally);
    else compareCode(text, mode, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32, tally);
    std::printf("%s (%d-bit): %ld instructions compared, %ld identical, %ld not decoded by Zydis\n", path.c_str(),
                mode == disasmMode64 ? 64 : 32, tally.compared, tally.identical, tally.zydisInvalid);
    for (const auto& [why, n] : tally.accepted) std::printf("    %8ld  %s\n", n, why.c_str());
    for (const std::string& f : tally.failures) ADD_FAILURE() << path << ": " << f;
    EXPECT_EQ(tally.failureCount, 0) << path;
    EXPECT_GT(tally.identical, tally.compared / 2) << path;
}

TEST(DisasmZydis, OurPlayer64)
{
    compareFile(QUAVER_PLAYER, disasmMode64);
}

TEST(DisasmZydis, SystemLibraries64)
{
    // A library missing from its path fails the test instead of skipping it, because textOf then
    // returns nothing. The assertion leaves only compareFile, so the remaining libraries are still
    // compared.
    for (const char* path : {"/lib/x86_64-linux-gnu/libc.so.6", "/lib/x86_64-linux-gnu/libm.so.6",
                             "/lib/x86_64-linux-gnu/libstdc++.so.6"})
        compareFile(path, disasmMode64);
}

// 32-bit code from the i386 C library (Debian's libc6-i386, installed by scripts/install-deps).
TEST(DisasmZydis, SystemLibraries32)
{
    for (const char* path : {"/usr/lib32/libc.so.6", "/usr/lib32/libm.so.6"}) compareFile(path, disasmMode32);
}

// Generated streams (a fixed linear congruential sequence of bytes) in each mode: every prefix, opcode, ModR/M and
// SIB combination comes up many times, far beyond what compilers emit.
TEST(DisasmZydis, GeneratedStreamsInEveryMode)
{
    std::vector<std::uint8_t> code(1500000);
    std::uint32_t x = 12345;
    for (auto& b : code) {
        // Unsigned 32-bit arithmetic wraps in a defined way, so every run and platform gets the
        // same bytes and a failure can be repeated.
        x = x * 1103515245 + 12345;
        // The low bits of such a sequence repeat quickly, the lowest byte after 256 steps, so the
        // byte is taken from bits 16 to 23.
        b = static_cast<std::uint8_t>(x >> 16);
    }
    const struct {
        int mode;
        ZydisMachineMode zydisMode;
        ZydisStackWidth width;
        const char* name;
    } modes[] = {
        {disasmMode16, ZYDIS_MACHINE_MODE_LEGACY_16, ZYDIS_STACK_WIDTH_16, "16-bit"},
        {disasmMode32, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32, "32-bit"},
        {disasmMode64, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64, "64-bit"},
    };
    for (const auto& m : modes) {
        // A new tally for each mode keeps the counts and the limit of 25 messages separate.
        tallyt tally;
        compareCode(code, m.mode, m.zydisMode, m.width, tally);
        std::printf("generated %s: %ld instructions compared, %ld identical, %ld not decoded by Zydis\n", m.name,
                    tally.compared, tally.identical, tally.zydisInvalid);
        for (const auto& [why, n] : tally.accepted) std::printf("    %8ld  %s\n", n, why.c_str());
        for (const std::string& f : tally.failures) ADD_FAILURE() << m.name << ": " << f;
        // Unlike compareFile, this loop sets no minimum share of identical names; it requires only
        // that no disagreement remains unexplained.
        EXPECT_EQ(tally.failureCount, 0) << m.name;
    }
}

}  // namespace
