// disasm_decode_test.cpp -- the crash report's x86 decoder: texts and lengths, by table of cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crash/disasm_decode.h"
#include "crash/disasm_local.h"
#include "crash/symbols.h"
#include "symtab.h"

namespace {

// Runs hand-assembled instructions through the decoder and checks three results: the text, the
// length it returns and the place where its text pass stopped. Most tests give expectCases a table
// of bytes and texts, and it calls decodeAt for each row; tests of branch targets and routine
// names call decodeAt themselves with a chosen address. A symbol table installed with InitDBGFrom
// stays in force between decodes, so the fixture clears it after each test.
struct decodedt {
    std::string text;
    int length;
    int textLength;   // where the text pass stopped reading
};

// Decodes one instruction placed at the real address `address`, with the zero slack the crash handler leaves.
decodedt decodeAt(const std::vector<std::uint8_t>& code, int mode, std::uintptr_t address = 0x1000)
{
    std::vector<std::uint8_t> buffer(code);
    // The 16 added bytes are zero and outnumber the 15 bytes an instruction can have, so a decode
    // that runs past the given code still reads inside the buffer.
    buffer.resize(code.size() + 16);
    char text[disasmTextSize];
    const std::uint8_t* textEnd = nullptr;
    // This is the distance from the pretended address to the copy: with the buffer at 0x5000 and
    // address 0x1000 it is 0x4000. The decoder can then turn a position in the copy back into a
    // real address, and branch targets do not depend on where the vector was allocated.
    const auto copyOffset = reinterpret_cast<std::intptr_t>(buffer.data()) - static_cast<std::intptr_t>(address);
    const std::uint8_t* end = disasm::decode(buffer.data(), copyOffset, text, mode, &textEnd);
    return {text, static_cast<int>(end - buffer.data()), static_cast<int>(textEnd - buffer.data())};
}

// There is no field for the expected length because it is the size of code. A row with a spare
// trailing byte would therefore fail on its length even when its text is right.
struct caset {
    std::vector<std::uint8_t> code;
    const char* text;
};

// Every case is one whole instruction: its text, and a length that takes all of its bytes.
void expectCases(const std::vector<caset>& cases, int mode)
{
    for (const caset& c : cases) {
        const decodedt d = decodeAt(c.code, mode);
        // The bytes appear in failure messages in decimal, so 0x8B reads as 139.
        std::string bytes;
        for (std::uint8_t b : c.code) bytes += " " + std::to_string(b);
        EXPECT_EQ(d.text, c.text) << "bytes" << bytes;
        EXPECT_EQ(d.length, static_cast<int>(c.code.size())) << "bytes" << bytes;
        // Where the text names every operand, the text pass read exactly the bytes the layout pass measured.
        if (d.text.find("???") == std::string::npos && d.text != "invalid") {
            EXPECT_EQ(d.textLength, d.length) << "the text pass and the layout pass disagree on" << bytes;
        }
    }
}

class DisasmDecode : public ::testing::Test {
protected:
    // Without this, routine names from one test would replace the plain addresses that later tests
    // expect in their branch texts.
    void TearDown() override { InitDBGFrom(nullptr, 0, 0); }
};

TEST_F(DisasmDecode, ReportExamples)
{
    // Two rows show rules used throughout. In 83 C4 F8 the one-byte immediate is sign-extended to
    // the operand size, so F8 prints as fffffff8. In 0F 0F C1 9E the operation comes last: C1
    // selects mm0 and mm1, and only the final 9E says pfadd.
    expectCases({
                    {{0x55}, "push      ebp"},
                    {{0x8B, 0xEC}, "mov       ebp,esp"},
                    {{0x66, 0x89, 0x08}, "mov       [eax],cx"},
                    {{0x83, 0xC4, 0xF8}, "add       esp,fffffff8"},
                    {{0xD9, 0xE8}, "fld1"},
                    {{0xDB, 0xE3}, "finit"},
                    {{0xD9, 0xC9}, "fxch\tst(0),st(1)"},
                    {{0x0F, 0x0F, 0xC1, 0x9E}, "pfadd     mm0,mm1"},
                    {{0xF3, 0xA5}, "rep movsd dword ptr [edi],dword ptr [esi]"},
                    {{0x0F, 0x10, 0xC1}, "???"},
                },
                disasmMode32);
}

TEST_F(DisasmDecode, ConsecutiveInstructionsOfOneBuffer)
{
    // The elements after the three given bytes are zero-initialised. They stand in for the slack
    // that decodeAt adds, since this test calls disasm_inst directly.
    const std::uint8_t code[3 + 16] = {0x55, 0x8B, 0xEC};
    char text[disasmTextSize];
    // The return value is the start of the following instruction, so it can be passed straight
    // back in: 55 takes one byte and 8B EC two, which puts the second result at code + 3.
    const std::uint8_t* next = disasm_inst(code, 0, text, disasmMode32);
    EXPECT_STREQ(text, "push      ebp");
    next = disasm_inst(next, 0, text, disasmMode32);
    EXPECT_STREQ(text, "mov       ebp,esp");
    EXPECT_EQ(next, code + 3);
}

TEST_F(DisasmDecode, CallToTheStartOfAKnownRoutineShowsItsName)
{
    symtab::tablet table{crashBuildNumber, 0x401000, {}, {{0x401000, 0x100}}};
    // The leading number is the routine's size and not its address. Routines follow one another
    // from the start of the range: List::List takes 0x40 bytes from 0x401000, so main begins at
    // 0x401040, and its 0xC0 bytes fill the rest of the 0x100-byte range.
    table.symbols.push_back({0x40, {symtab::namet::kindt::constructor, "List", ""}});
    table.symbols.push_back({0xC0, {symtab::namet::kindt::plain, "", "main"}});
    const std::vector<std::uint8_t> bytes = symtab::encodeTable(table);
    InitDBGFrom(bytes.data(), bytes.size(), 0);
    // The call's next instruction is at 0x400FF5; 0x0B further is List::List, 0x4B further main.
    EXPECT_EQ(decodeAt({0xE8, 0x0B, 0x00, 0x00, 0x00}, disasmMode32, 0x400FF0).text, "call      List::List");
    // The jump is also five bytes long, so its target is 0x400FF5 + 0x4B = 0x401040, exactly where
    // main starts.
    EXPECT_EQ(decodeAt({0xE9, 0x4B, 0x00, 0x00, 0x00}, disasmMode32, 0x400FF0).text, "jmp       main");
    // Inside a routine, or an 8-bit branch, or a 16-bit one: the address.
    EXPECT_EQ(decodeAt({0xE8, 0x0C, 0x00, 0x00, 0x00}, disasmMode32, 0x400FF0).text, "call      401001");
    // The target is 0x400FF2 + 0x0E = 0x401000, the very start of List::List, yet the address is
    // printed because the branch has an 8-bit displacement.
    EXPECT_EQ(decodeAt({0xEB, 0x0E}, disasmMode32, 0x400FF0).text, "jmp       401000");
    // With a load bias the table's addresses move with the program.
    InitDBGFrom(bytes.data(), bytes.size(), 0x10000);
    // The bias moves List::List to 0x411000, and the call at 0x410FF0 reaches it as 0x410FF5 +
    // 0x0B. The encoded table is the same as before; only the third argument changed.
    EXPECT_EQ(decodeAt({0xE8, 0x0B, 0x00, 0x00, 0x00}, disasmMode32, 0x410FF0).text, "call      List::List");
}

TEST_F(DisasmDecode, ALongNameAfterManyPrefixWordsIsCutToTheText)
{
    // The name has to be longer than the space left in the text buffer, or nothing would be cut.
    const std::string longName(300, 'n');
    symtab::tablet table{crashBuildNumber, 0x2000, {{0x10, {symtab::namet::kindt::plain, "", longName}}},
                         {{0x2000, 0x10}}};
    const std::vector<std::uint8_t> bytes = symtab::encodeTable(table);
    InitDBGFrom(bytes.data(), bytes.size(), 0);
    // Ten repne words before the call.
    const std::vector<std::uint8_t> code = {0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2,
                                            0xF2, 0xF2, 0xE8, 0xF1, 0x0F, 0x00, 0x00};
    const decodedt d = decodeAt(code, disasmMode32, 0x1000);   // next instruction at 0x100F, + 0xFF1 = 0x2000
    // Ten prefixes and a five-byte call make exactly 15 bytes, the most an instruction may have,
    // so the decoder still accepts it.
    EXPECT_EQ(d.length, 15);
    std::string words;
    for (int i = 0; i < 10; ++i) words += "repne ";
    words += "call ";
    // After prefix words the mnemonic is followed by a single space instead of being padded to its
    // column. The words take 10 * 6 + 5 = 65 characters, and the name gets what remains after one
    // byte is kept for the terminator.
    EXPECT_EQ(d.text, words + std::string(disasmTextSize - 1 - words.size(), 'n'));
}

TEST_F(DisasmDecode, RelativeTargetsCountFromTheNextInstruction)
{
    // Displacements are signed: FE is -2, and the next instruction is at 0x1002, so the jump goes
    // to itself at 0x1000. In the same way FB in the loop below is -5, and 0x2002 - 5 = 0x1ffd.
    EXPECT_EQ(decodeAt({0xEB, 0xFE}, disasmMode32, 0x1000).text, "jmp       1000");
    EXPECT_EQ(decodeAt({0x74, 0x10}, disasmMode32, 0x1000).text, "jz        1012");
    // The two-byte opcode and four displacement bytes make six bytes, so the target is 0x2006 +
    // 0x100 = 0x2106.
    EXPECT_EQ(decodeAt({0x0F, 0x84, 0x00, 0x01, 0x00, 0x00}, disasmMode32, 0x2000).text, "jz        2106");
    EXPECT_EQ(decodeAt({0xE2, 0xFB}, disasmMode32, 0x2000).text, "loop      1ffd");
    // 16-bit operand size: two displacement bytes, and the target keeps its low 16 bits.
    EXPECT_EQ(decodeAt({0x66, 0xE8, 0x10, 0x00}, disasmMode32, 0x1000).text, "call      1014");
    // The next instruction is at 0x12348 and the sum is 0x1234A, of which only 234a is kept.
    EXPECT_EQ(decodeAt({0x66, 0xEB, 0x02}, disasmMode32, 0x12345).text, "jmp       234a");
    // 32-bit code wraps at 4 GiB.
    EXPECT_EQ(decodeAt({0xE9, 0x00, 0x00, 0x00, 0x00}, disasmMode32, 0xFFFFFFFB).text, "jmp       0");
}

// These opcodes share one byte among several operations, and bits 3 to 5 of the ModR/M byte choose
// between them. In 80 C1 that byte is 11 000 001: field 0 is add, on register 1, cl. In 81 E9 it
// is 11 101 001: field 5 is sub, on ecx.
TEST_F(DisasmDecode, GroupTables)
{
    expectCases({
                    {{0x80, 0xC1, 0x05}, "add       cl,05"},
                    {{0x81, 0xE9, 0x00, 0x01, 0x00, 0x00}, "sub       ecx,00000100"},
                    {{0x83, 0x3D, 0x10, 0x20, 0x30, 0x40, 0xFF}, "cmp       [040302010h],ffffffff"},
                    {{0xC1, 0xE0, 0x04}, "shl       eax,04"},
                    {{0xD1, 0xF8}, "sar       eax,1"},
                    {{0xD3, 0xE8}, "shr       eax,cl"},
                    {{0xD0, 0xF0}, "???       al,1"},
                    {{0xF6, 0xC1, 0x80}, "test      cl,80"},
                    {{0xF7, 0xC1, 0x00, 0x00, 0x01, 0x00}, "test      ecx,00010000"},
                    {{0xF7, 0xD8}, "neg       eax"},
                    {{0xF7, 0x7D, 0xF8}, "idiv      [ebp-8]"},
                    {{0xFE, 0xC0}, "inc       al"},
                    {{0xFE, 0x08}, "dec       [eax]"},
                    {{0xFF, 0x15, 0x00, 0x10, 0x40, 0x00}, "call      [000401000h]"},
                    {{0xFF, 0x24, 0x85, 0x00, 0x10, 0x40, 0x00}, "jmp       [eax*4+00401000]"},
                    {{0xFF, 0x74, 0x24, 0x04}, "push      [esp+4]"},
                    {{0xFF, 0x1B}, "call      [ebx]"},
                    {{0xFF, 0xD8}, "???"},   // a far call takes its pointer from memory only
                    {{0x0F, 0x00, 0xC8}, "str       ax"},
                    {{0x0F, 0x01, 0x10}, "lgdt      [eax]"},
                    {{0x0F, 0x01, 0xE0}, "smsw      ax"},
                    {{0x0F, 0x01, 0xD0}, "???"},   // xgetbv, not lgdt
                    {{0x0F, 0xBA, 0xE0, 0x05}, "bt        eax,05"},
                    {{0x0F, 0xC7, 0x0E}, "cmpxchg8b [esi]"},
                    {{0x0F, 0x71, 0xD1, 0x04}, "psrlw     mm1,4"},
                    {{0x0F, 0x72, 0xE2, 0x02}, "psrad     mm2,2"},
                    {{0x0F, 0x73, 0xF3, 0x3F}, "psllq     mm3,63"},
                    {{0x0F, 0x0D, 0x08}, "prefetchw [eax]"},
                    {{0x0F, 0xAE, 0xF0}, "mfence"},
                    {{0x0F, 0xAE, 0x78, 0x10}, "???"},   // clflush, not sfence
                    {{0x0F, 0x18, 0x01}, "prefetchnta [ecx]"},
                    {{0xC6, 0x00, 0x7F}, "mov       [eax],7f"},
                    {{0xC7, 0xF8, 0x00, 0x00, 0x00, 0x00}, "???       eax,00000000"},   // xbegin
                },
                disasmMode32);
}

// A second byte of C0 or above selects registers and a lower one selects memory, so D8 45 08 reads
// [ebp+8] while D8 C1 works on the stack. The register forms separate mnemonic and operands with a
// tab, where other instructions are padded with spaces.
TEST_F(DisasmDecode, X87MemoryAndRegisterForms)
{
    expectCases({
                    {{0xD8, 0x45, 0x08}, "fadd      [ebp+8]"},
                    {{0xD9, 0x5D, 0xFC}, "fstp      [ebp-4]"},
                    {{0xD9, 0x7D, 0xFE}, "fstcw     [ebp-2]"},
                    {{0xD9, 0x08}, "???       [eax]"},
                    {{0xDA, 0x0B}, "fimul     [ebx]"},
                    {{0xDB, 0x2D, 0x00, 0x10, 0x00, 0x00}, "fld       [000001000h]"},
                    {{0xDC, 0x0E}, "fmul      [esi]"},
                    {{0xDD, 0x3C, 0x24}, "fstsw     [esp]"},
                    {{0xDE, 0x04, 0x24}, "fiadd     [esp]"},
                    {{0xDF, 0x7D, 0xF0}, "fistp     [ebp-16]"},
                    {{0xD8, 0xC1}, "fadd\tst(0),st(1)"},
                    {{0xDC, 0xC1}, "fadd\tst(1),st(0)"},
                    {{0xDC, 0xE9}, "fsub\tst(1),st(0)"},
                    {{0xDD, 0xD9}, "fstp\tst(1)"},
                    {{0xDD, 0xEA}, "fucomp\tst(2),st(0)"},
                    {{0xDE, 0xF9}, "fdivp\tst(1),st(0)"},
                    {{0xDE, 0xD9}, "fcompp"},
                    {{0xDF, 0xE0}, "fstsw\tax"},
                    {{0xDF, 0xE9}, "fucomip\tst(0),st(1)"},
                    {{0xDB, 0xE2}, "fclex"},
                    {{0xDB, 0xF3}, "fcomi\tst(0),st(3)"},
                    {{0xDA, 0xC9}, "fcmove\tst(0),st(1)"},
                    {{0xDA, 0xD1}, "fcmovbe\tst(0),st(1)"},
                    {{0xDA, 0xE9}, "fucompp"},
                    {{0xD9, 0xD0}, "fnop"},
                    {{0xD9, 0xEE}, "fldz"},
                    {{0xD9, 0xFE}, "fsin"},
                    {{0xD9, 0xD1}, "db\td9,d1"},
                    {{0xDF, 0xC0}, "db\tdf,c0"},
                },
                disasmMode32);
}

TEST_F(DisasmDecode, SixteenBitOperandsAndAddresses)
{
    // Prefix 66 changes the operand size and 67 the address size, independently: 66 A1 loads ax
    // but still reads four address bytes, while 67 A1 loads eax and reads two. A 16-bit ModR/M
    // address is not spelled out, yet its displacement has to be measured. In 67 8B 47 08 it is
    // one byte; in 67 8B 06 34 12 it is two, because 06 stands for a bare 16-bit address.
    expectCases({
                    {{0x66, 0xB8, 0x34, 0x12}, "mov       ax,1234"},
                    {{0x66, 0x05, 0x34, 0x12}, "add       ax,1234"},
                    {{0x66, 0x6A, 0xF8}, "push      fff8"},
                    {{0x66, 0x83, 0xC0, 0xFF}, "add       ax,ffff"},
                    {{0x66, 0xA5}, "movsw     word ptr [edi],word ptr [esi]"},
                    {{0x66, 0xAB}, "stosw     word ptr [edi],ax"},
                    {{0x66, 0x6D}, "insw      word ptr [edi],dx"},
                    {{0x66, 0x60}, "pusha"},
                    {{0x66, 0x9D}, "popf"},
                    {{0x66, 0x99}, "cwd"},
                    {{0x66, 0x98}, "cbw"},
                    {{0x98}, "cwde"},
                    {{0x66, 0xEA, 0x34, 0x12, 0x00, 0xF0}, "jmp       f000:1234"},
                    {{0xEA, 0x78, 0x56, 0x34, 0x12, 0x00, 0xF0}, "jmp       f000:12345678"},
                    {{0x66, 0xA1, 0x10, 0x20, 0x30, 0x40}, "mov       ax,word ptr [40302010]"},
                    {{0x67, 0xA1, 0x10, 0x20}, "mov       eax,dword ptr [2010]"},
                    {{0x67, 0x8B, 0x47, 0x08}, "mov       eax,<<16-bit addr>>"},
                    {{0x67, 0x8B, 0x06, 0x34, 0x12}, "mov       eax,<<16-bit addr>>"},
                    {{0x67, 0xAC}, "lodsb     al,byte ptr [si]"},
                    {{0x66, 0x66, 0x05, 0x34, 0x12}, "add       ax,1234"},   // a repeated prefix counts once
                    {{0x26, 0xA5}, "movsd     es:dword ptr [edi],es:dword ptr [esi]"},
                    {{0x64, 0xA1, 0x00, 0x00, 0x00, 0x00}, "mov       eax,dword ptr [00000000]"},
                    {{0x8C, 0xC8}, "mov       ax,cs"},
                    {{0x8C, 0xF0}, "mov       ax,sr6"},
                    {{0xC8, 0x10, 0x00, 0x01}, "enter     0010,01"},
                },
                disasmMode32);
    // In 16-bit code the defaults are swapped, so the same prefixes now select 32 bits: B8 takes a
    // two-byte immediate, and 66 B8 a four-byte one. 67 8B 04 24 shows the mix, with a 32-bit
    // address that uses a SIB byte and a 16-bit destination.
    expectCases({
                    {{0x89, 0x08}, "mov       <<16-bit addr>>,cx"},
                    {{0x8B, 0x46, 0x08}, "mov       ax,<<16-bit addr>>"},
                    {{0x8B, 0x06, 0x34, 0x12}, "mov       ax,<<16-bit addr>>"},
                    {{0x8B, 0xC3}, "mov       ax,bx"},
                    {{0xB8, 0x34, 0x12}, "mov       ax,1234"},
                    {{0x66, 0xB8, 0x78, 0x56, 0x34, 0x12}, "mov       eax,12345678"},
                    {{0xA5}, "movsw     word ptr [di],word ptr [si]"},
                    {{0x67, 0x8B, 0x04, 0x24}, "mov       ax,[esp]"},
                },
                disasmMode16);
    // The displacement FFFD is -3 and the call is three bytes long, so it returns to its own start
    // at 0.
    EXPECT_EQ(decodeAt({0xE8, 0xFD, 0xFF}, disasmMode16, 0).text, "call      0");
}

// Bytes 40 to 4F are REX prefixes here. Their low bits add 8 to register numbers, so 41 57 turns
// register 7 into r15, and bit 3 selects 64-bit operands. Even an empty REX has an effect: 88 F0
// names dh, while 40 88 F0 names sil.
TEST_F(DisasmDecode, SixtyFourBitForms)
{
    // Immediates print at the width of the operand after sign extension, so 48 83 EC 08 shows
    // sixteen digits, and 48 C7 C0 widens four bytes of FF to eight. Only a few forms, such as 48
    // B8, really carry eight immediate bytes. In 43 8B 44 25 00 the "+0" remains because the
    // encoding holds a displacement byte, which a base of r13 requires.
    expectCases({
                    {{0x48, 0x89, 0xE5}, "mov       rbp,rsp"},
                    {{0x55}, "push      rbp"},
                    {{0x41, 0x57}, "push      r15"},
                    {{0x66, 0x50}, "push      ax"},
                    {{0x48, 0x83, 0xEC, 0x08}, "sub       rsp,0000000000000008"},
                    {{0x48, 0xB8, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, "mov       rax,8877665544332211"},
                    {{0x48, 0xC7, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF}, "mov       rax,ffffffffffffffff"},
                    {{0x41, 0xB8, 0x01, 0x00, 0x00, 0x00}, "mov       r8d,00000001"},
                    {{0x48, 0x63, 0xC8}, "movsxd    rcx,eax"},
                    {{0x48, 0x98}, "cdqe"},
                    {{0x48, 0x99}, "cqo"},
                    {{0x99}, "cdq"},
                    {{0x48, 0x8B, 0x04, 0x24}, "mov       rax,[rsp]"},
                    {{0x42, 0x8B, 0x04, 0xA8}, "mov       eax,[rax+r13*4]"},
                    {{0x41, 0x8B, 0x45, 0xF8}, "mov       eax,[r13-8]"},
                    {{0x43, 0x8B, 0x44, 0x25, 0x00}, "mov       eax,[r13+r12+0]"},
                    {{0x67, 0x8B, 0x00}, "mov       eax,[eax]"},
                    {{0x45, 0x31, 0xC0}, "xor       r8d,r8d"},
                    {{0x40, 0x88, 0xF0}, "mov       al,sil"},
                    {{0x88, 0xF0}, "mov       al,dh"},
                    {{0x44, 0x88, 0xC0}, "mov       al,r8b"},
                    {{0x41, 0xFF, 0xD4}, "call      r12"},
                    {{0xF3, 0x48, 0xAB}, "rep stosq qword ptr [rdi],rax"},
                    {{0x48, 0xA5}, "movsq     qword ptr [rdi],qword ptr [rsi]"},
                    {{0x9C}, "pushfq"},
                    {{0x48, 0x0F, 0xC7, 0x0F}, "cmpxchg16b [rdi]"},
                    {{0x48, 0x0F, 0x6E, 0xC0}, "movq      mm0,rax"},
                    {{0x44, 0x0F, 0x20, 0xC0}, "mov       rax,cr8"},
                    {{0x48, 0xCF}, "iretq"},
                    {{0x41, 0x90}, "xchg      eax,r8d"},
                    {{0x49, 0x0F, 0xC8}, "bswap     r8"},
                    {{0xA1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, "mov       eax,dword ptr [8877665544332211]"},
                    {{0x06}, "???"},
                },
                disasmMode64);
    // RIP-relative operands show the address they reach; near branches take 64-bit targets.
    EXPECT_EQ(decodeAt({0x4C, 0x8B, 0x05, 0x10, 0x00, 0x00, 0x00}, disasmMode64, 0x1000).text, "mov       r8,[000001017h]");
    // The instruction is ten bytes long with its immediate, so the next one is at 0x100A, and the
    // displacement of -10 leads back to 0x1000. Counting only up to the displacement would give an
    // address four too low.
    EXPECT_EQ(decodeAt({0xC7, 0x05, 0xF6, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}, disasmMode64, 0x1000).text,
              "mov       [000001000h],00000001");   // the immediate counts in the instruction's end
    EXPECT_EQ(decodeAt({0xE8, 0x00, 0x00, 0x00, 0x00}, disasmMode64, 0x7F0000001000).text, "call      7f0000001005");
    // In 64-bit code the 66 prefix does not shorten the displacement of a near call: one prefix,
    // one opcode and four bytes make six. The same start in 32-bit code is only four bytes long.
    EXPECT_EQ(decodeAt({0x66, 0xE8, 0x00, 0x00, 0x00, 0x00}, disasmMode64, 0x1000).length, 6);
    EXPECT_EQ(decodeAt({0xE3, 0x00}, disasmMode64).text, "jrcxz     1002");
    // The 67 prefix changes the counter from rcx to ecx and with it the mnemonic. It also adds a
    // byte, so the target moves from 1002 to 1003 at decodeAt's default address of 0x1000.
    EXPECT_EQ(decodeAt({0x67, 0xE3, 0x00}, disasmMode64).text, "jecxz     1003");
}

// An instruction without a text still needs its exact length, since the next decode starts where
// this one ends, and a wrong step would turn the following lines into nonsense.
TEST_F(DisasmDecode, InstructionsOutsideTheTablesAreMeasuredWhole)
{
    // Every row has the same length in both modes. Where ModR/M is 05, as in the movdqa row, it
    // means an absolute address in 32-bit code and a RIP-relative one in 64-bit code, with four
    // displacement bytes either way.
    const std::vector<caset> both = {
        {{0x0F, 0x1F, 0x44, 0x00, 0x00}, "???"},                          // nop with an operand
        {{0x66, 0x0F, 0xEF, 0xC0}, "???"},                                // pxor on XMM registers
        {{0x66, 0x0F, 0x6F, 0x05, 0x00, 0x00, 0x00, 0x00}, "???"},        // movdqa
        {{0xF3, 0x0F, 0x6F, 0x00}, "???"},                                // movdqu, not rep movq
        {{0xF3, 0x0F, 0xBC, 0xC0}, "???"},                                // tzcnt, not rep bsf
        {{0xF3, 0x0F, 0x1E, 0xFB}, "???"},                                // endbr32
        {{0x0F, 0x58, 0x44, 0x24, 0x10}, "???"},                          // addps
        {{0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x08}, "???"},                    // palignr: 0F 3A takes an immediate
        {{0x66, 0x0F, 0x38, 0x00, 0x04, 0x24}, "???"},                    // pshufb
        {{0xC5, 0xF9, 0x6F, 0x05, 0x00, 0x00, 0x00, 0x00}, "???"},        // vmovdqa
        {{0xC4, 0xE3, 0x79, 0x0F, 0xC1, 0x08}, "???"},                    // vpalignr
        {{0xC5, 0xF8, 0x77}, "???"},                                      // vzeroupper
        {{0x62, 0xF1, 0x7C, 0x48, 0x28, 0xC1}, "???"},                    // vmovaps zmm
        {{0x8F, 0xE9, 0x78, 0xC2, 0xC1}, "???"},                          // an XOP rotate
        {{0x0F, 0x05}, "???"},                                            // syscall
        {{0x0F, 0xB9, 0xC0}, "invalid"},                                  // ud1 takes a ModR/M byte
    };
    expectCases(both, disasmMode32);
    expectCases(both, disasmMode64);
    // In the first row ModR/M 84 asks for a SIB byte and four displacement bytes, which makes ten
    // bytes with the two prefixes. In the second, 44 asks for a SIB byte and a single displacement
    // byte after the four-byte EVEX prefix.
    expectCases({{{0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, "???"},
                 {{0x62, 0xF1, 0x7C, 0x48, 0x28, 0x44, 0x24, 0x01}, "???"}},
                disasmMode64);
    // Outside 64-bit code, C4, C5 and 62 are les, lds and bound unless a register form follows.
    expectCases({{{0xC5, 0x06}, "lds       eax,[esi]"}, {{0x62, 0x04, 0x24}, "bound     eax,[esp]"}}, disasmMode32);
}

TEST_F(DisasmDecode, NoInstructionIsLongerThanFifteenBytes)
{
    // Fourteen prefixes and the one-byte nop reach the limit exactly; the insertion below makes it
    // 16 bytes.
    std::vector<std::uint8_t> prefixes(14, 0x66);
    prefixes.push_back(0x90);
    const decodedt fits = decodeAt(prefixes, disasmMode32);
    EXPECT_EQ(fits.length, 15);
    EXPECT_EQ(fits.text, "nop");
    prefixes.insert(prefixes.begin(), 0x66);
    const decodedt tooLong = decodeAt(prefixes, disasmMode32);
    // An instruction that is too long counts as one unknown byte, so a caller walking through code
    // still moves forward.
    EXPECT_EQ(tooLong.length, 1);
    EXPECT_EQ(tooLong.text, "???");
    // An immediate that would end past byte 15 makes the instruction too long as well.
    const std::vector<std::uint8_t> longImmediate = {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                                     0x66, 0x81, 0x84, 0x24, 0, 0, 0, 0, 0, 0};
    // Eleven prefixes, the opcode, ModR/M and SIB make 14 bytes; four bytes of displacement and
    // two of immediate bring the total to 20.
    EXPECT_EQ(decodeAt(longImmediate, disasmMode32).length, 1);
}

// Every two-byte sequence, in every mode, with the zero slack after it: the decoder reads no further than the
// instruction it reports, and every line of text stays well inside the buffer.
TEST_F(DisasmDecode, EveryOpcodeDecodesWithinItsOwnBytes)
{
    for (const int mode : {disasmMode16, disasmMode32, disasmMode64})
        for (int first = 0; first < 256; ++first)
            for (int second = 0; second < 256; ++second) {
                // The two FF bytes serve as ModR/M, displacement or immediate for whatever the
                // first pair begins, and the zero slack follows them.
                const std::vector<std::uint8_t> code = {static_cast<std::uint8_t>(first),
                                                        static_cast<std::uint8_t>(second), 0xFF, 0xFF};
                const decodedt d = decodeAt(code, mode);
                // A length of zero would keep a loop over code at the same place for ever. ASSERT
                // ends the test at the first bad pair, where EXPECT could report up to 196,608 of
                // them.
                ASSERT_GE(d.length, 1);
                ASSERT_LE(d.length, 15);
                ASSERT_LE(d.textLength, 15);
                // The comparison is strict because the terminator needs a place in the buffer too.
                ASSERT_LT(d.text.size(), disasmTextSize);
            }
}

}  // namespace
