// windows_crash_test.cpp -- the Windows player crashing on purpose under Wine: every kind of fault reported to
// standard error and to crashinfo.txt beside the program when it runs headless, and the "Program Failure" window on
// a display, the faulting instruction's line orange, used with the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/png_read.h"
#include "wine_run.h"

namespace {

using namespace winetest;

std::vector<std::string> reportLines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) result.push_back(text.substr(at, end - at));
    return result;
}

// The lines of a report section: from the line at from up to the next empty line.
std::vector<std::string> section(const std::vector<std::string>& lines, std::size_t from)
{
    std::vector<std::string> result;
    for (std::size_t i = from; i < lines.size() && !lines[i].empty(); ++i) result.push_back(lines[i]);
    return result;
}

// The player copied into a folder of its own: the report is written beside the program.
struct sandboxt {
    fs::path folder, player;
    explicit sandboxt(const std::string& name)
    {
        folder = workFolder("crash_" + name);
        player = folder / "kalindor-player.exe";
        fs::copy_file(playerExe, player);
    }
    ~sandboxt() { fs::remove_all(folder); }
};

// Runs the player under Wine with the crash test of that kind, headless (SDL_VIDEODRIVER=dummy) or on the session's
// display; stopped after seconds.
pid_t startCrash(const sessiont& session, const sandboxt& box, const char* kind, bool headless, int seconds, const fs::path& output)
{
    std::vector<std::string> environment = {"DISPLAY=" + session.x.display};
    if (headless) environment.push_back("SDL_VIDEODRIVER=dummy");
    return testing_support::start({"timeout", "--kill-after=5", std::to_string(seconds), runWine.string(), box.player.string(),
                                   "--crash-test", kind},
                                  environment, output);
}

int finishRun(pid_t pid, int seconds)
{
    const int status = testing_support::finish(pid, seconds + 10);
    return status == 124 || status == 137 ? -1 : status;   // timeout's own: the program was stopped
}

// What every report holds, whatever crashed: the layout of the Linux build's, with the system's own line.
void expectWholeReport(const std::string& text, const std::string& reason, const std::vector<std::string>& threads)
{
    const auto lines = reportLines(text);
    ASSERT_GT(lines.size(), 40u) << text;
    EXPECT_EQ(lines[0], "Postmort crash report -- build 13720");
    EXPECT_EQ(lines[1], "--------------------------------------");
    EXPECT_EQ(lines[3], "Disassembly:");
    EXPECT_EQ(lines.back(), "-- End of report");
    std::size_t rax = 0;
    while (rax < lines.size() && lines[rax].rfind("RAX = ", 0) != 0) ++rax;
    ASSERT_LT(rax, lines.size()) << text;
    EXPECT_EQ(lines[rax - 2].rfind("Windows ", 0), 0u) << lines[rax - 2];   // "Windows 6.1 (Win2000 build 7601) [...]"
    const auto registers = section(lines, rax);
    ASSERT_EQ(registers.size(), 21u) << text;
    EXPECT_EQ(registers[16].rfind("CS:RIP = ", 0), 0u);
    EXPECT_EQ(registers[20].rfind("EFLAGS = ", 0), 0u);
    const auto mmx = section(lines, rax + 22);
    ASSERT_EQ(mmx.size(), 9u) << text;
    EXPECT_EQ(mmx[0].rfind("MM0 = ", 0), 0u);
    EXPECT_EQ(mmx[8], "Crash reason: " + reason);
    std::vector<std::string> listed;
    for (const auto& line : section(lines, rax + 32)) listed.push_back(line.substr(line.find('(')));
    EXPECT_EQ(listed, threads) << text;
}

// The disassembly marks one line, the instruction at CS:RIP; it decodes to instruction (when one is given).
void expectFaultInDisassembly(const std::string& text, const std::string& instruction)
{
    const auto lines = reportLines(text);
    const auto disassembly = section(lines, 4);
    ASSERT_GT(disassembly.size(), 20u) << text;
    std::vector<std::string> marked;
    for (const auto& line : disassembly)
        if (line.ends_with("      <-- FAULT")) marked.push_back(line);
    ASSERT_EQ(marked.size(), 1u) << text;
    std::string rip;
    for (const auto& line : lines)
        if (line.rfind("CS:RIP = ", 0) == 0) rip = line.substr(14);
    ASSERT_EQ(rip.size(), 16u);
    rip = rip.substr(rip.find_first_not_of('0'));
    const std::string fault = marked[0].substr(marked[0].rfind('\n') + 1);   // after a routine's name line
    EXPECT_EQ(fault.substr(0, fault.find(':')), rip) << fault;
    if (!instruction.empty()) EXPECT_NE(fault.find(": " + instruction), std::string::npos) << fault;
}

// The call stack: the lines after the thread list's closing empty line, up to the end.
std::vector<std::string> callStack(const std::string& text)
{
    const auto lines = reportLines(text);
    std::size_t i = 0;
    while (i < lines.size() && lines[i].rfind("Thread ", 0) != 0) ++i;
    while (i < lines.size() && !lines[i].empty()) ++i;
    return section(lines, i + 2);
}

bool hasLineEndingWith(const std::vector<std::string>& lines, const std::string& end)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(end); });
}

// Every kind the player raises, headless: the report on standard error and in crashinfo.txt, status 255, and within
// its time. The reasons are the exception codes Windows gives: a stack overflow and abort() have codes of their own
// that the reporter's table does not name.
TEST(WindowsCrash, EveryKindOfFaultIsReportedToStandardErrorAndTheFile)
{
    const struct {
        const char* kind;
        const char* reason;
        std::vector<std::string> threads;
        const char* routine;       // the routine that faulted, or called abort
        const char* instruction;   // what the faulting instruction decodes to
    } cases[] = {
        {"null", "Access Violation", {"(Main thread)"}, "crash::raiseNullAccess", "mov"},
        {"divide", "Integer Divide-by-Zero", {"(Main thread)"}, "crash::raiseDivideByZero", "idiv"},
        {"illegal", "Illegal instruction", {"(Main thread)"}, "crash::raiseIllegalInstruction", "ud2"},
        {"abort", "unknown exception 0x40000015", {"(Main thread)"}, "crash::raiseAbort", ""},
        {"stack", "unknown exception 0xc00000fd", {"(Main thread)"}, "crash::raiseStackOverflow", ""},
        {"thread", "Access Violation", {"(Main thread)", "(Faulting thread)"}, "crash::raiseNullAccess", "mov"},
    };
    sessiont session;
    ASSERT_FALSE(session.x.display.empty()) << "Xvfb did not start";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        sandboxt box(c.kind);
        const fs::path output = box.folder / "output.txt";
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = startCrash(session, box, c.kind, true, 60, output);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(finishRun(pid, 60), 255) << fileText(output);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, 30.0) << "nothing waits";
        const std::string saved = fileText(box.folder / "crashinfo.txt");
        expectWholeReport(saved, c.reason, c.threads);
        const std::string out = fileText(output);
        EXPECT_NE(out.find(saved), std::string::npos) << "standard error holds the same report:\n" << out;
        EXPECT_NE(out.find("\nThe program has crashed; this report is saved as crashinfo.txt beside the program.\n"),
                  std::string::npos) << out;

        expectFaultInDisassembly(saved, c.instruction);
        const auto stack = callStack(saved);
        ASSERT_FALSE(stack.empty()) << saved;
        const std::string kind = c.kind;
        if (kind == "abort") {
            // Raised inside the system's DLL, named from its export table; then the routine that called abort.
            EXPECT_NE(stack[0].find(": kernelbase!RaiseException ["), std::string::npos) << stack[0];
            EXPECT_TRUE(hasLineEndingWith(stack, std::string(": ") + c.routine)) << saved;
        } else {
            EXPECT_TRUE(stack[0].ends_with(std::string(": ") + c.routine)) << stack[0];
        }
        if (kind == "stack") {
            EXPECT_EQ(stack.size(), 100u) << "the walk ends after 100 lines";
            EXPECT_TRUE(stack.back().ends_with(": crash::raiseStackOverflow")) << stack.back();
        } else if (kind != "thread") {
            for (const char* caller : {": disasm_crashTest", ": main"}) EXPECT_TRUE(hasLineEndingWith(stack, caller)) << caller << " in\n" << saved;
        }
    }
}

// Where the report cannot be written (a folder stands where the file would go) the player says so, where and why.
TEST(WindowsCrash, AReportThatCannotBeSavedSaysWhy)
{
    sessiont session;
    ASSERT_FALSE(session.x.display.empty()) << "Xvfb did not start";
    sandboxt box("unsaved");
    fs::create_directory(box.folder / "crashinfo.txt");
    const fs::path output = box.folder / "output.txt";
    const pid_t pid = startCrash(session, box, "null", true, 60, output);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(finishRun(pid, 60), 255);
    const std::string out = fileText(output);
    EXPECT_NE(out.find("Postmort crash report"), std::string::npos) << "the report is on standard error all the same";
    EXPECT_NE(out.find("\nThe program has crashed; this report could not be saved as " + windowsPath(box.folder / "crashinfo.txt") +
                       ": Access is denied.\n"),
              std::string::npos) << out;
}

// The window of a crash on a display, used as a person would: the faulting line is orange; Save where the report
// cannot be written says so in a warning box over the window; Save writes the report beside the program; OK ends
// the crashed program with status 255.
TEST(WindowsCrash, TheReportWindowShowsTheFaultSavesWithSaveAndEndsWithOk)
{
    sessiont session;
    ASSERT_FALSE(session.x.display.empty()) << "Xvfb did not start";
    sandboxt box("window");
    const fs::path output = box.folder / "output.txt", report = box.folder / "crashinfo.txt";
    fs::create_directory(report);   // in the way of the first Save
    const pid_t pid = startCrash(session, box, "thread", false, 120, output);
    ASSERT_GT(pid, 0);
    const auto [window, geometry] = testing_support::shownWindow(session.x.display, "Program Failure", 600);
    ASSERT_FALSE(window.empty()) << fileText(output);
    const auto number = [&](const char* name) {
        const std::size_t at = geometry.find(name);
        return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + std::strlen(name));
    };
    const int width = number("WIDTH="), height = number("HEIGHT=");
    ASSERT_GT(width, 300) << geometry;
    ASSERT_GT(height, 200) << geometry;

    // The faulting instruction's line, on the orange of the disassembly list: a band of it inside the list's area,
    // the upper left of the window (7, 19, 230 x 100 of its 350 x 233 dialog units).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const fs::path shot = box.folder / "window.png";
    testing_support::output("import -display " + session.x.display + " -window " + window + " " + shot.string() + " 2>&1");
    int shotWidth = 0, shotHeight = 0;
    const std::vector<std::uint8_t> rgb = testing_support::readPng(shot, &shotWidth, &shotHeight);
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(shotWidth) * shotHeight * 3);
    int orange = 0, outsideList = 0, rowsWithOrange = 0;
    for (int y = 0; y < shotHeight; ++y) {
        int inRow = 0;
        for (int x = 0; x < shotWidth; ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * shotWidth + x) * 3];
            if (p[0] != 255 || p[1] != 160 || p[2] != 96) continue;
            ++orange, ++inRow;
            if (x > shotWidth * 240 / 350 || y < shotHeight * 17 / 233 || y > shotHeight * 121 / 233) ++outsideList;
        }
        rowsWithOrange += inRow > 0;
    }
    EXPECT_GT(orange, 1000) << "the faulting line is drawn orange";
    EXPECT_EQ(outsideList, 0) << "and only there";
    EXPECT_GE(rowsWithOrange, 8) << "one line high";
    EXPECT_LE(rowsWithOrange, 20) << "one line high";

    // Save at (293, 180) and OK at (293, 197), 50 x 14 dialog units.
    const auto click = [&](int unitsX, int unitsY) {
        testing_support::xdotool(session.x.display, "mousemove --window " + window + " " + std::to_string(unitsX * width / 350) + " " +
                                                        std::to_string(unitsY * height / 233) + " click 1");
    };
    click(293 + 25, 180 + 7);
    const auto [warning, warningGeometry] = testing_support::shownWindow(session.x.display, "Postmort warning", 100);
    ASSERT_FALSE(warning.empty()) << "a warning box over the window";
    testing_support::xdotool(session.x.display, "windowfocus --sync " + warning + " key Return");
    for (int tries = 0; tries < 50 && !testing_support::shownWindow(session.x.display, "Postmort warning", 1).window.empty(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    fs::remove(report);
    click(293 + 25, 180 + 7);
    for (int tries = 0; tries < 100 && !fs::is_regular_file(report); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string saved = fileText(report);
    expectWholeReport(saved, "Access Violation", {"(Main thread)", "(Faulting thread)"});
    expectFaultInDisassembly(saved, "mov");
    EXPECT_TRUE(callStack(saved).front().ends_with(": crash::raiseNullAccess")) << saved;

    click(293 + 25, 197 + 7);
    EXPECT_EQ(finishRun(pid, 60), 255) << fileText(output);
    // Its output comes once it has ended: the failed Save said where and why on standard error too.
    EXPECT_NE(fileText(output).find("The report could not be saved as " + windowsPath(report) + ": Access is denied.\n"),
              std::string::npos) << fileText(output);
}

}  // namespace
