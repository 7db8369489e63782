// crash_window.cpp -- the report mode: the "Program Failure" window of a crashed program, shown by a fresh process
// that the crashed one started and waits for.
#include "crash/crash_local.h"
#include "crash/disasm.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/sys_crash.h"
#include "platform/sys_dialog.h"

namespace {

// Size of the block, 1 MiB, that disasm_showReport sets aside before reading and then cuts to what
// arrived.
constexpr std::size_t maxReport = 1 << 20;

// The report as handed over: the window's lists by tag, and the report file's text.
struct handedOvert {
    std::vector<std::string> disassembly, registers, callStack;
    // Stays -1, meaning no marked line, unless an F line arrives.
    int faultLine = -1;
    // Shown when no W line arrives; of several W lines the last one wins.
    std::string reason = "crash reason: programmer needs good whack on head";
    bool stackValid = true;
    std::string file;
};

// Sorts the lines by their first character until "=" hands over the rest unsplit. For example
// "Dnop\nFret\n=\ntext" gives the disassembly lines "nop" and "ret", faultLine 1 and the file text
// "text".
handedOvert parse(const std::string& text)
{
    handedOvert r;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a line feed runs to the end of the text. Then at becomes size + 1,
        // which ends the loop; it is also why the "=" case compares at with the size before
        // substr, which throws for a start past the end.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line == "=") {
            r.file = at < text.size() ? text.substr(at) : std::string();
            break;
        }
        // An empty line has no tag, and substr(1) would throw on it.
        if (line.empty()) continue;
        const std::string value = line.substr(1);
        switch (line[0]) {
        case crash::tag::faultLine:
            // Taken before the push, so it is the index the line is about to get.
            r.faultLine = static_cast<int>(r.disassembly.size());
            r.disassembly.push_back(value);
            break;
        case crash::tag::disassembly: r.disassembly.push_back(value); break;
        case crash::tag::registers: r.registers.push_back(value); break;
        case crash::tag::reason: r.reason = value; break;
        case crash::tag::callStack: r.callStack.push_back(value); break;
        case crash::tag::stackValid: r.stackValid = value == "1"; break;
        default: break;
        }
    }
    return r;
}

// The pointers borrow the strings' own storage, so the vector passed in must outlive the result
// and stay unchanged. In disasm_showReport the const report does both until the dialog has
// returned.
std::vector<const char*> pointers(const std::vector<std::string>& lines)
{
    std::vector<const char*> result;
    for (const std::string& line : lines) result.push_back(line.c_str());
    return result;
}

enum : int { idOk = 1, idCancel = 2, idSave = 16 };

// Save (any number of times, each rewriting the file) keeps the window open; OK and the close box end it. A report
// that cannot be written is said so, with the reason, in a warning box and on standard error.
bool onCommand(int id, void* context)
{
    const auto& report = *static_cast<const handedOvert*>(context);
    if (id != idSave) return false;
    // Without a call stack the warning comes before anything is written. A false answer gives up
    // this save but keeps the window open, so Save can be pressed again.
    if (!report.stackValid &&
        !sys_warningBox("Postmort cannot load its crash resource file, and thus the crash dump will be missing the most "
                        "important part, the call stack. Crash dumps are much less useful to the author without the call "
                        "stack.",
                        "Postmort warning"))
        return true;
    char path[crash::pathSize];
    if (const char* why = crash::saveReport(report.file.data(), report.file.size(), path)) {
        const std::string text = std::string("The report could not be saved as ") + path + ": " + why + ".";
        // The extra 1 counts the line feed added here, which the message box text does without.
        sys_writeStandardError((text + "\n").data(), text.size() + 1);
        sys_warningBox(text.c_str(), "Postmort warning");
    }
    return true;
}

}  // namespace

int disasm_showReport(int fd)
{
    std::string text(maxReport, '\0');
    std::size_t length = 0;
    // The string already has its full size because the read writes straight into its characters;
    // length then tells how many of them are real.
    if (!sys_readHandedOverReport(fd, text.data(), text.size(), &length)) return 3;
    text.resize(length);
    const handedOvert report = parse(text);

    const auto disassembly = pointers(report.disassembly);
    const auto registers = pointers(report.registers);
    const auto callStack = pointers(report.callStack);
    using k = sysControlKind;
    const sysControlt controls[] = {
        {k::label, 0, 7, 7, 230, 8, "Program disassembly", nullptr, 0, -1},
        {k::list, 1133, 7, 19, 230, 100, nullptr, disassembly.data(), static_cast<int>(disassembly.size()), report.faultLine},
        {k::label, 0, 242, 7, 101, 8, "CPU registers", nullptr, 0, -1},
        {k::list, 1283, 242, 19, 101, 158, nullptr, registers.data(), static_cast<int>(registers.size()), -1},
        {k::label, 0, 7, 128, 230, 8, "Estimated call stack", nullptr, 0, -1},
        {k::list, 1310, 7, 139, 230, 38, nullptr, callStack.data(), static_cast<int>(callStack.size()), -1},
        {k::label, 1284, 8, 182, 219, 8, report.reason.c_str(), nullptr, 0, -1},
        {k::button, idSave, 293, 180, 50, 14, "Save", nullptr, 0, -1},
        {k::defaultButton, idOk, 293, 197, 50, 14, "OK", nullptr, 0, -1},
        {k::label, 0, 7, 198, 274, 25,
         "Program has crashed due to unexpected error.  Please hit Save to dump diagnostic information to a file called "
         "'crashinfo.txt' in the program directory, and then OK to terminate application.",
         nullptr, 0, -1},
    };
    // The context parameter is a plain void pointer, hence the const_cast; onCommand turns it back
    // into a const reference and changes nothing in the report.
    if (sys_runDialog("Program Failure", 350, 233, controls, static_cast<int>(std::size(controls)), onCommand,
                      const_cast<handedOvert*>(&report)) != 0)
        return 3;
    return 0;
}
