// disasm_tables.cpp -- the decoder's instruction tables: mnemonics and descriptor words by opcode.
//
// An entry is {mnemonic, descriptor[, form]}. The descriptor names up to three operand kinds (disasm_local.h), the
// suffix rule, the prefix class and the group table that supplies the mnemonic by the ModR/M reg field. A group
// entry's descriptor is or-ed into the opcode's, so a group opcode names the operands all members share and a member
// adds the rest. A null mnemonic reads "???" and still shows the descriptor's operands.
#include "crash/disasm_local.h"

namespace disasm {

using namespace kind;

namespace {
// Fills an opcode or group slot that has no instruction here. The zero descriptor means no
// operands, no suffix rule, no prefix class and no group, so it differs from other null-mnemonic
// entries such as 80 or 0F, whose descriptors say where to go on. The tables are positional: each
// undefined slot needs its own placeholder, because leaving one out moves every later entry down
// by one opcode.
constexpr entryt unknown{nullptr, 0};
// Descriptor of the 0F byte, which is no instruction by itself but makes the next byte an index
// into twoByte. It is filed as a prefix class, so its entry needs neither a mnemonic nor operands.
constexpr std::uint32_t escape = prefixClass(prefixEscape);
// Shared by F0, F2 and F3. Unlike the segment, operand-size and address-size prefixes, whose
// entries have a null mnemonic, these three carry a printable word ("lock", "repne", "rep") next
// to their class, so the class alone does not tell them apart; the mnemonic does.
constexpr std::uint32_t repeat = prefixClass(prefixRepeat);
}  // namespace

// --- One-byte opcodes ---
constexpr entryt oneByte[256] = {
    /* 00 */ {"add", ops(Eb, Gb)}, {"add", ops(Ev, Gv)}, {"add", ops(Gb, Eb)}, {"add", ops(Gv, Ev)},
    /* 04 */ {"add", ops(al, Ib)}, {"add", ops(acc, Iz)}, {"push", ops(es)}, {"pop", ops(es)},
    /* 08 */ {"or", ops(Eb, Gb)}, {"or", ops(Ev, Gv)}, {"or", ops(Gb, Eb)}, {"or", ops(Gv, Ev)},
    /* 0C */ {"or", ops(al, Ib)}, {"or", ops(acc, Iz)}, {"push", ops(cs)}, {nullptr, escape},
    /* 10 */ {"adc", ops(Eb, Gb)}, {"adc", ops(Ev, Gv)}, {"adc", ops(Gb, Eb)}, {"adc", ops(Gv, Ev)},
    /* 14 */ {"adc", ops(al, Ib)}, {"adc", ops(acc, Iz)}, {"push", ops(ss)}, {"pop", ops(ss)},
    /* 18 */ {"sbb", ops(Eb, Gb)}, {"sbb", ops(Ev, Gv)}, {"sbb", ops(Gb, Eb)}, {"sbb", ops(Gv, Ev)},
    /* 1C */ {"sbb", ops(al, Ib)}, {"sbb", ops(acc, Iz)}, {"push", ops(ds)}, {"pop", ops(ds)},
    /* 20 */ {"and", ops(Eb, Gb)}, {"and", ops(Ev, Gv)}, {"and", ops(Gb, Eb)}, {"and", ops(Gv, Ev)},
    /* 24 */ {"and", ops(al, Ib)}, {"and", ops(acc, Iz)}, {nullptr, prefixClass(4)}, {"daa", 0},
    /* 28 */ {"sub", ops(Eb, Gb)}, {"sub", ops(Ev, Gv)}, {"sub", ops(Gb, Eb)}, {"sub", ops(Gv, Ev)},
    /* 2C */ {"sub", ops(al, Ib)}, {"sub", ops(acc, Iz)}, {nullptr, prefixClass(1)}, {"das", 0},
    /* 30 */ {"xor", ops(Eb, Gb)}, {"xor", ops(Ev, Gv)}, {"xor", ops(Gb, Eb)}, {"xor", ops(Gv, Ev)},
    /* 34 */ {"xor", ops(al, Ib)}, {"xor", ops(acc, Iz)}, {nullptr, prefixClass(3)}, {"aaa", 0},
    /* 38 */ {"cmp", ops(Eb, Gb)}, {"cmp", ops(Ev, Gv)}, {"cmp", ops(Gb, Eb)}, {"cmp", ops(Gv, Ev)},
    /* 3C */ {"cmp", ops(al, Ib)}, {"cmp", ops(acc, Iz)}, {nullptr, prefixClass(2)}, {"aas", 0},
    /* 40 */ {"inc", ops(Zv)}, {"inc", ops(Zv)}, {"inc", ops(Zv)}, {"inc", ops(Zv)},
    /* 44 */ {"inc", ops(Zv)}, {"inc", ops(Zv)}, {"inc", ops(Zv)}, {"inc", ops(Zv)},
    /* 48 */ {"dec", ops(Zv)}, {"dec", ops(Zv)}, {"dec", ops(Zv)}, {"dec", ops(Zv)},
    /* 4C */ {"dec", ops(Zv)}, {"dec", ops(Zv)}, {"dec", ops(Zv)}, {"dec", ops(Zv)},
    /* 50 */ {"push", ops(Zv)}, {"push", ops(Zv)}, {"push", ops(Zv)}, {"push", ops(Zv)},
    /* 54 */ {"push", ops(Zv)}, {"push", ops(Zv)}, {"push", ops(Zv)}, {"push", ops(Zv)},
    /* 58 */ {"pop", ops(Zv)}, {"pop", ops(Zv)}, {"pop", ops(Zv)}, {"pop", ops(Zv)},
    /* 5C */ {"pop", ops(Zv)}, {"pop", ops(Zv)}, {"pop", ops(Zv)}, {"pop", ops(Zv)},
    /* 60 */ {"pushad", dropLast}, {"popad", dropLast}, {"bound", ops(Gv, Ma), formt::memory}, {"arpl", ops(Ew, Gv)},
    /* 64 */ {nullptr, prefixClass(5)}, {nullptr, prefixClass(6)},
             {nullptr, prefixClass(prefixOperandSize)}, {nullptr, prefixClass(prefixAddressSize)},
    /* 68 */ {"push", ops(Iz)}, {"imul", ops(Gv, Ev, Iz)}, {"push", ops(Ibs)}, {"imul", ops(Gv, Ev, Ibs)},
    /* 6C */ {"insb", ops(Yb, dx)}, {"insd", ops(Yv, dx) | lastToW}, {"outsb", ops(dx, Xb)},
             {"outsd", ops(dx, Xv) | lastToW},
    /* 70 */ {"jo", ops(Jb)}, {"jno", ops(Jb)}, {"jc", ops(Jb)}, {"jnc", ops(Jb)},
    /* 74 */ {"jz", ops(Jb)}, {"jnz", ops(Jb)}, {"jbe", ops(Jb)}, {"ja", ops(Jb)},
    /* 78 */ {"js", ops(Jb)}, {"jns", ops(Jb)}, {"jp", ops(Jb)}, {"jnp", ops(Jb)},
    /* 7C */ {"jl", ops(Jb)}, {"jge", ops(Jb)}, {"jle", ops(Jb)}, {"jg", ops(Jb)},
    /* 80 */ {nullptr, ops(Eb, Ib) | group(1)}, {nullptr, ops(Ev, Iz) | group(1)},
             {nullptr, ops(Eb, Ib) | group(1)}, {nullptr, ops(Ev, Ibs) | group(1)},
    /* 84 */ {"test", ops(Eb, Gb)}, {"test", ops(Ev, Gv)}, {"xchg", ops(Eb, Gb)}, {"xchg", ops(Ev, Gv)},
    /* 88 */ {"mov", ops(Eb, Gb)}, {"mov", ops(Ev, Gv)}, {"mov", ops(Gb, Eb)}, {"mov", ops(Gv, Ev)},
    /* 8C */ {"mov", ops(Ew, Sw)}, {"lea", ops(Gv, Mv), formt::memory}, {"mov", ops(Sw, Ew)}, {"pop", ops(Ev)},
    /* 90 */ {"nop", 0}, {"xchg", ops(acc, Zv)}, {"xchg", ops(acc, Zv)}, {"xchg", ops(acc, Zv)},
    /* 94 */ {"xchg", ops(acc, Zv)}, {"xchg", ops(acc, Zv)}, {"xchg", ops(acc, Zv)}, {"xchg", ops(acc, Zv)},
    // 98 widens the accumulator: its mnemonic follows the operand size in the decoder (cbw, cwde, cdqe).
    /* 98 */ {"cwde", 0}, {"cdq", lastTwoToWd}, {"call", ops(farPtr)}, {"wait", 0},
    /* 9C */ {"pushfd", dropLast}, {"popfd", dropLast}, {"sahf", 0}, {"lahf", 0},
    /* A0 */ {"mov", ops(al, Ob)}, {"mov", ops(acc, Ov)}, {"mov", ops(Ob, al)}, {"mov", ops(Ov, acc)},
    /* A4 */ {"movsb", ops(Yb, Xb)}, {"movsd", ops(Yv, Xv) | lastToW}, {"cmpsb", ops(Xb, Yb)},
             {"cmpsd", ops(Xv, Yv) | lastToW},
    /* A8 */ {"test", ops(al, Ib)}, {"test", ops(acc, Iz)}, {"stosb", ops(Yb, al)}, {"stosd", ops(Yv, acc) | lastToW},
    /* AC */ {"lodsb", ops(al, Xb)}, {"lodsd", ops(acc, Xv) | lastToW}, {"scasb", ops(al, Yb)},
             {"scasd", ops(acc, Yv) | lastToW},
    /* B0 */ {"mov", ops(Zb, Ib)}, {"mov", ops(Zb, Ib)}, {"mov", ops(Zb, Ib)}, {"mov", ops(Zb, Ib)},
    /* B4 */ {"mov", ops(Zb, Ib)}, {"mov", ops(Zb, Ib)}, {"mov", ops(Zb, Ib)}, {"mov", ops(Zb, Ib)},
    /* B8 */ {"mov", ops(Zv, Iz)}, {"mov", ops(Zv, Iz)}, {"mov", ops(Zv, Iz)}, {"mov", ops(Zv, Iz)},
    /* BC */ {"mov", ops(Zv, Iz)}, {"mov", ops(Zv, Iz)}, {"mov", ops(Zv, Iz)}, {"mov", ops(Zv, Iz)},
    /* C0 */ {nullptr, ops(Eb, Ib) | group(2)}, {nullptr, ops(Ev, Ib) | group(2)}, {"ret", ops(Iw)}, {"ret", 0},
    /* C4 */ {"les", ops(Gv, Mp), formt::memory}, {"lds", ops(Gv, Mp), formt::memory},
             {nullptr, ops(Eb, Ib) | group(24)}, {nullptr, ops(Ev, Iz) | group(24)},
    /* C8 */ {"enter", ops(Iw, Ib)}, {"leave", 0}, {"retf", ops(Iw)}, {"retf", 0},
    /* CC */ {"int", ops(three)}, {"int", ops(Ib)}, {"into", 0}, {"iret", 0},
    /* D0 */ {nullptr, ops(Eb, one) | group(2)}, {nullptr, ops(Ev, one) | group(2)},
             {nullptr, ops(Eb, cl) | group(2)}, {nullptr, ops(Ev, cl) | group(2)},
    /* D4 */ {"aam", ops(Ib)}, {"aad", ops(Ib)}, unknown, {"xlat", 0},
    // D8-DF: memory forms of the x87 instructions; the register forms have their own table below.
    /* D8 */ {nullptr, ops(M) | group(13)}, {nullptr, ops(M) | group(14)}, {nullptr, ops(M) | group(15)},
             {nullptr, ops(M) | group(16)},
    /* DC */ {nullptr, ops(M) | group(17)}, {nullptr, ops(M) | group(18)}, {nullptr, ops(M) | group(19)},
             {nullptr, ops(M) | group(20)},
    /* E0 */ {"loopne", ops(Jb)}, {"loope", ops(Jb)}, {"loop", ops(Jb)}, {"jecxz", ops(Jb)},
    /* E4 */ {"in", ops(al, Ib)}, {"in", ops(acc, Ib)}, {"out", ops(Ib, al)}, {"out", ops(Ib, acc)},
    /* E8 */ {"call", ops(Jz)}, {"jmp", ops(Jz)}, {"jmp", ops(farPtr)}, {"jmp", ops(Jb)},
    /* EC */ {"in", ops(al, dx)}, {"in", ops(acc, dx)}, {"out", ops(dx, al)}, {"out", ops(dx, acc)},
    /* F0 */ {"lock", repeat}, unknown, {"repne", repeat}, {"rep", repeat},
    /* F4 */ {"hlt", 0}, {"cmc", 0}, {nullptr, ops(Eb) | group(3)}, {nullptr, ops(Ev) | group(3)},
    /* F8 */ {"clc", 0}, {"stc", 0}, {"cli", 0}, {"sti", 0},
    /* FC */ {"cld", 0}, {"std", 0}, {nullptr, ops(Eb) | group(4)}, {nullptr, ops(Ev) | group(5)},
};

// --- Two-byte opcodes, after 0F ---
namespace {
// Builds the common MMX shape: register operand first, register or memory operand second. Use it
// only where the operands run in that order. Entries that differ are written out in full: 0F 7F is
// movq with the two swapped because it stores, 0F 70 adds an immediate, 0F 6E and 0F 7E take a
// doubleword operand, and 0F E7 is a store to memory only.
constexpr entryt mmx(const char* mnemonic) { return {mnemonic, ops(Pq, Qq)}; }
}  // namespace

// Indexed by the byte that follows 0F. Some entries name a group but no operands (0F 01, 0F AE, 0F
// C7), because their members do not share any: in group 7, sgdt takes M while smsw takes Ew, so
// each member brings its own. 0F 0F has only a mark, since its mnemonic depends on a suffix byte
// that comes after the ModR/M operand; threeDNow lists those bytes. The near jumps at 80-8F repeat
// the conditions of 70-7F in the same order, with Jz in place of Jb.
constexpr entryt twoByte[256] = {
    /* 00 */ {nullptr, ops(Ew) | group(6)}, {nullptr, group(7)}, {"lar", ops(Gv, Ew)}, {"lsl", ops(Gv, Ew)},
    /* 04 */ unknown, unknown, {"clts", 0}, unknown,
    /* 08 */ {"invd", 0}, {"wbinvd", 0}, unknown, {"ud2", 0},
    /* 0C */ unknown, {nullptr, ops(M) | group(21)}, {"femms", 0}, {nullptr, threeDNowMark},
    /* 10 */ unknown, unknown, unknown, unknown, unknown, unknown, unknown, unknown,
    /* 18 */ {nullptr, ops(M) | group(23)}, unknown, unknown, unknown, unknown, unknown, unknown, unknown,
    /* 20 */ {"mov", ops(Rd, cr)}, {"mov", ops(Rd, dr)}, {"mov", ops(cr, Rd)}, {"mov", ops(dr, Rd)},
    /* 24 */ unknown, unknown, unknown, unknown,
    /* 28 */ unknown, unknown, unknown, unknown, unknown, unknown, unknown, unknown,
    /* 30 */ {"wrmsr", 0}, {"rdtsc", 0}, {"rdmsr", 0}, {"rdpmc", 0}, unknown, unknown, unknown, unknown,
    /* 38 */ unknown, unknown, unknown, unknown, unknown, unknown, unknown, unknown,
    /* 40 */ {"cmovo", ops(Gv, Ev)}, {"cmovno", ops(Gv, Ev)}, {"cmovc", ops(Gv, Ev)}, {"cmovnc", ops(Gv, Ev)},
    /* 44 */ {"cmovz", ops(Gv, Ev)}, {"cmovnz", ops(Gv, Ev)}, {"cmovbe", ops(Gv, Ev)}, {"cmova", ops(Gv, Ev)},
    /* 48 */ {"cmovs", ops(Gv, Ev)}, {"cmovns", ops(Gv, Ev)}, {"cmovp", ops(Gv, Ev)}, {"cmovnp", ops(Gv, Ev)},
    /* 4C */ {"cmovl", ops(Gv, Ev)}, {"cmovge", ops(Gv, Ev)}, {"cmovle", ops(Gv, Ev)}, {"cmovg", ops(Gv, Ev)},
    /* 50 */ unknown, unknown, unknown, unknown, unknown, unknown, unknown, unknown,
    /* 58 */ unknown, unknown, unknown, unknown, unknown, unknown, unknown, unknown,
    // 0F 63 packs with signed saturation, 0F 67 with unsigned.
    /* 60 */ mmx("punpcklbw"), mmx("punpcklwd"), mmx("punpckldq"), mmx("packsswb"),
    /* 64 */ mmx("pcmpgtb"), mmx("pcmpgtw"), mmx("pcmpgtd"), mmx("packuswb"),
    /* 68 */ mmx("punpckhbw"), mmx("punpckhwd"), mmx("punpckhdq"), mmx("packssdw"),
    /* 6C */ unknown, unknown, {"movd", ops(Pq, Ed)}, mmx("movq"),
    /* 70 */ {"pshufw", ops(Pq, Qq, Ib)}, {nullptr, ops(Nq, Ishift) | group(10)},
             {nullptr, ops(Nq, Ishift) | group(11)}, {nullptr, ops(Nq, Ishift) | group(12)},
    /* 74 */ mmx("pcmpeqb"), mmx("pcmpeqw"), mmx("pcmpeqd"), {"emms", 0},
    /* 78 */ unknown, unknown, unknown, unknown, unknown, unknown, {"movd", ops(Ed, Pq)}, {"movq", ops(Qq, Pq)},
    /* 80 */ {"jo", ops(Jz)}, {"jno", ops(Jz)}, {"jc", ops(Jz)}, {"jnc", ops(Jz)},
    /* 84 */ {"jz", ops(Jz)}, {"jnz", ops(Jz)}, {"jbe", ops(Jz)}, {"ja", ops(Jz)},
    /* 88 */ {"js", ops(Jz)}, {"jns", ops(Jz)}, {"jp", ops(Jz)}, {"jnp", ops(Jz)},
    /* 8C */ {"jl", ops(Jz)}, {"jge", ops(Jz)}, {"jle", ops(Jz)}, {"jg", ops(Jz)},
    /* 90 */ {"seto", ops(Eb)}, {"setno", ops(Eb)}, {"setc", ops(Eb)}, {"setnc", ops(Eb)},
    /* 94 */ {"setz", ops(Eb)}, {"setnz", ops(Eb)}, {"setbe", ops(Eb)}, {"seta", ops(Eb)},
    /* 98 */ {"sets", ops(Eb)}, {"setns", ops(Eb)}, {"setp", ops(Eb)}, {"setnp", ops(Eb)},
    /* 9C */ {"setl", ops(Eb)}, {"setge", ops(Eb)}, {"setle", ops(Eb)}, {"setg", ops(Eb)},
    /* A0 */ {"push", ops(fs)}, {"pop", ops(fs)}, {"cpuid", 0}, {"bt", ops(Ev, Gv)},
    /* A4 */ {"shld", ops(Ev, Gv, Ib)}, {"shld", ops(Ev, Gv, cl)}, unknown, unknown,
    /* A8 */ {"push", ops(gs)}, {"pop", ops(gs)}, {"rsm", 0}, {"bts", ops(Ev, Gv)},
    /* AC */ {"shrd", ops(Ev, Gv, Ib)}, {"shrd", ops(Ev, Gv, cl)}, {nullptr, group(22)}, {"imul", ops(Gv, Ev)},
    /* B0 */ {"cmpxchg", ops(Eb, Gb)}, {"cmpxchg", ops(Ev, Gv)}, {"lss", ops(Gv, Mp), formt::memory},
             {"btr", ops(Ev, Gv)},
    /* B4 */ {"lfs", ops(Gv, Mp), formt::memory}, {"lgs", ops(Gv, Mp), formt::memory}, {"movzx", ops(Gv, Eb)},
             {"movzx", ops(Gv, Ew)},
    /* B8 */ unknown, {"invalid", 0}, {nullptr, ops(Ev, Ib) | group(8)}, {"btc", ops(Ev, Gv)},
    /* BC */ {"bsf", ops(Gv, Ev)}, {"bsr", ops(Gv, Ev)}, {"movsx", ops(Gv, Eb)}, {"movsx", ops(Gv, Ew)},
    /* C0 */ {"xadd", ops(Eb, Gb)}, {"xadd", ops(Ev, Gv)}, unknown, unknown,
    /* C4 */ unknown, unknown, unknown, {nullptr, group(9)},
    /* C8 */ {"bswap", ops(Zv)}, {"bswap", ops(Zv)}, {"bswap", ops(Zv)}, {"bswap", ops(Zv)},
    /* CC */ {"bswap", ops(Zv)}, {"bswap", ops(Zv)}, {"bswap", ops(Zv)}, {"bswap", ops(Zv)},
    /* D0 */ unknown, mmx("psrlw"), mmx("psrld"), mmx("psrlq"), unknown, mmx("pmullw"), unknown, unknown,
    /* D8 */ mmx("psubusb"), mmx("psubusw"), mmx("pminub"), mmx("pand"),
    /* DC */ mmx("paddusb"), mmx("paddusw"), mmx("pmaxub"), mmx("pandn"),
    /* E0 */ mmx("pavgb"), mmx("psraw"), mmx("psrad"), mmx("pavgw"),
    /* E4 */ mmx("pmulhuw"), mmx("pmulhw"), unknown, {"movntq", ops(Qq, Pq), formt::memory},
    /* E8 */ mmx("psubsb"), mmx("psubsw"), mmx("pminsw"), mmx("por"),
    /* EC */ mmx("paddsb"), mmx("paddsw"), mmx("pmaxsw"), mmx("pxor"),
    /* F0 */ unknown, mmx("psllw"), mmx("pslld"), mmx("psllq"), unknown, mmx("pmaddwd"), mmx("psadbw"), unknown,
    /* F8 */ mmx("psubb"), mmx("psubw"), mmx("psubd"), unknown, mmx("paddb"), mmx("paddw"), mmx("paddd"), unknown,
};

// --- Group tables, by the ModR/M reg field ---
namespace {
// A member that exists only with a memory operand, that is, with a ModR/M byte below C0. Pass a
// descriptor only when the opcode's entry names no operand: 0F 01 names none, so sgdt adds ops(M),
// while 0F 18 already has ops(M), so the prefetch hints add nothing.
constexpr entryt mem(const char* mnemonic, std::uint32_t descriptor = 0) { return {mnemonic, descriptor, formt::memory}; }
// A member that exists only in the register form, with a ModR/M byte of C0 or above. It takes no
// descriptor because its users need none: the shifts at 0F 71-73 get Nq and Ishift from the
// opcode's entry, and the fences have no operands at all.
constexpr entryt reg(const char* mnemonic) { return {mnemonic, 0, formt::registers}; }
// A member of groups 13 to 20, the x87 memory instructions. It sets no form, as ModR/M bytes from
// C0 up are looked up in x87Registers instead, and it adds no operand, as the entries for D8-DF
// all supply ops(M).
constexpr entryt x87(const char* mnemonic) { return {mnemonic, 0}; }
// A member without a form restriction. The descriptor is for operands the siblings lack. F7
// supplies ops(Ev) for its whole group, and test adds ops(0, Ibz), giving Ev plus an immediate,
// while not and neg keep Ev alone. The leading 0 matters: descriptors are or-ed, so a kind put in
// a slot the opcode already fills would mix its bits with the other and name a wrong operand.
constexpr entryt g(const char* mnemonic, std::uint32_t descriptor = 0) { return {mnemonic, descriptor}; }
}  // namespace

// The row is the number given to group() in an opcode entry, the column is bits 3 to 5 of the
// ModR/M byte. For 83 EC 08, entry 83 gives Ev, Ibs and group 1; EC is 11 101 100 in binary, so
// column 5 selects sub, and the result is sub esp,8. Numbering starts at 1, hence the extra row
// and the empty row 0. Rows must stay in step with the numbers in oneByte and twoByte. Opcodes may
// share a row when only their operands differ, as C0, C1 and D0-D3 do.
constexpr entryt groups[groupCount + 1][8] = {
    /* 0 */ {},
    /* 1: 80-83 */ {g("add"), g("or"), g("adc"), g("sbb"), g("and"), g("sub"), g("xor"), g("cmp")},
    /* 2: C0, C1, D0-D3 */ {g("rol"), g("ror"), g("rcl"), g("rcr"), g("shl"), g("shr"), unknown, g("sar")},
    /* 3: F6, F7 */
    {g("test", ops(0, Ibz)), unknown, g("not"), g("neg"), g("mul"), g("imul"), g("div"), g("idiv")},
    /* 4: FE */ {g("inc"), g("dec"), unknown, unknown, unknown, unknown, unknown, unknown},
    // /3 and /5 are the far call and jump through a pointer in memory.
    /* 5: FF */ {g("inc"), g("dec"), g("call"), mem("call"), g("jmp"), mem("jmp"), g("push"), unknown},
    /* 6: 0F 00 */ {g("sldt"), g("str"), g("lldt"), g("ltr"), g("verr"), g("verw"), unknown, unknown},
    // The register forms of 0F 01 /0-/3 and /7 are other instructions (xgetbv, rdtscp, swapgs, ...).
    /* 7: 0F 01 */
    {mem("sgdt", ops(M)), mem("sidt", ops(M)), mem("lgdt", ops(M)), mem("lidt", ops(M)), g("smsw", ops(Ew)), unknown,
     g("lmsw", ops(Ew)), mem("invlpg", ops(M))},
    /* 8: 0F BA */ {unknown, unknown, unknown, unknown, g("bt"), g("bts"), g("btr"), g("btc")},
    /* 9: 0F C7 */ {unknown, mem("cmpxchg8b", ops(M)), unknown, unknown, unknown, unknown, unknown, unknown},
    // The MMX shifts by an immediate take a register operand only.
    /* 10: 0F 71 */ {unknown, unknown, reg("psrlw"), unknown, reg("psraw"), unknown, reg("psllw"), unknown},
    /* 11: 0F 72 */ {unknown, unknown, reg("psrld"), unknown, reg("psrad"), unknown, reg("pslld"), unknown},
    /* 12: 0F 73 */ {unknown, unknown, reg("psrlq"), unknown, unknown, unknown, reg("psllq"), unknown},
    /* 13: D8 */ {x87("fadd"), x87("fmul"), x87("fcom"), x87("fcomp"), x87("fsub"), x87("fsubr"), x87("fdiv"), x87("fdivr")},
    /* 14: D9 */ {x87("fld"), unknown, x87("fst"), x87("fstp"), x87("fldenv"), x87("fldcw"), x87("fstenv"), x87("fstcw")},
    /* 15: DA */
    {x87("fiadd"), x87("fimul"), x87("ficom"), x87("ficomp"), x87("fisub"), x87("fisubr"), x87("fidiv"), x87("fidivr")},
    /* 16: DB */ {x87("fild"), unknown, x87("fist"), x87("fistp"), unknown, x87("fld"), unknown, x87("fstp")},
    /* 17: DC */ {x87("fadd"), x87("fmul"), x87("fcom"), x87("fcomp"), x87("fsub"), x87("fsubr"), x87("fdiv"), x87("fdivr")},
    /* 18: DD */ {x87("fld"), unknown, x87("fst"), x87("fstp"), x87("frstor"), unknown, x87("fsave"), x87("fstsw")},
    /* 19: DE */
    {x87("fiadd"), x87("fimul"), x87("ficom"), x87("ficomp"), x87("fisub"), x87("fisubr"), x87("fidiv"), x87("fidivr")},
    /* 20: DF */ {x87("fild"), unknown, x87("fist"), x87("fistp"), x87("fbld"), x87("fild"), x87("fbstp"), x87("fistp")},
    // The register forms of the prefetch hints are reserved no-ops, outside the tables.
    /* 21: 0F 0D */ {mem("prefetch"), mem("prefetchw"), unknown, unknown, unknown, unknown, unknown, unknown},
    // The memory forms of 0F AE /5-/7 are xrstor, xsaveopt and clflush, outside the tables.
    /* 22: 0F AE */ {unknown, unknown, unknown, unknown, unknown, reg("lfence"), reg("mfence"), reg("sfence")},
    /* 23: 0F 18 */
    {mem("prefetchnta"), mem("prefetcht0"), mem("prefetcht1"), mem("prefetcht2"), unknown, unknown, unknown, unknown},
    // C6 and C7 move an immediate only with reg field 0; /7 are the transactional xabort and xbegin.
    /* 24: C6, C7 */ {g("mov"), unknown, unknown, unknown, unknown, unknown, unknown, unknown},
};

// --- 3DNow!: 0F 0F, ModR/M operand, then the suffix byte that names the operation ---
constexpr threeDNowt threeDNow[20] = {
    {0x0D, "pi2fd", ops(Pq, Qq)},    {0x1D, "pf2id", ops(Pq, Qq)},    {0x90, "pfcmpge", ops(Pq, Qq)},
    {0x94, "pfmin", ops(Pq, Qq)},    {0x96, "pfrcp", ops(Pq, Qq)},    {0x97, "pfrsqrt", ops(Pq, Qq)},
    {0x9A, "pfsub", ops(Pq, Qq)},    {0x9E, "pfadd", ops(Pq, Qq)},    {0xA0, "pfcmpgt", ops(Pq, Qq)},
    {0xA4, "pfmax", ops(Pq, Qq)},    {0xA6, "pfrcpit1", ops(Pq, Qq)}, {0xA7, "pfrsqit1", ops(Pq, Qq)},
    {0xAA, "pfsubr", ops(Pq, Qq)},   {0xAE, "pfacc", ops(Pq, Qq)},    {0xB0, "pfcmpeq", ops(Pq, Qq)},
    {0xB4, "pfmul", ops(Pq, Qq)},    {0xB6, "pfrcpit2", ops(Pq, Qq)}, {0xB7, "pmulhrw", ops(Pq, Qq)},
    {0xBF, "pavgusb", ops(Pq, Qq)},  {0, nullptr, 0},
};

// --- x87 register forms (ModR/M 0xC0 and above), by (opcode - 0xD8) * 8 + reg field ---
namespace {
// Two operands with st(0) as the destination. The %d stands for the register number in the low
// three bits of the ModR/M byte: D8 C1 reads fadd st(0),st(1).
constexpr x87Formt st0i(const char* mnemonic) { return {mnemonic, "st(0),st(%d)", {}}; }
// The reverse order, with st(i) as the destination, as the DC and DE arithmetic needs: DC C1 reads
// fadd st(1),st(0). Mixing it up with st0i would still give a plausible line, but with the result
// in the wrong register.
constexpr x87Formt sti0(const char* mnemonic) { return {mnemonic, "st(%d),st(0)", {}}; }
// A single stack register, for instructions where st(0) is implied or not involved: DD D9 reads
// fstp st(1).
constexpr x87Formt sti(const char* mnemonic) { return {mnemonic, "st(%d)", {}}; }
// A slot without an instruction in any of its eight encodings. The texts are empty strings rather
// than left out, so a text can be read for every low three-bit value and found empty, just like
// the gaps in partly filled slots such as the one for fnop.
constexpr x87Formt undefined{nullptr, nullptr, {"", "", "", "", "", "", "", ""}};
}  // namespace

// Two kinds of slot. One with a mnemonic covers eight encodings that differ only in the stack
// register. One with a null mnemonic lists eight separate instructions by the low three bits of
// the ModR/M byte: D9 E8 gives slot 1 * 8 + 5 = 13 and text 0, fld1; D9 FF gives slot 15 and text
// 7, fcos. In the DC and DE rows the subtract and divide pairs stand the other way round from the
// memory groups: DC /4 is fsub with memory but fsubr with registers. This is how the x87 encodes
// them, so do not align the two tables.
constexpr x87Formt x87Registers[64] = {
    // D8
    st0i("fadd"), st0i("fmul"), st0i("fcom"), st0i("fcomp"), st0i("fsub"), st0i("fsubr"), st0i("fdiv"), st0i("fdivr"),
    // D9
    st0i("fld"), st0i("fxch"),
    {nullptr, nullptr, {"fnop", "", "", "", "", "", "", ""}},
    undefined,
    {nullptr, nullptr, {"fchs", "fabs", "", "", "ftst", "fxam", "", ""}},
    {nullptr, nullptr, {"fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz", ""}},
    {nullptr, nullptr, {"f2xm1", "fyl2x", "fptan", "fpatan", "fxtract", "fprem1", "fdecstp", "fincstp"}},
    {nullptr, nullptr, {"fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos"}},
    // DA
    // DA C8+i moves if equal, DA D0+i if below or equal.
    st0i("fcmovb"), st0i("fcmove"), st0i("fcmovbe"), st0i("fcmovu"), undefined,
    {nullptr, nullptr, {"", "fucompp", "", "", "", "", "", ""}},
    undefined, undefined,
    // DB
    st0i("fcmovnb"), st0i("fcmovne"), st0i("fcmovnbe"), st0i("fcmovnu"),
    {nullptr, nullptr, {"", "", "fclex", "finit", "", "", "", ""}},
    st0i("fucomi"), st0i("fcomi"), undefined,
    // DC
    sti0("fadd"), sti0("fmul"), undefined, undefined, sti0("fsubr"), sti0("fsub"), sti0("fdivr"), sti0("fdiv"),
    // DD
    sti("ffree"), undefined, sti("fst"), sti("fstp"), sti("fucom"), sti0("fucomp"), undefined, undefined,
    // DE
    sti0("faddp"), sti0("fmulp"), undefined,
    {nullptr, nullptr, {"", "fcompp", "", "", "", "", "", ""}},
    sti0("fsubrp"), sti0("fsubp"), sti0("fdivrp"), sti0("fdivp"),
    // DF
    undefined, undefined, undefined, undefined,
    {nullptr, nullptr, {"fstsw\tax", "", "", "", "", "", "", ""}},
    st0i("fucomip"), st0i("fcomip"), undefined,
};

// --- Register names ---
constexpr const char* const regs8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
// Byte registers for an instruction with a REX prefix. Any REX prefix, even one with no extension
// bits set, turns codes 4 to 7 from ah, ch, dh, bh into spl, bpl, sil, dil, so regs8 cannot simply
// be extended to sixteen names.
constexpr const char* const regs8Rex[16] = {"al",  "cl",  "dl",   "bl",   "spl",  "bpl",  "sil",  "dil",
                                            "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};
// Here and in the two wider lists, entries 0 to 7 are in encoding order, not alphabetical: bx is 3
// and sp is 4.
constexpr const char* const regs16[16] = {"ax",  "cx",  "dx",   "bx",   "sp",   "bp",   "si",   "di",
                                          "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"};
// Entries 8 to 15 are reached only when a REX bit is added as the fourth bit of the register
// number: a field of 4 is esp without it and 8 + 4 = 12, r12d, with it.
constexpr const char* const regs32[16] = {"eax", "ecx", "edx",  "ebx",  "esp",  "ebp",  "esi",  "edi",
                                          "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
// The same numbering as regs32, so one register number picks matching names at either width: 12 is
// r12d there and r12 here.
constexpr const char* const regs64[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                          "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
// Reg field values 6 and 7 name no segment register.
constexpr const char* const segmentRegs[8] = {"es", "cs", "ss", "ds", "fs", "gs", "sr6", "sr7"};

// Position checks. An initializer with too few entries still compiles: the later entries slide
// down and the end is filled with empty ones. If one entry were dropped from oneByte, slot FF
// would no longer hold group 5. Entries swapped between the two probed slots go unnoticed, so
// check such edits against the opcode comments.
static_assert(oneByte[0x0F].descriptor == prefixClass(prefixEscape) && oneByte[0xFF].descriptor == (ops(Ev) | group(5)));
// FF is undefined in this table and would look the same after a slip, so the check uses FE, paddd.
// With one entry missing, the placeholder from FF would land there and its null mnemonic would
// stop the build.
static_assert(twoByte[0x0F].descriptor == threeDNowMark && twoByte[0xFE].mnemonic != nullptr);
// Group 23 has a fourth member, prefetcht2, whereas group 24 has only its first; if a row above
// were lost, group 24 would move into row 23 and the check would fail. Slot 63 is 7 * 8 + 7, DF
// with reg field 7, which must be undefined.
static_assert(groups[23][3].mnemonic != nullptr && x87Registers[63].texts[0][0] == '\0');

}  // namespace disasm
