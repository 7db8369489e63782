// crash_report.cpp -- the text of a crash report: registers, reason, threads and the estimated call stack.
//
// Runs inside the fault handler: every line is formatted into a fixed buffer and appended to fixed blocks.
#include "crash/crash_local.h"

#include <cstdarg>
#include <cstring>

#include "crash/symbols.h"
#include "platform/sys.h"
#include "platform/sys_crash.h"
#include "platform/sys_modules.h"

namespace {

constexpr int lineSize = 256;   // a report line with its carriage return, line feed and terminating zero

// Exception code -> name, searched in this order.
constexpr struct {
    std::uint32_t code;
    const char* name;
} exceptionNames[] = {
    {0xC0000005u, "Access Violation"},
    {0x80000003u, "Breakpoint"},
    {0xC000008Du, "FP Denormal Operand"},
    {0xC000008Eu, "FP Divide-by-Zero"},
    {0xC000008Fu, "FP Inexact Result"},
    {0xC0000090u, "FP Invalid Operation"},
    {0xC0000091u, "FP Overflow"},
    {0xC0000092u, "FP Stack Check"},
    {0xC0000093u, "FP Underflow"},
    {0xC0000094u, "Integer Divide-by-Zero"},
    {0xC0000095u, "Integer Overflow"},
    {0xC0000096u, "Privileged Instruction"},
    {0xC000001Du, "Illegal instruction"},
    {0xC0000008u, "Invalid handle"},
    {0xE06D7363u, "Unhandled Microsoft C++ Exception"},
};

constexpr int maxStackLines = 100;
constexpr std::uint64_t maxStackBytes = 1 << 20;   // the walk reads at most this much stack
constexpr std::uint64_t pageSize = 4096;

// Addresses and registers are 64 bits wide, which is what %llx prints on every system.
unsigned long long wide(std::uint64_t value) { return value; }

void addLine(crash::listt* list, crash::textt* file, const char* line)
{
    const std::size_t length = std::strlen(line);
    if (list) {
        crash::append(*list->out, &list->tag, 1);
        // A line break inside a line (a routine's name above its first instruction) would split the handed-over line.
        for (std::size_t i = 0; i < length; ++i) crash::append(*list->out, line[i] == '\n' ? " " : line + i, 1);
        crash::append(*list->out, "\n", 1);
    }
    if (file) {
        crash::append(*file, line, length);
        crash::append(*file, "\r\n", 2);
    }
}

// The line naming a code address; false when it gets none (inside our code but in no routine).
bool describeAddress(std::uint64_t a, char* line, std::size_t size)
{
    routineNamet routine;
    switch (FindRoutineContaining(a, &routine)) {
    case routineSearch::found:
        sys_format(line, size, "%08llx: %s%s%s%s", wide(a), routine.className, routine.separator, routine.tilde,
                   routine.name);
        return true;
    case routineSearch::noRoutine:
        return false;
    case routineSearch::outsideSegments:
        break;
    }
    sysRegiont region;
    if (!sys_findRegion(a, &region) || !region.moduleName[0]) {
        sys_format(line, size, "%08llx: %08llx", wide(a), wide(a));
        return true;
    }
    char exported[128];
    std::uintptr_t offset = 0;
    if (sys_lookupDynamicSymbol(region.moduleBase, a, exported, sizeof exported, &offset))
        sys_format(line, size, "%08llx: %s!%s [%08llx+%llx+%llx]", wide(a), region.moduleName, exported,
                   wide(region.moduleBase), wide(offset), wide(a - region.moduleBase - offset));
    else sys_format(line, size, "%08llx: %s!%08llx", wide(a), region.moduleName, wide(a - region.moduleBase));
    return true;
}

// Whether a is code: mapped, executable, and (for return addresses) right after a call.
bool acceptCandidate(std::uint64_t a, bool first)
{
    sysRegiont region;
    if (!sys_findRegion(a, &region) || !region.executable) return false;
    if (first) return true;
    // The up to 7 bytes before a, as many as can be read.
    std::uint8_t before[7];
    for (int n = 7; n > 0; --n) {
        if (a >= static_cast<std::uint64_t>(n) && sys_probeRead(a - static_cast<std::uint64_t>(n), before, static_cast<std::size_t>(n)))
            return IsValidCall(before + n, n);
    }
    return false;
}

}  // namespace

namespace crash {

void append(textt& text, const char* bytes, std::size_t count)
{
    const std::size_t room = text.size - text.length;
    if (count > room) count = room;
    std::memcpy(text.data + text.length, bytes, count);
    text.length += count;
}

std::uint64_t codeWindowStart(std::uint64_t eip)
{
    const std::uint64_t aligned = eip & ~std::uint64_t{31};
    return aligned <= 128 ? 0 : aligned - 128;
}

const char* exceptionName(std::uint32_t code)
{
    for (const auto& e : exceptionNames) {
        if (e.code == code) return e.name;
    }
    return nullptr;
}

}  // namespace crash

void Report(crash::listt* list, crash::textt* file, const char* format, ...)
{
    char line[lineSize];
    std::va_list args;
    va_start(args, format);
    sys_formatv(line, lineSize - 2, format, args);   // room for the line break
    va_end(args);
    addLine(list, file, line);
}

bool IsValidCall(const std::uint8_t* end, int n)
{
    if (n >= 5 && end[-5] == 0xE8) return true;                                 // call rel32
    if (n >= 3 && end[-3] == 0xFF && end[-2] == 0x14) return true;             // call [sib]
    if (n >= 6 && end[-6] == 0xFF && end[-5] == 0x15) return true;             // call [disp32] / [rip+disp32]
    if (n >= 2 && end[-2] == 0xFF && (end[-1] < 0x40 || (end[-1] >= 0xD0 && end[-1] <= 0xD7))) return true;   // [reg], reg
    if (n >= 3 && end[-3] == 0xFF && end[-2] >= 0x50 && end[-2] <= 0x57) return true;   // call [reg+disp8]
    if (n >= 7 && end[-7] == 0xFF && end[-6] >= 0x90 && end[-6] <= 0x97) return true;   // call [sib+disp32]
    if (n >= 6 && end[-6] == 0xFF && end[-5] >= 0x90 && end[-5] <= 0x97) return true;   // call [reg+disp32]
    return false;
}

void ReportCrashData(crash::listt* registers, crash::listt* reason, crash::textt* file, const sysFaultt& fault)
{
    static constexpr const char* names[16] = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI", "RBP", "RSP",
                                              "R8 ", "R9 ", "R10", "R11", "R12", "R13", "R14", "R15"};
    for (int i = 0; i < 16; ++i) Report(registers, file, "%s = %016llx", names[i], wide(fault.gpr[i]));
    Report(registers, file, "CS:RIP = %04x:%016llx", fault.cs, wide(fault.rip));
    Report(registers, file, "SS = %04x", fault.ss);
    Report(registers, file, "FS = %04x", fault.fs);
    Report(registers, file, "GS = %04x", fault.gs);
    Report(registers, file, "EFLAGS = %08llx", wide(fault.eflags));
    Report(registers, file, "%s", "");

    // MMi is physical x87 register i, which sits at stack slot (i - top) mod 8.
    const int top = (fault.fpuStatus >> 11) & 7;
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* slot = fault.st[(i - top) & 7];
        std::uint32_t low, high;
        std::memcpy(&low, slot, 4);
        std::memcpy(&high, slot + 4, 4);
        Report(registers, file, "MM%c = %08lx%08lx", '0' + i, static_cast<unsigned long>(high), static_cast<unsigned long>(low));
    }

    const char* name = crash::exceptionName(fault.exceptionCode);
    if (name) Report(reason, file, "Crash reason: %s", name);
    else Report(reason, file, "Crash reason: unknown exception 0x%08lx", static_cast<unsigned long>(fault.exceptionCode));

    if (!file) return;
    Report(nullptr, file, "%s", "");
    // A thread stopped while it held the lock leaves the list as it was; it is read anyway, so the report still comes.
    const bool locked = crash::threadsLock.try_lock();
    int listed = 0;
    crash::threads.ForEachOldestFirst([&](const threadDatat& t) {
        if (++listed <= 256) Report(nullptr, file, "Thread %08lx (%s)", static_cast<unsigned long>(t.threadId), t.name ? t.name : "unknown");
    });
    if (locked) crash::threadsLock.unlock();
    Report(nullptr, file, "%s", "");
}

bool ReportCrashCallStack(crash::listt* list, crash::textt* file, const sysFaultt& fault)
{
    if (GetSymbolTableBuild() != crashBuildNumber) {
        Report(list, file, "Incorrect DBEBUG.DBG file (build %d) for this version of Postmort -- call stack unavailable.",
               static_cast<int>(GetSymbolTableBuild()));
        return false;
    }
    char line[lineSize];
    int printed = 0;
    if (acceptCandidate(fault.rip, true) && describeAddress(fault.rip, line, sizeof line)) {
        addLine(list, file, line);
        ++printed;
    }
    // The stack, a page at a time: pages are the unit memory is mapped in, so a page either reads or ends the walk.
    static std::uint64_t page[pageSize / 8];
    std::uint64_t at = fault.gpr[regRsp] & ~std::uint64_t{7};
    const std::uint64_t limit = at + maxStackBytes;
    // After a stack overflow the stack pointer lies in the unmapped gap below the stack: start at its first page.
    for (int skipped = 0; skipped < 16 && !sys_probeRead(at, page, 8); ++skipped) at = (at & ~(pageSize - 1)) + pageSize;
    while (printed < maxStackLines && at < limit) {
        const std::uint64_t pageEnd = (at & ~(pageSize - 1)) + pageSize;
        if (!sys_probeRead(at, page, pageEnd - at)) break;
        for (std::uint64_t i = 0; i < (pageEnd - at) / 8 && printed < maxStackLines; ++i) {
            if (acceptCandidate(page[i], false) && describeAddress(page[i], line, sizeof line)) {
                addLine(list, file, line);
                ++printed;
            }
        }
        at = pageEnd;
    }
    return true;
}
