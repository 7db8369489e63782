// crash_player_test.cpp -- the real player crashing on purpose: the report on standard error and in crashinfo.txt
// without a display, and the "Program Failure" window under a real X server, used with the mouse.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> reportLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) lines.push_back(text.substr(at, end - at));
    return lines;
}

// The lines of a report section: from the line after heading up to the next empty line.
std::vector<std::string> section(const std::vector<std::string>& lines, std::size_t from)
{
    std::vector<std::string> result;
    for (std::size_t i = from; i < lines.size() && !lines[i].empty(); ++i) result.push_back(lines[i]);
    return result;
}

// The player, linked into a folder of its own: the report is written beside the program.
struct sandboxt {
    fs::path folder, player;
    explicit sandboxt(const std::string& name)
    {
        folder = fs::path(testing::TempDir()) / ("crash_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        player = folder / "kalindor-player";
        std::error_code error;
        fs::create_hard_link(QUAVER_PLAYER, player, error);
        if (error) fs::copy_file(QUAVER_PLAYER, player);
    }
    ~sandboxt() { fs::remove_all(folder); }
};

// Starts a program with the given environment additions; its standard output and error go to a file.
pid_t start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const fs::path& output)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or -1 for a process killed by a signal or still running after the timeout (then killed).
int finish(pid_t pid, int seconds)
{
    int status = 0;
    for (int waited = 0; waited < seconds * 20; ++waited) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::string output(const std::string& command)
{
    std::string result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[1024];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.append(buffer, n);
        pclose(pipe);
    }
    return result;
}

bool onPath(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

// What every report holds, whatever crashed.
void expectWholeReport(const std::string& text, const char* reason, const std::vector<std::string>& threads)
{
    const auto lines = reportLines(text);
    ASSERT_GT(lines.size(), 40u) << text;
    EXPECT_EQ(lines[0], "Postmort crash report -- build 13720");
    EXPECT_EQ(lines[1], "--------------------------------------");
    EXPECT_EQ(lines[3], "Disassembly:");
    EXPECT_EQ(lines.back(), "-- End of report");

    const auto registers = std::find(lines.begin(), lines.end(), lines[3]) - lines.begin();
    std::size_t rax = 0;
    while (rax < lines.size() && lines[rax].rfind("RAX = ", 0) != 0) ++rax;
    ASSERT_LT(rax, lines.size()) << text;
    EXPECT_GT(rax, static_cast<std::size_t>(registers));
    EXPECT_EQ(lines[rax - 2].rfind("Linux ", 0), 0u) << lines[rax - 2];   // the system line
    const auto block = section(lines, rax);
    ASSERT_EQ(block.size(), 21u) << text;
    EXPECT_EQ(block[16].rfind("CS:RIP = ", 0), 0u);
    EXPECT_EQ(block[20].rfind("EFLAGS = ", 0), 0u);
    const auto mmx = section(lines, rax + 22);
    ASSERT_EQ(mmx.size(), 9u) << text;
    EXPECT_EQ(mmx[0].rfind("MM0 = ", 0), 0u);
    EXPECT_EQ(mmx[8], std::string("Crash reason: ") + reason);

    std::vector<std::string> listed;
    for (const auto& line : section(lines, rax + 32)) listed.push_back(line.substr(line.find('(')));
    EXPECT_EQ(listed, threads) << text;
}

// The disassembly holds the faulting instruction once, marked, at the address CS:RIP gives.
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
    EXPECT_NE(fault.find(": " + instruction), std::string::npos) << fault;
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

TEST(CrashPlayer, EveryKindOfFaultIsReportedToStandardErrorAndTheFile)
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
        {"abort", "unknown exception 0xe00006fa", {"(Main thread)"}, "crash::raiseAbort", ""},
        {"stack", "Access Violation", {"(Main thread)"}, "crash::raiseStackOverflow", ""},
        {"thread", "Access Violation", {"(Main thread)", "(Faulting thread)"}, "crash::raiseNullAccess", "mov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        sandboxt box(c.kind);
        const fs::path log = box.folder / "output.txt";
        const pid_t pid = start({box.player.string(), "--crash-test", c.kind}, {}, log);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(finish(pid, 30), 255);
        const std::string saved = readFile(box.folder / "crashinfo.txt");
        expectWholeReport(saved, c.reason, c.threads);
        EXPECT_NE(readFile(log).find(saved), std::string::npos) << "standard error holds the same report";

        expectFaultInDisassembly(saved, c.instruction);
        const auto stack = callStack(saved);
        ASSERT_FALSE(stack.empty()) << saved;
        const std::string kind = c.kind;
        if (kind == "abort") {
            // Inside the C library, named by its exported symbols; then the routine that called abort.
            EXPECT_NE(stack[0].find(": libc.so!"), std::string::npos) << stack[0];
            EXPECT_NE(stack[0].find(" ["), std::string::npos) << stack[0];
            EXPECT_NE(std::find_if(stack.begin(), stack.end(), [&](const std::string& l) { return l.ends_with(std::string(": ") + c.routine); }),
                      stack.end()) << saved;
        } else {
            EXPECT_TRUE(stack[0].ends_with(std::string(": ") + c.routine)) << stack[0];
        }
        if (kind == "stack") {
            EXPECT_EQ(stack.size(), 100u) << "the walk ends after 100 lines";
            EXPECT_TRUE(stack.back().ends_with(": crash::raiseStackOverflow")) << stack.back();
        } else if (kind != "thread") {
            // The main thread's whole way down from main.
            for (const char* caller : {": disasm_crashTest", ": main"})
                EXPECT_NE(std::find_if(stack.begin(), stack.end(), [&](const std::string& l) { return l.ends_with(caller); }),
                          stack.end()) << caller << " in\n" << saved;
        }
    }
}

// Where the report cannot be written (here a folder stands where the file would go) the player says so, where and
// why, and never that it was saved.
TEST(CrashPlayer, AReportThatCannotBeSavedSaysWhy)
{
    sandboxt box("unsaved");
    fs::create_directory(box.folder / "crashinfo.txt");
    const fs::path log = box.folder / "output.txt";
    const pid_t pid = start({box.player.string(), "--crash-test", "null"}, {}, log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(finish(pid, 30), 255);
    const std::string out = readFile(log);
    EXPECT_NE(out.find("Postmort crash report"), std::string::npos) << "the report is on standard error all the same";
    EXPECT_EQ(out.find("saved as crashinfo.txt beside the program"), std::string::npos) << out;
    EXPECT_NE(out.find("\nThe program has crashed; this report could not be saved as " +
                       (fs::canonical(box.folder) / "crashinfo.txt").string() + ": Is a directory.\n"),
              std::string::npos) << out;
}

TEST(CrashPlayer, AnUnknownKindRaisesNothing)
{
    sandboxt box("unknown");
    const fs::path log = box.folder / "output.txt";
    const pid_t pid = start({box.player.string(), "--crash-test", "gently"}, {}, log);
    EXPECT_EQ(finish(pid, 30), 2);
    EXPECT_NE(readFile(log).find("--crash-test takes null, divide, illegal, abort, stack or thread"), std::string::npos);
    EXPECT_FALSE(fs::exists(box.folder / "crashinfo.txt"));
}

// A real X server with nothing else on it; stopped when the test ends.
struct xservert {
    pid_t pid = -1;
    int numberPipe = -1;
    std::string display;
    xservert()
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        // The display number comes on the server's standard output, once it accepts clients.
        std::vector<std::string> args = {"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The number and its line break may come in two writes; the pipe stays open while the server runs, since a
        // server whose second write fails ends.
        std::string number;
        char c;
        while (pid > 0 && number.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1) number += c;
        if (!number.empty()) display = ":" + std::to_string(std::atoi(number.c_str()));
        numberPipe = fds[0];
    }
    ~xservert()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (numberPipe >= 0) close(numberPipe);
    }
};

std::string xdotool(const std::string& display, const std::string& arguments)
{
    return output("DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null");
}

// The window of that name once it shows with its size (a slow start may show it late): its id (empty when none
// showed) and its geometry as xdotool's shell lines.
struct shownt {
    std::string window, geometry;
};
shownt shownWindow(const std::string& display, const std::string& name, int tries)
{
    shownt w;
    for (int i = 0; i < tries && w.geometry.find("WIDTH=") == std::string::npos; ++i) {
        w.window = xdotool(display, "search --onlyvisible --name '^" + name + "$'");
        w.window = w.window.substr(0, w.window.find('\n'));
        if (!w.window.empty()) w.geometry = xdotool(display, "getwindowgeometry --shell " + w.window);
        if (w.geometry.find("WIDTH=") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return w;
}

// The window of a crash, clicked as a person would: Save writes the report beside the program, OK ends the crashed
// program with status 255. Meanwhile every thread of the crashed program is stopped.
TEST(CrashPlayer, TheReportWindowSavesWithSaveAndEndsWithOk)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    xservert x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    sandboxt box("window");
    const pid_t pid = start({box.player.string(), "--crash-test", "thread"}, {"DISPLAY=" + x.display}, box.folder / "output.txt");
    ASSERT_GT(pid, 0);
    struct reapt {   // a failed check leaves no crashed player behind (its report process follows it)
        pid_t pid;
        ~reapt()
        {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reap{pid};

    const auto [window, geometry] = shownWindow(x.display, "Program Failure", 300);
    ASSERT_FALSE(window.empty()) << readFile(box.folder / "output.txt");

    // The crashed program waits with all of its threads stopped (its main thread was busy until the fault).
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        const std::string stat = readFile(task.path() / "stat");
        const char state = stat[stat.rfind(')') + 2];
        EXPECT_TRUE(state == 'S' || state == 't' || state == 'T') << task.path() << " is " << state;
    }

    // The window keeps the dialog's 350 x 233 proportions; Save at (293, 180) and OK at (293, 197), 50 x 14 each.
    EXPECT_NE(geometry.find("WIDTH=700\n"), std::string::npos) << geometry << " of window " << window;
    EXPECT_NE(geometry.find("HEIGHT=466\n"), std::string::npos) << geometry;
    const auto click = [&](int unitsX, int unitsY) {
        xdotool(x.display, "mousemove --window " + window + " " + std::to_string(unitsX * 2) + " " + std::to_string(unitsY * 2) +
                               " click 1");
    };
    EXPECT_FALSE(fs::exists(box.folder / "crashinfo.txt"));
    click(293 + 25, 180 + 7);
    for (int tries = 0; tries < 50 && !fs::exists(box.folder / "crashinfo.txt"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string saved = readFile(box.folder / "crashinfo.txt");
    expectWholeReport(saved, "Access Violation", {"(Main thread)", "(Faulting thread)"});
    expectFaultInDisassembly(saved, "mov");
    const auto stack = callStack(saved);
    ASSERT_FALSE(stack.empty());
    EXPECT_TRUE(stack[0].ends_with(": crash::raiseNullAccess")) << stack[0];
    EXPECT_EQ(readFile(box.folder / "output.txt"), "") << "with a window nothing goes to standard error";

    // Saving again rewrites the same report; the window stays until OK.
    fs::remove(box.folder / "crashinfo.txt");
    click(293 + 25, 180 + 7);
    for (int tries = 0; tries < 50 && !fs::exists(box.folder / "crashinfo.txt"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(readFile(box.folder / "crashinfo.txt"), saved);

    // A report that cannot be written (a folder stands where it would go) is said so in a warning box (250 x 77
    // dialog units, OK at (100, 56), 50 x 14), which leaves the window open, and on standard error.
    fs::remove(box.folder / "crashinfo.txt");
    fs::create_directory(box.folder / "crashinfo.txt");
    click(293 + 25, 180 + 7);
    const std::string warning = shownWindow(x.display, "Postmort warning", 100).window;
    ASSERT_FALSE(warning.empty()) << "no warning box";
    EXPECT_EQ(readFile(box.folder / "output.txt"),
              "The report could not be saved as " + (fs::canonical(box.folder) / "crashinfo.txt").string() + ": Is a directory.\n");
    xdotool(x.display, "mousemove --window " + warning + " " + std::to_string((100 + 25) * 2) + " " + std::to_string((56 + 7) * 2) +
                           " click 1");
    bool closed = false;
    for (int tries = 0; tries < 50 && !closed; ++tries) {
        closed = xdotool(x.display, "search --onlyvisible --name '^Postmort warning$'").empty();
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(closed) << "OK ends the warning box";

    click(293 + 25, 197 + 7);
    EXPECT_EQ(finish(pid, 10), 255);
    reap.pid = -1;
}

}  // namespace
