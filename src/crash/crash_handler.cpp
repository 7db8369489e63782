// crash_handler.cpp -- what happens at a fault: the other threads stop, the report is gathered, and a fresh process
// shows it (or, without a display, it goes to standard error and "crashinfo.txt" at once). The process then ends
// with status 255.
#include "crash/crash_local.h"

#include <cstring>
#include <new>

#include "crash/symbols.h"
#include "platform/sys.h"
#include "platform/sys_crash.h"

namespace {

constexpr int maxThreads = 256;

// Stops every registered thread but this one. The list's lock is only tried: a thread may have stopped inside it.
void suspendOtherThreads()
{
    static std::uint32_t ids[maxThreads];
    int count = 0;
    const bool locked = crash::threadsLock.try_lock();
    crash::threads.ForEachOldestFirst([&](const threadDatat& t) {
        if (count < maxThreads && t.threadId != 0 && t.threadId != sys_currentThreadId()) ids[count++] = t.threadId;
    });
    if (locked) crash::threadsLock.unlock();
    sys_suspendThreads(ids, count);
}

}  // namespace

namespace crash {

const char* saveReport(const char* text, std::size_t size, char* path)
{
    if (!sys_pathBesideProgram(path, pathSize, "crashinfo.txt")) {
        sys_format(path, pathSize, "%s", "crashinfo.txt beside the program");
        return "the program's own file cannot be found";
    }
    return sys_writeWholeFile(path, text, size);
}

void buildReport(const sysFaultt& fault, textt& handover, textt& file)
{
    listt registers{&handover, tag::registers};
    listt reason{&handover, tag::reason};
    listt stack{&handover, tag::callStack};

    sys_snapshotRegions();
    Report(nullptr, &file, "Postmort crash report -- build %d\r\n--------------------------------------\r\n\r\nDisassembly:",
           static_cast<int>(crashBuildNumber));

    // The code around the fault: unreadable pieces stay zero.
    static std::uint8_t code[codeWindowSize + codeSlack];
    const std::uint64_t start = codeWindowStart(fault.rip);
    std::memset(code, 0, sizeof code);
    if (!sys_probeRead(start, code, codeWindowSize)) {
        for (int piece = 0; piece < codeWindowSize; piece += 32)
            if (!sys_probeRead(start + static_cast<std::uint64_t>(piece), code + piece, 32)) std::memset(code + piece, 0, 32);
    }
    // Built in place in static storage: nothing is allocated while the fault is handled.
    alignas(CodeDisassemblyWindow) static unsigned char storage[sizeof(CodeDisassemblyWindow)];
    auto& view = *new (storage) CodeDisassemblyWindow(code, codeWindowSize,
                                                      reinterpret_cast<std::intptr_t>(code) - static_cast<std::intptr_t>(start), start);
    view.setFaultAddress(fault.rip);
    static char line[lineTextSize];
    for (int i = 0; i < view.lineCount; ++i) {
        view.getInstruction(line, i);
        Report(nullptr, &file, "%s", line);
        view.getListLine(line, i);
        append(handover, i == view.faultLine() ? &tag::faultLine : &tag::disassembly, 1);
        append(handover, line, std::strlen(line));
        append(handover, "\n", 1);
    }
    view.~CodeDisassemblyWindow();
    Report(nullptr, &file, "%s", "");
    static char system[200];
    sys_systemName(system, sizeof system);
    Report(nullptr, &file, "%s", system);
    Report(nullptr, &file, "%s", "");
    ReportCrashData(&registers, &reason, &file, fault);
    Report(nullptr, &file, "%s", "");
    const bool stackValid = ReportCrashCallStack(&stack, &file, fault);
    Report(nullptr, &file, "%s", "\r\n-- End of report");

    append(handover, &tag::stackValid, 1);
    append(handover, stackValid ? "1\n" : "0\n", 2);
    append(handover, "=\n", 2);
    append(handover, file.data, file.length);
}

}  // namespace crash

void CrashHandler(const sysFaultt& fault)
{
    // The handlers stay: a fault while reporting comes back to them and ends the process with status 255.
    suspendOtherThreads();

    static char fileBlock[256 * 1024];
    static char handoverBlock[512 * 1024];
    crash::textt file{fileBlock, sizeof fileBlock, 0};
    crash::textt handover{handoverBlock, sizeof handoverBlock, 0};
    crash::buildReport(fault, handover, file);

    // The report process ends with 0 when OK (or the close box) ended it; anything else means it could not show.
    if (sys_crashDisplayAvailable() && sys_runReportProcess(handover.data, handover.length) == 0) sys_exitNow(255);

    sys_writeStandardError(file.data, file.length);
    static char path[crash::pathSize];
    static char line[crash::pathSize + 200];
    if (const char* why = crash::saveReport(file.data, file.length, path))
        sys_format(line, sizeof line, "\nThe program has crashed; this report could not be saved as %s: %s.\n", path, why);
    else
        sys_format(line, sizeof line, "%s", "\nThe program has crashed; this report is saved as crashinfo.txt beside the program.\n");
    sys_writeStandardError(line, std::strlen(line));
    sys_exitNow(255);
}
