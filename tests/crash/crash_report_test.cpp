// crash_report_test.cpp -- the pieces of a crash report: the code window, reasons, call recognition, registers and
// the thread list.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "crash/crash_local.h"
#include "crash/disasm.h"
#include "crash/symbols.h"
#include "platform/sys.h"
#include "platform/sys_crash.h"
#include "symtab.h"

namespace {

// A report text of its own, in a block as the fault handler has.
struct collectedt {
    std::vector<char> block = std::vector<char>(1 << 16);
    crash::textt text{block.data(), block.size(), 0};
    std::string str() const { return {text.data, text.length}; }
};

std::vector<std::string> lines(const std::string& text, const char* separator)
{
    std::vector<std::string> result;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find(separator, at)) != std::string::npos; at = end + std::strlen(separator))
        result.push_back(text.substr(at, end - at));
    return result;
}

TEST(CrashReport, CodeWindowStartsAlignedAndClampsAtZero)
{
    const struct {
        std::uint64_t eip, start;
    } cases[] = {
        {0x10002010, 0x10001F80},   // 0x10002000 - 128: the window runs to 0x1000207F
        {0x1000201F, 0x10001F80},
        {0x10002020, 0x10001FA0},
        {0x00000090, 0},            // the cleared address is 128 or less
        {0x000000A0, 0x20},
        {0x00000080, 0},
        {0x00007F0012345678, 0x00007F00123455E0},
    };
    for (const auto& c : cases) EXPECT_EQ(crash::codeWindowStart(c.eip), c.start) << std::hex << c.eip;
}

TEST(CrashReport, SignalsMapToTheReasonsTheReportNames)
{
    const struct {
        int signal, code;
        const char* reason;   // the report's line
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, "Crash reason: Access Violation"},
        {SIGSEGV, SEGV_ACCERR, "Crash reason: Access Violation"},
        {SIGBUS, BUS_ADRERR, "Crash reason: Access Violation"},
        {SIGFPE, FPE_INTDIV, "Crash reason: Integer Divide-by-Zero"},
        {SIGFPE, FPE_INTOVF, "Crash reason: Integer Overflow"},
        {SIGFPE, FPE_FLTDIV, "Crash reason: FP Divide-by-Zero"},
        {SIGFPE, FPE_FLTOVF, "Crash reason: FP Overflow"},
        {SIGFPE, FPE_FLTUND, "Crash reason: FP Underflow"},
        {SIGFPE, FPE_FLTRES, "Crash reason: FP Inexact Result"},
        {SIGFPE, FPE_FLTINV, "Crash reason: FP Invalid Operation"},
        {SIGFPE, FPE_FLTSUB, "Crash reason: unknown exception 0xe0000808"},
        {SIGILL, ILL_ILLOPN, "Crash reason: Illegal instruction"},
        {SIGILL, ILL_PRVOPC, "Crash reason: Privileged Instruction"},
        {SIGTRAP, TRAP_BRKPT, "Crash reason: Breakpoint"},
        {SIGABRT, SI_TKILL, "Crash reason: unknown exception 0xe00006fa"},
    };
    for (const auto& c : cases) {
        sysFaultt fault{};
        fault.exceptionCode = sys_exceptionCode(c.signal, c.code);
        collectedt handover;
        crash::listt reason{&handover.text, crash::tag::reason};
        ReportCrashData(nullptr, &reason, nullptr, fault);
        EXPECT_EQ(handover.str(), std::string("W") + c.reason + "\n") << c.signal << "/" << c.code;
    }
}

TEST(CrashReport, ExceptionCodesOutsideTheTableAreShownInHexadecimal)
{
    const struct {
        std::uint32_t code;
        const char* line;
    } cases[] = {
        {0xC0000005u, "Crash reason: Access Violation"},
        {0x40010005u, "Crash reason: unknown exception 0x40010005"},
        {0xC0000008u, "Crash reason: Invalid handle"},
        {0xE06D7363u, "Crash reason: Unhandled Microsoft C++ Exception"},
        {0x00000000u, "Crash reason: unknown exception 0x00000000"},
    };
    for (const auto& c : cases) {
        sysFaultt fault{};
        fault.exceptionCode = c.code;
        collectedt file;
        ReportCrashData(nullptr, nullptr, &file.text, fault);
        const auto text = lines(file.str(), "\r\n");
        EXPECT_NE(std::find(text.begin(), text.end(), c.line), text.end()) << file.str();
    }
}

TEST(CrashReport, CallsAreRecognisedByTheBytesBeforeTheReturnAddress)
{
    const struct {
        std::vector<std::uint8_t> before;   // the bytes ending at the return address
        bool call;
    } cases[] = {
        {{0xE8, 0x12, 0x34, 0x56, 0x78}, true},                    // call rel32
        {{0x90, 0x90, 0xE8, 0x00, 0x00, 0x00, 0x00}, true},
        {{0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90}, false},
        {{0xE8, 0x00, 0x00, 0x00}, false},                          // too few bytes for its displacement
        {{0x90, 0x90, 0x90, 0x90, 0xFF, 0x14, 0x85}, true},         // call [sib]
        {{0xFF, 0x15, 0x10, 0x20, 0x30, 0x40}, true},               // call [rip+disp32]
        {{0x90, 0x41, 0xFF, 0xD0}, true},                           // call r8 (REX.B, then FF D0)
        {{0xFF, 0xD7}, true},                                       // call edi
        {{0xFF, 0xD8}, false},                                      // call far through a register: not an encoding
        {{0xFF, 0x10}, true},                                       // call [eax]
        {{0xFF, 0x40}, false},                                      // mod 1 needs its displacement byte
        {{0xFF, 0x50, 0x08}, true},                                 // call [eax+8]
        {{0xFF, 0x57, 0xF8}, true},
        {{0xFF, 0x58, 0xF8}, false},                                // call far [eax-8]
        {{0xFF, 0x90, 0x00, 0x01, 0x00, 0x00}, true},               // call [rax+disp32]: 6 bytes
        {{0x90, 0xFF, 0x93, 0x00, 0x01, 0x00, 0x00}, true},
        {{0xFF, 0x94, 0x24, 0x00, 0x01, 0x00, 0x00}, true},         // call [rsp+disp32]: an SIB byte makes 7
        {{0xFF, 0x98, 0x00, 0x01, 0x00, 0x00}, false},              // call far [rax+disp32]
        {{0xFF, 0x90, 0x00, 0x01, 0x00}, false},                    // its displacement cut short
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidCall(c.before.data() + c.before.size(), static_cast<int>(c.before.size())), c.call)
            << testing::PrintToString(c.before);
    }
}

TEST(CrashReport, RegistersComeInTheMachinesOwnNamesWithMmxFromTheStackTop)
{
    sysFaultt fault{};
    for (int i = 0; i < 16; ++i) fault.gpr[i] = 0x1111111111111111ull * static_cast<std::uint64_t>(i % 15 + 1);
    fault.rip = 0x00005555DEADBEEFull;
    fault.cs = 0x33, fault.ss = 0x2B;
    fault.eflags = 0x10246;
    fault.fpuStatus = 6 << 11;   // top of the stack: physical register 6, so MM6 is st(0) and MM0 is st(2)
    for (int slot = 0; slot < 8; ++slot) {
        const std::uint64_t mantissa = 0x0102030405060700ull + static_cast<std::uint64_t>(slot);
        std::memcpy(fault.st[slot], &mantissa, 8);
    }
    fault.exceptionCode = 0xC0000005u;
    collectedt handover;
    crash::listt registers{&handover.text, crash::tag::registers};
    ReportCrashData(&registers, nullptr, nullptr, fault);
    const auto text = lines(handover.str(), "\n");
    ASSERT_EQ(text.size(), 30u);
    const struct {
        std::size_t line;
        const char* text;
    } expected[] = {
        {0, "RRAX = 1111111111111111"},   {7, "RRSP = 8888888888888888"},          {8, "RR8  = 9999999999999999"},
        {15, "RR15 = 1111111111111111"},  {16, "RCS:RIP = 0033:00005555deadbeef"}, {17, "RSS = 002b"},
        {20, "REFLAGS = 00010246"},       {21, "R"},                               {22, "RMM0 = 0102030405060702"},
        {27, "RMM5 = 0102030405060707"},  {28, "RMM6 = 0102030405060700"},         {29, "RMM7 = 0102030405060701"},
    };
    for (const auto& e : expected) EXPECT_EQ(text[e.line], e.text) << "line " << e.line;
}

TEST(CrashReport, TheFileListsRegisteredThreadsOldestFirstWithUnknownForNoName)
{
    disasm_addThread("Main thread");
    std::thread sound([] {
        disasm_addThread("Sound Thread");
        std::thread unnamed([] {
            disasm_addThread(nullptr);
            sysFaultt fault{};
            fault.exceptionCode = 0xC0000094u;
            collectedt file;
            ReportCrashData(nullptr, nullptr, &file.text, fault);
            const auto text = lines(file.str(), "\r\n");
            std::vector<std::string> threads;
            for (const auto& line : text)
                if (line.rfind("Thread ", 0) == 0) threads.push_back(line.substr(16));   // "Thread %08lx " is 16 wide
            EXPECT_EQ(threads, (std::vector<std::string>{"(Main thread)", "(Sound Thread)", "(unknown)"}));
            // The block ends: the reason, an empty line, the threads and an empty line.
            ASSERT_GE(text.size(), 6u);
            EXPECT_EQ(text[text.size() - 6], "Crash reason: Integer Divide-by-Zero");
            EXPECT_EQ(text[text.size() - 5], "");
            EXPECT_EQ(text.back(), "");
            disasm_removeThread();
        });
        unnamed.join();
        disasm_removeThread();
    });
    sound.join();
    disasm_removeThread();
}

// In a child process: a fault is reported to standard error and ends the process with status 255; so does a second
// fault inside the report (here a thread record whose name points nowhere), without a loop or a hang.
TEST(CrashReportDeathTest, FaultsEndTheProcessWithStatus255EvenWhenTheReportFaults)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sys_setHeadless(true);   // the report goes to standard error, never to a window
    EXPECT_EXIT(
        {
            disasm_init();
            disasm_crashTest("null");   // a null write the sanitizers leave to the handler
        },
        testing::ExitedWithCode(255), "Crash reason: Access Violation(.|\n)*Thread [0-9a-f]{8} \\(Main thread\\)");
    EXPECT_EXIT(
        {
            disasm_init();
            disasm_addThread(reinterpret_cast<const char*>(16));
            disasm_crashTest("null");
        },
        testing::ExitedWithCode(255), "");
    sys_setHeadless(false);
}

TEST(CrashReport, ATableOfAnotherBuildGivesOneLineInPlaceOfTheCallStack)
{
    symtab::tablet table{1234, 0x1000, {{0x100, {symtab::namet::kindt::plain, "", "main"}}}, {{0x1000, 0x100}}};
    const std::vector<std::uint8_t> bytes = symtab::encodeTable(table);
    InitDBGFrom(bytes.data(), bytes.size(), 0);
    sysFaultt fault{};
    fault.rip = reinterpret_cast<std::uintptr_t>(&crash::codeWindowStart);
    collectedt handover, file;
    crash::listt stack{&handover.text, crash::tag::callStack};
    EXPECT_FALSE(ReportCrashCallStack(&stack, &file.text, fault));
    const std::string message = "Incorrect DBEBUG.DBG file (build 1234) for this version of Postmort -- call stack unavailable.";
    EXPECT_EQ(file.str(), message + "\r\n");
    EXPECT_EQ(handover.str(), "S" + message + "\n");

    // The whole report tells the window to warn before saving.
    collectedt whole, wholeFile;
    crash::buildReport(fault, whole.text, wholeFile.text);
    EXPECT_NE(whole.str().find("\nV0\n=\n"), std::string::npos);
    EXPECT_NE(wholeFile.str().find("\r\n" + message + "\r\n\r\n-- End of report\r\n"), std::string::npos) << wholeFile.str();

    table.build = crashBuildNumber;
    const std::vector<std::uint8_t> ours = symtab::encodeTable(table);
    InitDBGFrom(ours.data(), ours.size(), 0);
    collectedt good;
    crash::listt goodStack{&good.text, crash::tag::callStack};
    EXPECT_TRUE(ReportCrashCallStack(&goodStack, nullptr, fault));
    EXPECT_EQ(good.str().find("Incorrect"), std::string::npos);
    InitDBGFrom(nullptr, 0, 0);
}

TEST(CrashReport, TheDisassemblyMarksTheFaultEvenWhenDecodingStartsOutOfStep)
{
    // From the first byte: mov eax,90909090 hides the nop at 0x1001 that faulted; the view decodes again from a later
    // byte so that the faulting instruction has its own line. A routine starts at 0x1005.
    std::uint8_t code[32 + 16] = {0xB8, 0x90, 0x90, 0x90, 0x90, 0xC3};
    symtab::tablet table{crashBuildNumber, 0x1005, {{0x10, {symtab::namet::kindt::constructor, "List", ""}}}, {{0x1000, 0x100}}};
    const std::vector<std::uint8_t> bytes = symtab::encodeTable(table);
    InitDBGFrom(bytes.data(), bytes.size(), 0);
    CodeDisassemblyWindow view(code, 32, reinterpret_cast<std::intptr_t>(code) - 0x1000, 0x1000);
    EXPECT_EQ(view.lineStarts[1] - code, 5) << "decoded from the first byte";
    view.setFaultAddress(0x1001);
    ASSERT_EQ(view.faultLine(), 0);
    std::vector<std::string> report;
    char line[crash::lineTextSize];
    for (int i = 0; view.getInstruction(line, i) != 0; ++i) report.push_back(line);
    ASSERT_GE(report.size(), 5u);
    EXPECT_EQ(report[0], "00001001: nop      <-- FAULT");
    EXPECT_EQ(report[3], "00001004: nop");
    EXPECT_EQ(report[4], "List::List: \n00001005: ret");
    view.getListLine(line, 4);
    EXPECT_STREQ(line, "List::List: ret");
    view.getListLine(line, 1);
    EXPECT_STREQ(line, "00001002: nop");
    InitDBGFrom(nullptr, 0, 0);
}

TEST(CrashReport, LongLinesAreCutSoTheLineBreakStillFits)
{
    const std::string name(400, 'x');
    collectedt file;
    Report(nullptr, &file.text, "%s", name.c_str());
    EXPECT_EQ(file.str(), std::string(253, 'x') + "\r\n");
}

TEST(CrashReport, ProbesReadWhatIsMappedAndRefuseWhatIsNot)
{
    const char here[] = "readable";
    char copy[sizeof here] = {};
    EXPECT_TRUE(sys_probeRead(reinterpret_cast<std::uintptr_t>(here), copy, sizeof here));
    EXPECT_STREQ(copy, "readable");
    EXPECT_FALSE(sys_probeRead(0, copy, 1));
    EXPECT_FALSE(sys_probeRead(8, copy, 4));

    ASSERT_TRUE(sys_snapshotRegions());
    sysRegiont region;
    ASSERT_TRUE(sys_findRegion(reinterpret_cast<std::uintptr_t>(&crash::codeWindowStart), &region));
    EXPECT_TRUE(region.executable);
    EXPECT_STREQ(region.moduleName, "crash_test");
    ASSERT_TRUE(sys_findRegion(reinterpret_cast<std::uintptr_t>(&std::ldiv), &region));   // one no sanitizer wraps
    EXPECT_EQ(std::string(region.moduleName).rfind("libc", 0), 0u) << region.moduleName;
    EXPECT_FALSE(sys_findRegion(0, &region));
}

}  // namespace
