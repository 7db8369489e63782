// disasm_decode.h -- the table-driven x86 decoder behind the crash report's disassembly: one instruction, one line.
//
// The text is Intel syntax in lower case: the mnemonic padded with blanks to 9 characters and one more blank, then
// the operands separated by commas ("mov      ebp,esp", "add      esp,fffffff8"). Immediates and addresses are
// hexadecimal without a prefix. Instructions the tables do not know (SSE and later extensions) read "???", but are
// still measured whole, so the next line starts at the next instruction.
#pragma once

#include <cstddef>
#include <cstdint>

// The operand and address size an instruction starts with: the mode argument of disasm_inst.
inline constexpr int disasmMode16 = 0;   // 16-bit code
inline constexpr int disasmMode32 = 1;   // 32-bit code
inline constexpr int disasmMode64 = 2;   // 64-bit code: REX prefixes, 64-bit registers, RIP-relative operands

// The register table a ModR/M operand's register form is named from (the regs argument of disasm_modrm).
inline constexpr int disasmRegs8 = 0;         // al, cl, dl, bl, ah ... (spl ... r15b with a REX prefix)
inline constexpr int disasmRegsOperand = 1;   // of the operand size: ax / eax / rax ...
inline constexpr int disasmRegsMmx = 2;       // mm0 ... mm7

// Room disasm_inst needs for one instruction's text, terminator included.
inline constexpr std::size_t disasmTextSize = 160;

// Decodes the instruction at `at` into text (disasmTextSize bytes), zero-terminated, and returns the position after
// it. copyOffset is the position of the code copy minus the real address of its first byte: at - copyOffset is the
// real address, from which branch targets and RIP-relative operands are computed. Reads at most 15 bytes past at
// (a caller decoding the end of a buffer leaves 16 zero bytes after it). A routine starting exactly at a near branch
// target is shown by name (GetRoutineByAddr).
const std::uint8_t* disasm_inst(const std::uint8_t* at, std::intptr_t copyOffset, char* text, int mode);

// What a ModR/M operand needs to know in 64-bit code; all zero elsewhere.
struct disasmModrmExtt {
    std::uint8_t rex;                // the REX prefix's W, R, X, B bits (bits 3-0), 0 without one
    bool longMode;                   // 64-bit code: mod 0, rm 5 is relative to the next instruction
    std::uintptr_t nextInstruction;  // real address of the next instruction, for those relative operands
};

// Appends the ModR/M operand at *at to out and returns the new end of the text (no terminator written); *at moves
// past the ModR/M byte, SIB byte and displacement. operandSize and addressSize are 16, 32 or 64 (bits).
char* disasm_modrm(const std::uint8_t** at, int regs, char* out, int operandSize, int addressSize,
                   const disasmModrmExtt& ext = {});

// Copies text to dest and returns the end of the copy (no terminator written).
char* strtack(char* dest, const char* text);
