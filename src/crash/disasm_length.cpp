// disasm_length.cpp -- the layout pass: where an x86 instruction's parts lie and where it ends.
//
// This pass knows every opcode map of the architecture (one-byte, 0F, 0F 38, 0F 3A, VEX, EVEX, XOP and 3DNow!),
// but only the shape of each instruction: prefixes, opcode bytes, ModR/M, SIB, displacement and immediate. That is
// enough to step over instructions the text tables do not know.
#include "crash/disasm_local.h"

namespace disasm {
namespace {

// One character per opcode, sixteen to a row:
//   .  nothing follows the opcode          m  ModR/M
//   b  8-bit immediate or displacement     B  ModR/M and an 8-bit immediate
//   w  16-bit immediate                    z  immediate of the operand size (2 or 4 bytes)
//   Z  ModR/M and an operand-size immediate
//   v  immediate of the full operand size (2, 4 or 8 bytes: mov reg, imm)
//   j  near branch displacement (2 or 4 bytes; 4 in 64-bit code)
//   f  far pointer (4 or 6 bytes)           o  direct address of the address size (2, 4 or 8 bytes)
//   e  16-bit and 8-bit immediates (enter)  g  ModR/M, immediate only for test (F6, F7 /0 and /1)
//   p  prefix                               x  0F escape          3  0F 38 / 0F 3A escape
//   !  undefined (the opcode alone)
constexpr char oneByteShape[] =
    "mmmmbz..mmmmbz.x"   // 00
    "mmmmbz..mmmmbz.."   // 10
    "mmmmbzp.mmmmbzp."   // 20
    "mmmmbzp.mmmmbzp."   // 30
    "................"   // 40: inc, dec; REX prefixes in 64-bit code
    "................"   // 50
    "..mmppppzZbB...."   // 60
    "bbbbbbbbbbbbbbbb"   // 70
    "BZBBmmmmmmmmmmmm"   // 80
    "..........f....."   // 90
    "oooo....bz......"   // A0
    "bbbbbbbbvvvvvvvv"   // B0
    "BBw.mmBZe.w..b.."   // C0
    "mmmmbb..mmmmmmmm"   // D0
    "bbbbbbbbjjfb...."   // E0
    "p.pp..gg......mm";  // F0

constexpr char twoByteShape[] =
    "mmmm!.....!.!m.B"   // 00: 0F 0F is 3DNow!, its suffix byte counted as an immediate
    "mmmmmmmmmmmmmmmm"   // 10
    "mmmm!!!!mmmmmmmm"   // 20
    "........3!3!!!!!"   // 30
    "mmmmmmmmmmmmmmmm"   // 40
    "mmmmmmmmmmmmmmmm"   // 50
    "mmmmmmmmmmmmmmmm"   // 60
    "BBBBmmm.mm!!mmmm"   // 70
    "jjjjjjjjjjjjjjjj"   // 80
    "mmmmmmmmmmmmmmmm"   // 90
    "...mBmmm...mBmmm"   // A0: A6, A7 are VIA's PadLock operations
    "mmmmmmmmmmBmmmmm"   // B0
    "mmBmBBBm........"   // C0
    "mmmmmmmmmmmmmmmm"   // D0
    "mmmmmmmmmmmmmmmm"   // E0
    "mmmmmmmmmmmmmmmm";  // F0

static_assert(sizeof(oneByteShape) == 257 && sizeof(twoByteShape) == 257);
static_assert(oneByteShape[0x0F] == 'x' && oneByteShape[0xA8] == 'b' && oneByteShape[0xE8] == 'j' &&
              oneByteShape[0xF7] == 'g');
static_assert(twoByteShape[0x0D] == 'm' && twoByteShape[0x38] == '3' && twoByteShape[0xBA] == 'B' &&
              twoByteShape[0xC8] == '.');

constexpr bool isLegacyPrefix(std::uint8_t b)
{
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 || b == 0x66 || b == 0x67 ||
           b == 0xF0 || b == 0xF2 || b == 0xF3;
}

constexpr int maxLength = 15;

// Bytes of ModR/M, SIB and displacement starting at the ModR/M byte m (sib: the byte after it).
int modrmLength(std::uint8_t m, std::uint8_t sib, int addressSize)
{
    const int mod = m >> 6, rm = m & 7;
    if (mod == 3) return 1;
    if (addressSize == 16) {
        if (mod == 0) return rm == 6 ? 3 : 1;
        return mod == 1 ? 2 : 3;
    }
    int n = 1;
    if (rm == 4) {
        ++n;
        if (mod == 0 && (sib & 7) == 5) n += 4;
    }
    if (mod == 0 && rm == 5) n += 4;
    if (mod == 1) n += 1;
    if (mod == 2) n += 4;
    return n;
}

}  // namespace

layoutt measure(const std::uint8_t* at, int mode)
{
    layoutt l{};
    l.modrmAt = -1;
    const auto byte = [&](int i) -> std::uint8_t { return i < maxLength ? at[i] : 0; };
    const auto invalid = [&] {
        layoutt bad{};
        bad.length = 1;
        bad.modrmAt = -1;
        bad.immediateAt = 1;
        return bad;
    };

    int i = 0;
    for (;; ++i) {
        if (i >= maxLength) return invalid();
        const std::uint8_t b = at[i];
        if (isLegacyPrefix(b)) {
            if (b == 0x66) l.operandPrefix = true;
            if (b == 0x67) l.addressPrefix = true;
            if (b == 0xF2 || b == 0xF3) l.repeat = b;
            l.rex = 0;   // a REX prefix counts only right before the opcode
        } else if (mode == disasmMode64 && (b & 0xF0) == 0x40) {
            l.rex = b;
        } else {
            break;
        }
    }

    int operandSize = mode == disasmMode16 ? 16 : 32;
    if (l.operandPrefix) operandSize = operandSize == 16 ? 32 : 16;
    if (mode == disasmMode64 && (l.rex & 8)) operandSize = 64;
    int addressSize = mode == disasmMode16 ? 16 : mode == disasmMode32 ? 32 : 64;
    if (l.addressPrefix) addressSize = addressSize == 32 ? 16 : 32;
    if (mode == disasmMode64 && l.addressPrefix) addressSize = 32;

    const std::uint8_t first = at[i];
    char shape = oneByteShape[first];
    l.map = 0;
    l.opcode = first;
    l.opcodeAt = i;
    bool hasModrm = false;
    char immediate = '.';

    // Moves past an escape of `bytes` bytes (the opcode byte follows) into an opcode map.
    const auto escapeTo = [&](int map, int bytes, bool vex) {
        l.vex = vex;
        l.map = map;
        i += bytes;
        l.opcode = byte(i);
        l.opcodeAt = i;
    };

    // VEX (C4, C5), EVEX (62) and XOP (8F) outside 64-bit code only where the byte after them has mod = 3, which
    // as les, lds and bound would be a register operand they cannot take.
    const bool wide = mode == disasmMode64 || (byte(i + 1) & 0xC0) == 0xC0;
    if ((first == 0xC4 || first == 0xC5) && wide) {
        const int map = first == 0xC4 ? byte(i + 1) & 0x1F : 1;
        escapeTo(map, first == 0xC4 ? 3 : 2, true);
        hasModrm = !(map == 1 && l.opcode == 0x77);
        if (map == 3 || (map == 1 && twoByteShape[l.opcode] == 'B')) immediate = 'b';
        // The mask branches of the Knights Corner coprocessor carry a 32-bit displacement and no ModR/M.
        if (map == 1 && (l.opcode == 0x84 || l.opcode == 0x85)) hasModrm = false, immediate = '4';
    } else if (first == 0x62 && wide) {
        const int map = byte(i + 1) & 7;
        escapeTo(map, 4, true);
        hasModrm = true;
        if (map == 3 || (map == 1 && twoByteShape[l.opcode] == 'B')) immediate = 'b';
    } else if (first == 0x8F && (byte(i + 1) & 0x1F) >= 8) {
        const int map = byte(i + 1) & 0x1F;
        escapeTo(map, 3, true);
        hasModrm = true;
        if (map == 8) immediate = 'b';
        if (map == 10) immediate = '4';
    } else if (shape == 'x') {
        const std::uint8_t second = byte(i + 1);
        shape = twoByteShape[second];
        if (shape == '3') {
            escapeTo(second == 0x38 ? 2 : 3, 2, false);
            hasModrm = true;
            if (l.map == 3) immediate = 'b';
        } else {
            escapeTo(1, 1, false);
            hasModrm = shape == 'm' || shape == 'B';
            immediate = shape == 'B' ? 'b' : shape;
            // extrq and insertq (66 / F2 0F 78) carry two 8-bit immediates.
            if (second == 0x78 && (l.operandPrefix || l.repeat == 0xF2)) immediate = 'w';
        }
    } else {
        hasModrm = shape == 'm' || shape == 'B' || shape == 'Z' || shape == 'g';
        immediate = shape == 'B' ? 'b' : shape == 'Z' ? 'z' : shape;
        if (shape == 'g') immediate = (byte(i + 1) & 0x38) > 0x08 ? '.' : first == 0xF6 ? 'b' : 'z';
    }
    ++i;   // past the opcode byte

    if (hasModrm) {
        l.modrmAt = i;
        // Moves to and from control and debug registers read the ModR/M byte as a register form whatever its mod.
        const bool registersOnly = !l.vex && l.map == 1 && l.opcode >= 0x20 && l.opcode <= 0x23;
        i += registersOnly ? 1 : modrmLength(byte(i), byte(i + 1), addressSize);
    }
    l.immediateAt = i;
    switch (immediate) {
    case 'b': i += 1; break;
    case 'w': i += 2; break;
    case 'e': i += 3; break;
    case '4': i += 4; break;
    case 'z': i += operandSize == 16 ? 2 : 4; break;
    case 'v': i += operandSize == 16 ? 2 : operandSize == 64 ? 8 : 4; break;
    case 'j': i += mode == disasmMode64 || operandSize != 16 ? 4 : 2; break;
    case 'f': i += operandSize == 16 ? 4 : 6; break;
    case 'o': i += addressSize / 8; break;
    default: break;
    }
    if (i > maxLength) return invalid();
    l.length = i;
    l.valid = true;
    return l;
}

}  // namespace disasm
