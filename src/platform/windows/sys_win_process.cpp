// sys_win_process.cpp -- the process's clocks, sleeps, memory figure, file name, text output and message boxes on
// Windows.
#include "platform/sys.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <vector>

#include "platform/sys_native.h"
#include "platform/windows/sys_win_local.h"

namespace {

// The player is a program of the Windows subsystem, so no console window opens beside the show. Run from a console,
// it prints its help, reports and figures into that console; output redirected to a file or a pipe stays there. This
// runs before main, so that nothing is printed before the streams are in place.
[[gnu::constructor]] void joinParentConsole()
{
    auto given = [](DWORD stream) {
        const HANDLE handle = GetStdHandle(stream);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE;
    };
    const bool output = given(STD_OUTPUT_HANDLE), errors = given(STD_ERROR_HANDLE);
    if ((output && errors) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!output) std::freopen("CONOUT$", "w", stdout);
    if (!errors) std::freopen("CONOUT$", "w", stderr);
}

std::uint64_t counterFrequency()
{
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    return frequency;
}

std::uint64_t counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<std::uint64_t>(now.QuadPart);
}

}  // namespace

std::uint64_t sys::monotonicMilliseconds()
{
    const std::uint64_t ticks = counter(), frequency = counterFrequency();
    return ticks / frequency * 1000u + ticks % frequency * 1000u / frequency;   // no overflow for centuries
}

void sys::sleepMilliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

double sys_getRealTime() { return static_cast<double>(counter()) / static_cast<double>(counterFrequency()); }

double sys_peakMemoryMiB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0.0;
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

bool sys::displayNamed() { return true; }   // a desktop is always there

const char* sys::headlessVideoDriver() { return nullptr; }   // SDL's off-screen driver has no OpenGL here

void sys::showMessageBox(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

std::wstring sys::win::programPath()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) return std::wstring(path.data(), length);
        if (path.size() >= 32768) return {};   // longer than any Windows path
        path.resize(path.size() * 2);
    }
}
