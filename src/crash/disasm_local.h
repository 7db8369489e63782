// disasm_local.h -- the decoder's tables and its two passes, shared by its files and its tests.
//
// An instruction is decoded twice over the same bytes. The layout pass (disasm_length.cpp) knows the whole x86
// opcode space, SSE, VEX and EVEX included, and finds where the instruction ends. The text pass (disasm_decode.cpp)
// knows the instructions of the tables below and writes their text; everything else reads "???". The layout pass
// decides the length, so an unknown instruction never throws the following lines out of step.
#pragma once

#include <cstdint>

#include "crash/disasm_decode.h"

namespace disasm {

// --- Operand kinds: the 6-bit fields of a descriptor ---
namespace kind {
inline constexpr int none = 0;
inline constexpr int al = 1, cl = 2, dx = 3;
inline constexpr int acc = 4;   // eax / ax / rax by the operand size
inline constexpr int cs = 5, ds = 6, ss = 7, es = 8, fs = 9, gs = 10;
inline constexpr int one = 11, three = 12;   // shift by one; int 3
inline constexpr int farPtr = 13;            // selector:offset immediate of a far call or jump
inline constexpr int cr = 14, dr = 15;       // control or debug register of the reg field
inline constexpr int Eb = 16;                // ModR/M operand, 8-bit register names
inline constexpr int M = 17;                 // ModR/M memory operand (32-bit register names in a register form)
inline constexpr int Ev = 18;                // ModR/M operand, register of the operand size
inline constexpr int Ed = 19;                // ModR/M operand, 32-bit register (64-bit with REX.W)
inline constexpr int Mv = 20;                // ModR/M memory operand of lea
inline constexpr int Ew = 22;                // ModR/M operand, 16-bit register names
inline constexpr int Gb = 23;                // 8-bit register of the reg field
inline constexpr int Gv = 24;                // register of the operand size from the reg field
inline constexpr int Ib = 26;                // 8-bit immediate, "%02x"
inline constexpr int Ishift = 27;            // 8-bit immediate after the ModR/M byte, "%d" (MMX shift counts)
inline constexpr int Iz = 28;                // immediate of the operand size
inline constexpr int Iw = 29;                // 16-bit immediate
inline constexpr int Jb = 30;                // 8-bit relative branch target
inline constexpr int Jz = 31;                // relative branch target of the operand size
inline constexpr int Ma = 32;                // ModR/M memory operand of bound
inline constexpr int Mp = 33;                // ModR/M memory operand holding a far pointer
inline constexpr int Ob = 35;                // direct 8-bit memory address
inline constexpr int Ov = 39;                // direct memory address of the operand size
inline constexpr int Pq = 40;                // MMX register of the reg field
inline constexpr int Nq = 42;                // MMX register of the rm field
inline constexpr int Qq = 43;                // ModR/M operand, MMX register names
inline constexpr int Rd = 45;                // 32-bit register of the rm field (64-bit in 64-bit code)
inline constexpr int Sw = 46;                // segment register of the reg field
inline constexpr int Xb = 47, Xv = 48;       // string source: [esi]
inline constexpr int Yb = 49, Yv = 50;       // string destination: [edi]
inline constexpr int Ibz = 60;               // Iz when bit 0 of the opcode is set, else Ib (test in group 3)
inline constexpr int Ibs = 61;               // 8-bit immediate sign-extended to the operand size
inline constexpr int Zb = 62;                // 8-bit register numbered by the opcode's low 3 bits
inline constexpr int Zv = 63;                // register of the operand size numbered by the opcode's low 3 bits
}  // namespace kind

// --- Descriptor words ---
// bits 0-5, 6-11, 12-17: operand kinds 1 to 3; 18-19: suffix rule; 20-25: prefix class; 26-31: group table.
constexpr std::uint32_t ops(int a, int b = 0, int c = 0)
{
    return static_cast<std::uint32_t>(a | b << 6 | c << 12);
}
// How the mnemonic changes with a 16-bit operand size (and, in 64-bit code, with a 64-bit one).
inline constexpr std::uint32_t dropLast = 1u << 18;       // pushad -> pusha (pushfq in 64-bit code)
inline constexpr std::uint32_t lastToW = 2u << 18;        // movsd -> movsw (movsq)
inline constexpr std::uint32_t lastTwoToWd = 3u << 18;    // cdq -> cwd (cqo)
constexpr std::uint32_t prefixClass(int c) { return static_cast<std::uint32_t>(c) << 20; }
constexpr std::uint32_t group(int g) { return static_cast<std::uint32_t>(g) << 26; }

inline constexpr int prefixNone = 0;
inline constexpr int prefixSegmentFirst = 1;   // 1-6: cs, ds, ss, es, fs, gs override
inline constexpr int prefixSegmentLast = 6;
inline constexpr int prefixOperandSize = 7;
inline constexpr int prefixAddressSize = 8;
inline constexpr int prefixEscape = 9;         // 0x0F: the two-byte table follows
inline constexpr int prefixRepeat = 10;        // lock, repne, rep: written as a word before the instruction

inline constexpr std::uint32_t threeDNowMark = 0xFFFFFF00;   // the two-byte entry of 0F 0F

constexpr int operand(std::uint32_t d, int i) { return static_cast<int>(d >> (6 * i) & 63); }
constexpr int suffixRule(std::uint32_t d) { return static_cast<int>(d >> 18 & 3); }
constexpr int prefixOf(std::uint32_t d) { return static_cast<int>(d >> 20 & 63); }
constexpr int groupOf(std::uint32_t d) { return static_cast<int>(d >> 26 & 63); }

// Which ModR/M forms an entry stands for; the other form is another instruction, outside the tables.
enum class formt : std::uint8_t { any, memory, registers };

struct entryt {
    const char* mnemonic;       // nullptr: "???"
    std::uint32_t descriptor;
    formt form = formt::any;
};

struct threeDNowt {
    std::uint8_t suffix;   // the byte after the operands; 0 ends the table
    const char* mnemonic;
    std::uint32_t descriptor;
};

// One x87 register form: a mnemonic with an operand pattern taking the register number, or (mnemonic null) eight
// complete texts chosen by the rm field, an empty text meaning undefined.
struct x87Formt {
    const char* mnemonic;
    const char* pattern;
    const char* texts[8];
};

inline constexpr int groupCount = 24;   // 1-23, and 24 for C6/C7 whose only member is mov

extern const entryt oneByte[256];
extern const entryt twoByte[256];
extern const entryt groups[groupCount + 1][8];   // [0] unused
extern const threeDNowt threeDNow[20];
extern const x87Formt x87Registers[64];          // by (opcode - 0xD8) * 8 + reg field

extern const char* const regs8[8];
extern const char* const regs8Rex[16];
extern const char* const regs16[16];
extern const char* const regs32[16];
extern const char* const regs64[16];
extern const char* const segmentRegs[8];

// --- The layout pass ---
struct layoutt {
    int length;              // bytes of the whole instruction, prefixes included; 1 for an instruction over 15 bytes
    bool valid;              // false: longer than 15 bytes, or a prefix run with no instruction
    bool vex;                // VEX, EVEX or XOP encoded
    int map;                 // 0 one-byte, 1 0F, 2 0F 38, 3 0F 3A (VEX/EVEX/XOP: their own map number)
    std::uint8_t opcode;     // the opcode byte within its map
    int opcodeAt;            // offset of that byte
    int modrmAt;             // offset of the ModR/M byte, -1 without one
    int immediateAt;         // offset of the first immediate byte (length when there is none)
    std::uint8_t rex;        // REX prefix in force (0x40-0x4F), 0 without
    bool operandPrefix;      // 66 seen
    bool addressPrefix;      // 67 seen
    std::uint8_t repeat;     // the last F2 or F3 seen, 0 without
};

layoutt measure(const std::uint8_t* at, int mode);

// disasm_inst with the text pass's own end as well: textEnd is where its reading stopped, which equals
// at + layout.length for every instruction the tables know.
const std::uint8_t* decode(const std::uint8_t* at, std::intptr_t copyOffset, char* text, int mode,
                           const std::uint8_t** textEnd);

}  // namespace disasm
