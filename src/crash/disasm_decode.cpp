// disasm_decode.cpp -- the text pass: one instruction of the tables into one line of Intel-syntax text.
//
// Runs only inside the crash report (and the disassembly tool): no allocation, no locks, no state kept between
// instructions.
#include "crash/disasm_decode.h"

#include <cstdio>
#include <cstring>

#include "crash/disasm_local.h"
#include "crash/symbols.h"

namespace {

using namespace disasm;

// --- Output helpers ---

template <class... A>
char* put(char* out, const char* format, A... args)
{
    // snprintf returns the length the whole text would have had, so the step is held to the 63
    // characters that fit: a result of 100 moves out by 63, onto the terminator, and an error
    // moves it by nothing.
    const int n = std::snprintf(out, 64, format, args...);
    return out + (n < 0 ? 0 : n < 64 ? n : 63);
}

// The decoder's working state for one instruction.
struct statet {
    const std::uint8_t* code;   // first byte of the instruction (a private zero-padded copy)
    const std::uint8_t* pos;    // read position
    std::uintptr_t address;     // real address of code[0]
    // Comes from the measured length, not from the read position, because an immediate may still
    // follow the operand that is relative to it.
    std::uintptr_t next;        // real address of the next instruction
    int mode;
    int operandSize;            // 16, 32 or 64
    int addressSize;
    const char* segment;        // override text for string operands: "" or "cs:" ...
    std::uint8_t rex;           // REX prefix in force, 0 without
    int map;                    // 0 one-byte, 1 two-byte
    std::uint8_t opcode;
    // For two-byte opcodes the byte after the second one. It is set whether or not the instruction
    // has a ModR/M byte, so it has meaning only to operands that use one.
    const std::uint8_t* modrm;  // the byte after the opcode
    bool modrmUsed;             // an operand looked at the ModR/M byte
    bool modrmTaken;            // and the read position is past it
    const char* modrmText;      // a ModR/M operand decoded ahead (3DNow!), or null
    char* text;
    char* out;
};

// Has no bounds check of its own; it relies on the zero bytes that follow the instruction in
// decode's copy.
std::uint8_t take(statet& s) { return *s.pos++; }

// Lowest byte first: 78 56 34 12 gives 12345678. At most four bytes fit the result; takeLe64 joins
// two such reads.
std::uint32_t takeLe(statet& s, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(take(s)) << (8 * i);
    return v;
}

std::uint64_t takeLe64(statet& s)
{
    // Read in a statement of its own because the two sides of | may be evaluated in either order,
    // and the low half comes first in the code.
    const std::uint64_t low = takeLe(s, 4);
    return low | static_cast<std::uint64_t>(takeLe(s, 4)) << 32;
}

// Carries the read position in the copy over to the program's own addresses.
std::uintptr_t realAddress(const statet& s) { return s.address + static_cast<std::uintptr_t>(s.pos - s.code); }

// Shifts first, then masks: bits 3 to 5 of the byte. Neither helper moves the read position, so
// their callers set modrmUsed and run steps over the byte at the end.
int regField(const statet& s) { return *s.modrm >> 3 & 7; }
int rmField(const statet& s) { return *s.modrm & 7; }

const char* const* namesOfSize(int size)
{
    return size == 64 ? regs64 : size == 32 ? regs32 : regs16;
}

// Any REX prefix, even a plain 40, switches the table: numbers 4 to 7 then mean spl, bpl, sil and
// dil instead of ah, ch, dh and bh.
const char* reg8(const statet& s, int n) { return s.rex ? regs8Rex[n] : regs8[n & 7]; }

// Immediate of a given size in bytes, printed at the width of the operand size.
char* putSized(char* out, std::uint64_t value, int size)
{
    // The mask drops the upper bits of a sign-extended value, so that -1 prints as ffff and not as
    // sixteen digits.
    if (size == 16) return put(out, "%04x", static_cast<unsigned>(value & 0xFFFF));
    if (size == 32) return put(out, "%08lx", static_cast<unsigned long>(value & 0xFFFFFFFF));
    return put(out, "%016llx", static_cast<unsigned long long>(value));
}

std::uint64_t signExtend(std::uint32_t value, int bits)
{
    // Flipping the sign bit and subtracting it again spreads it upwards. With 8 bits, F0 becomes
    // 70, and 70 - 80 is -10 hex; 10 becomes 90, and 90 - 80 is 10 again.
    const std::uint64_t sign = 1ull << (bits - 1);
    const std::uint64_t v = value & ((sign << 1) - 1);
    return (v ^ sign) - sign;
}

// --- Operands ---

char* modrmOperand(statet& s, int regs, int size)
{
    // The ModR/M byte, with its SIB byte and displacement, is consumed once per instruction, and
    // modrmTaken records that. Immediates lie behind these bytes, so an operand that reads one has
    // to be written after this one.
    s.modrmUsed = true;
    if (s.modrmText) {
        s.modrmTaken = true;
        return strtack(s.out, s.modrmText);
    }
    if (s.modrmTaken) return s.out;   // a second ModR/M operand has nothing left to read
    // Set rather than advanced: register operands written earlier only looked at the byte.
    s.pos = s.modrm;
    const disasmModrmExtt ext{static_cast<std::uint8_t>(s.rex & 15), s.mode == disasmMode64, s.next};
    char* end = disasm_modrm(&s.pos, regs, s.out, size, s.addressSize, ext);
    s.modrmTaken = true;
    return end;
}

// The displacement counts from the byte after it, so it must be read before realAddress is asked.
// EB FE at 1000 hex: the position is then 1002, the displacement -2, and the target 1000, the jump
// itself.
char* branchTarget(statet& s, int bytes)
{
    const std::uint32_t raw = takeLe(s, bytes);
    const std::int64_t displacement = static_cast<std::int64_t>(signExtend(raw, bytes * 8));
    std::uintptr_t target = realAddress(s) + static_cast<std::uintptr_t>(displacement);
    // Outside 64-bit code addresses wrap at 4 GB, while the sum may be wider.
    if (s.mode != disasmMode64) target &= 0xFFFFFFFF;
    if (s.operandSize == 16) return put(s.out, "%x", static_cast<unsigned>(target & 0xFFFF));
    // One-byte displacements print as a bare address; the longer ones are looked up as routines
    // and fall back to the address when the name comes back empty.
    if (bytes > 1) {
        // The name takes what room the line has left (prefix words can take much of it).
        char name[disasmTextSize];
        const auto room = static_cast<std::size_t>(disasmTextSize - (s.out - s.text));   // with the terminator
        GetRoutineByAddr(target, name, room < sizeof name ? room : sizeof name);
        if (name[0]) return strtack(s.out, name);
    }
    return put(s.out, "%llx", static_cast<unsigned long long>(target));
}

const char* sizeWord(int size) { return size == 64 ? "qword ptr" : size == 32 ? "dword ptr" : "word ptr"; }

// Entries 6 and 7 of the name tables are si and di in the given width; the address size picks the
// width, not the operand size.
const char* indexRegister(const statet& s, bool destination)
{
    return namesOfSize(s.addressSize)[destination ? 7 : 6];
}

// Writes at s.out and returns the new end, leaving s.out for the caller to update. Immediates are
// taken from the read position, so operands have to be written in the order their bytes lie in the
// code.
char* writeOperand(statet& s, int k)
{
    char* o = s.out;
    const int size = s.operandSize;
    switch (k) {
    case kind::al: return strtack(o, "al");
    case kind::cl: return strtack(o, "cl");
    case kind::dx: return strtack(o, "dx");
    case kind::acc: return strtack(o, namesOfSize(size)[0]);
    case kind::cs: return strtack(o, "cs");
    case kind::ds: return strtack(o, "ds");
    case kind::ss: return strtack(o, "ss");
    case kind::es: return strtack(o, "es");
    case kind::fs: return strtack(o, "fs");
    case kind::gs: return strtack(o, "gs");
    case kind::one: return strtack(o, "1");
    case kind::three: return strtack(o, "3");
    case kind::farPtr: {
        // The offset comes first in the code but second in the text: 78 56 34 12 08 00 prints as
        // 0008:12345678.
        const std::uint32_t offset = takeLe(s, size == 16 ? 2 : 4);
        const std::uint32_t selector = takeLe(s, 2);
        if (size == 16) return put(o, "%04x:%04x", selector, offset);
        return put(o, "%04x:%08lx", selector, static_cast<unsigned long>(offset));
    }
    case kind::cr:
    case kind::dr:
        s.modrmUsed = true;
        // REX.R (bit 4) supplies the fourth bit of the register number, here and in the G
        // operands.
        return put(o, k == kind::cr ? "cr%d" : "dr%d", regField(s) + (s.rex & 4 ? 8 : 0));
    case kind::Eb: return modrmOperand(s, disasmRegs8, size);
    case kind::M:
    // The size matters only when the ModR/M byte names a register. It is fixed at 32 here, which
    // gives movsxd its narrower source: 48 63 C1 prints rax,ecx.
    case 21: return modrmOperand(s, disasmRegsOperand, 32);
    case kind::Ed: return modrmOperand(s, disasmRegsOperand, size == 64 ? 64 : 32);
    case kind::Ev:
    case kind::Mv:
    case kind::Ma:
    case kind::Mp:
    case 34: return modrmOperand(s, disasmRegsOperand, size);
    case kind::Ew: return modrmOperand(s, disasmRegsOperand, 16);
    case kind::Gb:
        s.modrmUsed = true;
        return strtack(o, reg8(s, regField(s) + (s.rex & 4 ? 8 : 0)));
    case kind::Gv:
        s.modrmUsed = true;
        return strtack(o, namesOfSize(size)[regField(s) + (s.rex & 4 ? 8 : 0)]);
    case kind::Ib: return put(o, "%02x", take(s));
    case kind::Ishift:
        s.modrmUsed = true;
        // The count follows the ModR/M byte. An operand such as Nq has looked at that byte without
        // moving past it, so it is stepped over here first.
        if (!s.modrmTaken) {
            s.pos = s.modrm + 1;
            s.modrmTaken = true;
        }
        return put(o, "%d", take(s));
    case kind::Iz: {
        if (size == 16) return putSized(o, takeLe(s, 2), 16);
        if (size == 32) return putSized(o, takeLe(s, 4), 32);
        // mov r64, imm64 carries all eight bytes; everything else a sign-extended 32-bit immediate.
        if (s.map == 0 && (s.opcode & 0xF8) == 0xB8) return putSized(o, takeLe64(s), 64);
        return putSized(o, signExtend(takeLe(s, 4), 32), 64);
    }
    case kind::Iw: return put(o, "%04x", takeLe(s, 2));
    case kind::Jb: return branchTarget(s, 1);
    // In 64-bit code the displacement has four bytes whatever the operand size; elsewhere a 16-bit
    // operand shortens it to two.
    case kind::Jz: return branchTarget(s, s.mode != disasmMode64 && size == 16 ? 2 : 4);
    case kind::Ob:
    case kind::Ov: {
        const char* word = k == kind::Ob ? "byte ptr" : sizeWord(size);
        // The address in the code is as wide as the address size, independent of the operand: in
        // 64-bit code without a 67 prefix it takes eight bytes even for a single byte of data.
        if (s.addressSize == 16) return put(o, "%s [%04x]", word, takeLe(s, 2));
        if (s.addressSize == 32) return put(o, "%s [%08lx]", word, static_cast<unsigned long>(takeLe(s, 4)));
        return put(o, "%s [%016llx]", word, static_cast<unsigned long long>(takeLe64(s)));
    }
    case kind::Pq:
    case 41:
        s.modrmUsed = true;
        // There are eight MMX registers, so the REX bits are not added.
        return put(o, "mm%d", regField(s));
    case kind::Nq:
        s.modrmUsed = true;
        return put(o, "mm%d", rmField(s));
    case kind::Qq:
    case 44: return modrmOperand(s, disasmRegsMmx, size);
    case kind::Rd:
        s.modrmUsed = true;
        // Ignores the operand size: in 64-bit code this register is 64 bits wide without REX.W.
        if (s.mode == disasmMode64) return strtack(o, regs64[rmField(s) + (s.rex & 1 ? 8 : 0)]);
        return strtack(o, regs32[rmField(s)]);
    case kind::Sw:
        s.modrmUsed = true;
        return strtack(o, segmentRegs[regField(s)]);
    case kind::Xb: return put(o, "%sbyte ptr [%s]", s.segment, indexRegister(s, false));
    case kind::Yb: return put(o, "%sbyte ptr [%s]", s.segment, indexRegister(s, true));
    case kind::Xv: return put(o, "%s%s [%s]", s.segment, sizeWord(size), indexRegister(s, false));
    case kind::Yv: return put(o, "%s%s [%s]", s.segment, sizeWord(size), indexRegister(s, true));
    // The lowest opcode bit tells byte forms from full-size forms: 80 takes one immediate byte, 81
    // one of the operand size.
    case kind::Ibz: return writeOperand(s, s.opcode & 1 ? kind::Iz : kind::Ib);
    // One byte in the code, shown at full width: FF prints as ffffffff with a 32-bit operand.
    case kind::Ibs: return putSized(o, signExtend(take(s), 8), size);
    // The register number sits in the opcode's low three bits, and REX.B (bit 1) adds 8.
    case kind::Zb: return strtack(o, reg8(s, (s.opcode & 7) + (s.rex & 1 ? 8 : 0)));
    case kind::Zv: return strtack(o, namesOfSize(size)[(s.opcode & 7) + (s.rex & 1 ? 8 : 0)]);
    default: return o;
    }
}

// --- Mnemonics ---

// The mnemonic as the operand size changes it.
char* writeMnemonic(statet& s, const char* mnemonic, std::uint32_t descriptor)
{
    // Its three names differ by more than the suffix rules below can express.
    if (s.map == 0 && s.opcode == 0x98)
        mnemonic = s.operandSize == 16 ? "cbw" : s.operandSize == 64 ? "cdqe" : "cwde";
    if (s.mode == disasmMode64) {
        if (s.map == 0 && s.opcode == 0xE3) mnemonic = s.addressSize == 64 ? "jrcxz" : "jecxz";
        if (s.map == 0 && s.opcode == 0xCF && s.operandSize == 64) mnemonic = "iretq";
        if (s.map == 1 && (s.opcode == 0x6E || s.opcode == 0x7E) && s.operandSize == 64) mnemonic = "movq";
        if (s.map == 1 && s.opcode == 0xC7 && s.operandSize == 64) mnemonic = "cmpxchg16b";
    }
    char* start = s.out;
    char* end = strtack(start, mnemonic);
    const int rule = suffixRule(descriptor);
    // The tables hold the 32-bit names, so the rules apply only to the other two sizes.
    if (rule == 0 || s.operandSize == 32) return end;
    const bool wide = s.operandSize == 64;
    // The name is changed in place. This rule turns pushfd into pushf or pushfq, the next one
    // movsd into movsw or movsq, and the last one cdq into cwd or cqo.
    if (rule == suffixRule(dropLast)) {
        if (wide) end[-1] = 'q';
        else --end;
    } else if (rule == suffixRule(lastToW)) {
        end[-1] = wide ? 'q' : 'w';
    } else {
        end[-2] = wide ? 'q' : 'w';
        end[-1] = wide ? 'o' : 'd';
    }
    return end;
}

// In 64-bit code these take a 64-bit operand without REX.W: stack operations and near branches.
bool defaultsTo64(int map, std::uint8_t opcode, int reg)
{
    if (map == 1) return opcode == 0xA0 || opcode == 0xA1 || opcode == 0xA8 || opcode == 0xA9 || (opcode & 0xF0) == 0x80;
    if ((opcode & 0xF0) == 0x50 || (opcode & 0xF0) == 0x70) return true;
    switch (opcode) {
    case 0x68: case 0x6A: case 0x8F: case 0x9C: case 0x9D: case 0xC2: case 0xC3: case 0xC8: case 0xC9:
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE8: case 0xE9: case 0xEB: return true;
    // The reg field selects the operation: 2 is a near call, 4 a near jump and 6 a push. For other
    // opcodes the caller passes bits of whatever byte follows, so reg must not be consulted there.
    case 0xFF: return reg == 2 || reg == 4 || reg == 6;
    default: return false;
    }
}

// Near branches keep their 64-bit operand even after a 66 prefix.
bool isNearBranch(int map, std::uint8_t opcode, int reg)
{
    if (map == 1) return (opcode & 0xF0) == 0x80;
    // The push, FF with reg 6, is left out, since a 66 prefix does make it a 16-bit push.
    return (opcode & 0xF0) == 0x70 || (opcode >= 0xE0 && opcode <= 0xE3) || opcode == 0xE8 || opcode == 0xE9 ||
           opcode == 0xEB || (opcode == 0xFF && (reg == 2 || reg == 4));
}

// One-byte opcodes that 64-bit code does not have.
bool missingIn64(std::uint8_t opcode)
{
    // 40 to 4F are not listed because run takes them as REX prefixes before it asks.
    switch (opcode) {
    case 0x06: case 0x07: case 0x0E: case 0x16: case 0x17: case 0x1E: case 0x1F: case 0x27: case 0x2F: case 0x37:
    case 0x3F: case 0x60: case 0x61: case 0x82: case 0x9A: case 0xCE: case 0xD4: case 0xD5: case 0xD6: case 0xEA:
        return true;
    default: return false;
    }
}

// Two-byte opcodes that an F2 or F3 prefix turns into another instruction (movdqu, tzcnt, rdfsbase, rdpid ...),
// and those that a 66 prefix turns into their SSE2 form on XMM registers.
bool repeatSelectsOther(std::uint8_t opcode, std::uint8_t modrm)
{
    switch (opcode) {
    case 0x01: return (modrm & 0xC0) == 0xC0;   // the register forms only: setssbsy, serialize ...
    case 0x6F: case 0x70: case 0x7E: case 0x7F: case 0xAE: case 0xBC: case 0xBD: case 0xC7: return true;
    default: return false;
    }
}

bool operandPrefixSelectsOther(std::uint8_t opcode)
{
    // 77 is emms, which has no XMM form.
    return (opcode >= 0x60 && opcode <= 0x7F && opcode != 0x77) || opcode >= 0xD0 || opcode == 0xAE;
}

void writeUnknown(statet& s)
{
    // Starts again at the beginning of the text, so a repeat word already written is dropped. The
    // read position stays where it was.
    s.out = strtack(s.text, "???");
}

// The x87 register forms: opcode D8-DF followed by a byte of 0xC0 or above.
void writeX87Register(statet& s)
{
    const std::uint8_t m = take(s);
    // Eight rows per opcode, chosen by the reg field: D9 C9 gives row 1 * 8 + 1 = 9 with rm 1.
    const x87Formt& form = x87Registers[(s.opcode - 0xD8) * 8 + (m >> 3 & 7)];
    const int rm = m & 7;
    // A row has either one mnemonic with a pattern that takes rm, or a separate text for each rm;
    // where both are lacking, the two bytes are printed as data.
    if (form.mnemonic) {
        s.out = strtack(s.out, form.mnemonic);
        s.out = strtack(s.out, "\t");
        s.out = put(s.out, form.pattern, rm);
    } else if (form.texts[rm][0]) {
        s.out = strtack(s.out, form.texts[rm]);
    } else {
        s.out = put(s.out, "db\t%02x,%02x", s.opcode, m);
    }
}

const threeDNowt* findThreeDNow(std::uint8_t suffix)
{
    for (const threeDNowt& e : threeDNow)
        if (e.suffix == suffix && e.mnemonic) return &e;
    return nullptr;
}

void run(statet& s, const layoutt& layout)
{
    // Each turn of the loop takes one prefix byte or the opcode. Prefixes leave their mark in s
    // and go round again; the opcode's turn writes the instruction and returns.
    s.out = s.text;
    for (;;) {
        const std::uint8_t b = take(s);
        // Must come before the table lookup, since in the other modes these bytes are inc and dec.
        // A further REX byte replaces the one before.
        if (s.mode == disasmMode64 && (b & 0xF0) == 0x40) {
            s.rex = b;
            continue;
        }
        s.opcode = b;
        s.map = 0;
        s.modrm = s.pos;
        // Second bytes below C0 are memory operands and go through the ordinary tables.
        if (b >= 0xD8 && b <= 0xDF && *s.pos >= 0xC0) {
            writeX87Register(s);
            return;
        }
        // Outside 64-bit code the same bytes can also be les, lds, bound or pop, so the layout
        // pass decides which is meant.
        if (layout.vex && (b == 0xC4 || b == 0xC5 || b == 0x62 || b == 0x8F)) {
            writeUnknown(s);
            return;
        }
        if (s.mode == disasmMode64 && missingIn64(b)) {
            writeUnknown(s);
            return;
        }
        entryt entry = oneByte[b];
        // In the other modes 63 is arpl, a different instruction.
        if (s.mode == disasmMode64 && b == 0x63) entry = {"movsxd", ops(kind::Gv, kind::M)};
        // Plain 90 is nop, but REX.B makes its register number 8: 49 90 is xchg rax,r8. After F3
        // the table's entry is kept.
        if (s.mode == disasmMode64 && b == 0x90 && (s.rex & 1) && layout.repeat != 0xF3)
            entry = {"xchg", ops(kind::acc, kind::Zv)};
        std::uint32_t d = entry.descriptor;
        if (prefixOf(d) == prefixEscape) {
            const std::uint8_t second = take(s);
            s.map = 1;
            s.opcode = second;
            s.modrm = s.pos;
            if (second == 0x38 || second == 0x3A || (layout.repeat && repeatSelectsOther(second, *s.pos)) ||
                (layout.operandPrefix && operandPrefixSelectsOther(second))) {
                writeUnknown(s);
                return;
            }
            entry = twoByte[second];
            d = entry.descriptor;
            // Both parts are tested because a group's entry may lack a mnemonic and still have a
            // descriptor.
            if (!entry.mnemonic && d == 0) {   // an SSE or later instruction: its prefixes are part of it
                writeUnknown(s);
                return;
            }
        }

        // Declared outside the 3DNow! branch because s.modrmText points to it until the operands
        // are written.
        char operandText[disasmTextSize];
        if (d == threeDNowMark) {
            // The ModR/M operand comes before the suffix byte that names the operation.
            s.pos = s.modrm;
            const disasmModrmExtt ext{static_cast<std::uint8_t>(s.rex & 15), s.mode == disasmMode64, s.next};
            *disasm_modrm(&s.pos, disasmRegsMmx, operandText, 32, s.addressSize, ext) = '\0';
            s.modrmTaken = true;
            s.modrmText = operandText;
            const threeDNowt* e = findThreeDNow(take(s));
            entry = e ? entryt{e->mnemonic, e->descriptor} : entryt{nullptr, 0};
            d = entry.descriptor;
        }

        if (groupOf(d) != 0) {
            const std::uint8_t m = *s.modrm;
            const entryt& member = groups[groupOf(d)][m >> 3 & 7];
            const bool registerForm = (m & 0xC0) == 0xC0;
            // The same reg value can mean something else, or nothing, in the other form, so a
            // mismatch is not given the member's name.
            if ((member.form == formt::memory && registerForm) || (member.form == formt::registers && !registerForm)) {
                writeUnknown(s);
                return;
            }
            entry.mnemonic = member.mnemonic;
            entry.form = member.form;
            // The bits are merged, so the member adds to what the opcode's own entry already says.
            d |= member.descriptor;
            if ((d & 0x03FFFFFF & ~(3u << 18)) == 0) {
                // The byte that chose the member is part of the instruction, and no operand is
                // going to step over it.
                s.pos = s.modrm + 1;
                s.modrmTaken = true;
            }
        }
        if (entry.form == formt::memory && (*s.modrm & 0xC0) == 0xC0) {
            writeUnknown(s);
            return;
        }

        const int prefix = prefixOf(d);
        if (prefix >= prefixSegmentFirst && prefix <= prefixSegmentLast) {
            // Indexed by the prefix value itself, so the order here must match the prefix
            // constants.
            static constexpr const char* overrides[] = {"", "cs:", "ds:", "ss:", "es:", "fs:", "gs:"};
            s.segment = overrides[prefix];
            // A REX prefix counts only directly before the opcode; any other prefix after it
            // cancels it.
            s.rex = 0;
            continue;
        }
        if (prefix == prefixOperandSize || prefix == prefixAddressSize) {
            s.rex = 0;   // sizes come from the layout pass, which saw every prefix
            continue;
        }
        if (prefix == prefixRepeat) {
            // The word goes straight into the text, and the mnemonic follows it on a later turn.
            s.out = strtack(s.out, entry.mnemonic);
            *s.out++ = ' ';
            s.rex = 0;
            continue;
        }

        if (s.mode == disasmMode64) {
            // Read even when the instruction has no ModR/M byte; the two tests below use it only
            // for opcode FF.
            const int reg = *s.modrm >> 3 & 7;
            // ins and outs move at most 32 bits, REX.W or not.
            if (s.rex & 8) s.operandSize = 64;
            if (s.map == 0 && (s.opcode == 0x6D || s.opcode == 0x6F) && s.operandSize == 64) s.operandSize = 32;
            // Near branches are settled first because they ignore the 66 prefix. The stack
            // operations heed it: 66 50 keeps its 16 bits and prints push ax.
            if (isNearBranch(s.map, s.opcode, reg)) s.operandSize = 64;
            else if (defaultsTo64(s.map, s.opcode, reg) && !layout.operandPrefix) s.operandSize = 64;
        }

        s.out = entry.mnemonic ? writeMnemonic(s, entry.mnemonic, d) : strtack(s.out, "???");
        for (int i = 0; i < 3; ++i) {
            const int k = operand(d, i);
            if (k == 0) continue;
            if (i == 0) {
                // Mnemonic padded to 9 characters from the start of the text, then one blank.
                while (s.out - s.text < 9) *s.out++ = ' ';
                *s.out++ = ' ';
            } else {
                *s.out++ = ',';
            }
            // s.out is already past the padding or the comma, and the operand is written from
            // there.
            s.out = writeOperand(s, k);
        }
        // When the operands merely looked at register fields, the read position is still on the
        // ModR/M byte, and textEnd would fall one byte short.
        if (s.modrmUsed && !s.modrmTaken) s.pos = s.modrm + 1;
        return;
    }
}

}  // namespace

// Writes no terminator, so that pieces can be chained; whoever finishes the text must end it, as
// decode does.
char* strtack(char* dest, const char* text)
{
    while (*text) *dest++ = *text++;
    return dest;
}

char* disasm_modrm(const std::uint8_t** at, int regs, char* out, int operandSize, int addressSize,
                   const disasmModrmExtt& ext)
{
    // A working copy: each way out stores it in *at, past the ModR/M byte, the SIB byte and the
    // displacement.
    const std::uint8_t* p = *at;
    const std::uint8_t m = *p++;
    const int mod = m >> 6;
    const int rm = m & 7;
    const int b = ext.rex & 1 ? 8 : 0;
    const auto disp32 = [&p] {
        // The top byte is widened first, because shifting 80 or more by 24 does not fit an int.
        const std::uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        p += 4;
        return v;
    };

    if (mod == 3) {
        *at = p;
        if (regs == disasmRegs8) return strtack(out, ext.rex ? regs8Rex[rm + b] : regs8[rm]);
        if (regs == disasmRegsMmx) return put(out, "mm%d", rm);
        return strtack(out, namesOfSize(operandSize)[rm + b]);
    }
    if (addressSize == 16) {
        // No registers are worked out for 16-bit addressing, but the displacement still has to be
        // skipped for the bytes behind it: one byte for mod 1, two for mod 2 or for rm 6 with mod
        // 0.
        p += mod == 1 ? 1 : mod == 2 || rm == 6 ? 2 : 0;
        *at = p;
        return strtack(out, "<<16-bit addr>>");
    }

    const char* const* names = addressSize == 64 ? regs64 : regs32;
    // Tests rm without REX.B, so r12 as a base also comes with a SIB byte. As an example, 44 8D 08
    // with 32-bit addresses gives [ebp+ecx*4+8].
    if (rm == 4) {
        const std::uint8_t sib = *p++;
        const int base = (sib & 7) + b;
        const int index = (sib >> 3 & 7) + (ext.rex & 2 ? 8 : 0);
        const int scale = sib >> 6;
        bool wrote = false;
        *out++ = '[';
        // Base 5 with mod 0 means no base but a 32-bit displacement. The raw bits decide, so this
        // holds for r13 too.
        if (!((sib & 7) == 5 && mod == 0)) {
            out = strtack(out, names[base]);
            wrote = true;
        }
        // Index 4 means none. REX.X is already added, so r12 (number 12) remains usable as an
        // index.
        if (index != 4) {
            if (wrote) *out++ = '+';
            out = strtack(out, names[index]);
            if (scale) out = put(out, "*%d", 1 << scale);
            wrote = true;
        }
        if (mod == 1) {
            // The format brings its own sign, so no plus is written before it.
            out = put(out, "%+d", static_cast<std::int8_t>(*p++));
        } else if (mod == 2 || (sib & 7) == 5) {
            // With neither base nor index the displacement stands alone in the brackets.
            if (wrote) *out++ = '+';
            out = put(out, "%08lx", static_cast<unsigned long>(disp32()));
        }
        *out++ = ']';
        *at = p;
        return out;
    }
    // Without a SIB byte this form has no base: an absolute address in 32-bit code, one relative
    // to the next instruction in 64-bit code.
    if (mod == 0 && rm == 5) {
        const std::uint32_t displacement = disp32();
        *at = p;
        if (!ext.longMode) return put(out, "[0%08lxh]", static_cast<unsigned long>(displacement));
        // Relative to the next instruction: shown as the address it reaches.
        std::uintptr_t target = ext.nextInstruction + static_cast<std::uintptr_t>(signExtend(displacement, 32));
        // A 67 prefix in 64-bit code cuts the computed address to 32 bits.
        if (addressSize == 32) target &= 0xFFFFFFFF;
        return put(out, "[0%08llxh]", static_cast<unsigned long long>(target));
    }
    const char* base = names[rm + b];
    if (mod == 0) {
        *at = p;
        return put(out, "[%s]", base);
    }
    if (mod == 1) {
        // Signed, so 45 F8 with 32-bit addresses reads [ebp-8].
        const int displacement = static_cast<std::int8_t>(*p++);
        *at = p;
        return put(out, "[%s%+d]", base, displacement);
    }
    const std::uint32_t displacement = disp32();
    *at = p;
    // Four-byte displacements are printed unsigned: -256 appears as +0ffffff00h.
    return put(out, "[%s+0%lxh]", base, static_cast<unsigned long>(displacement));
}

namespace disasm {

const std::uint8_t* decode(const std::uint8_t* at, std::intptr_t copyOffset, char* text, int mode,
                           const std::uint8_t** textEnd)
{
    // The length and the prefixes come from this first pass; the text pass relies on them and
    // cannot change where the next instruction starts.
    const layoutt layout = measure(at, mode);
    if (!layout.valid) {
        std::strcpy(text, "???");
        if (textEnd) *textEnd = at + 1;
        // Bytes that form no instruction are stepped over singly, so a caller walking through code
        // still moves on.
        return at + 1;
    }
    // The text pass reads a zero-padded copy, so no table can make it read past the instruction's 15 bytes.
    std::uint8_t code[32] = {};
    std::memcpy(code, at, static_cast<std::size_t>(layout.length));

    // Zeroed, so there is no REX prefix, no ModR/M use and no ready-made operand text at the
    // start.
    statet s{};
    s.code = code;
    s.pos = code;
    // Computed from the caller's copy, not from the local one: a copy at 5000 hex of code at 1000
    // has the offset 4000, and 5000 - 4000 is 1000 again.
    s.address = reinterpret_cast<std::uintptr_t>(at) - static_cast<std::uintptr_t>(copyOffset);
    s.next = s.address + static_cast<std::uintptr_t>(layout.length);
    s.mode = mode;
    // 64-bit code also starts at 32; run widens it once it has seen REX.W and the opcode.
    s.operandSize = mode == disasmMode16 ? 16 : 32;
    if (layout.operandPrefix) s.operandSize = s.operandSize == 16 ? 32 : 16;
    s.addressSize = mode == disasmMode16 ? 16 : mode == disasmMode32 ? 32 : 64;
    if (layout.addressPrefix) s.addressSize = s.addressSize == 32 ? 16 : 32;
    if (mode == disasmMode64 && layout.addressPrefix) s.addressSize = 32;
    s.segment = "";
    s.text = text;
    run(s, layout);
    *s.out = '\0';
    // Where the text pass stopped, carried back to the caller's bytes. The return value below uses
    // the measured length instead, so the two can be compared.
    if (textEnd) *textEnd = at + (s.pos - code);
    return at + layout.length;
}

}  // namespace disasm

const std::uint8_t* disasm_inst(const std::uint8_t* at, std::intptr_t copyOffset, char* text, int mode)
{
    return disasm::decode(at, copyOffset, text, mode, nullptr);
}
