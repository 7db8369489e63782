// sys_win_crash.cpp -- structured exceptions behind the crash reporter: the unhandled-exception filter, a reporting
// thread with a stack of its own, suspended threads, and the report process.
//
// The filter runs on the faulting thread, whose stack may be all but used up (a stack overflow) and which may hold
// any lock. It only copies the machine state and wakes the reporting thread, made when the handler is installed,
// which builds the report on its own stack while the faulting thread waits. The report reads memory only where
// VirtualQuery shows it readable (sys_win_modules.cpp), and nothing on the way allocates or takes the loader's lock
// until the report process is started.
#include "platform/sys_crash.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/sys.h"

namespace {

constexpr SIZE_T reporterStackSize = 1 << 20;        // the report is built on it: the disassembler and formatting
constexpr ULONG stackGuarantee = 64 * 1024;          // what a thread keeps for its filter after its stack overflowed
constexpr DWORD abortException = 0x40000015;         // STATUS_FATAL_APP_EXIT: what abort() is known by on Windows

void (*faultHandler)(const sysFaultt& fault);
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter;           // what the filter replaced, put back on removal
void (*previousAbort)(int);
bool installed;

HANDLE reporterThread;
DWORD reporterId;
HANDLE reporterWake;                                   // set once a fault is waiting to be reported
std::atomic<bool> reporterStop{false};                 // the handler is removed: the reporting thread ends
std::atomic<DWORD> reportingThread{0};                 // the thread whose fault is being reported; 0 while none is
sysFaultt fault;                                       // the fault being reported

// Cached while nothing has faulted: the program's path and the system's name take locks to find out.
wchar_t programPath[32768];   // the longest path Windows names
char systemName[200];

void copyFault(const EXCEPTION_POINTERS* info, sysFaultt* to)
{
    const CONTEXT& c = *info->ContextRecord;
    const DWORD64 order[16] = {c.Rax, c.Rbx, c.Rcx, c.Rdx, c.Rsi, c.Rdi, c.Rbp, c.Rsp,
                               c.R8,  c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15};
    for (int i = 0; i < 16; ++i) to->gpr[i] = order[i];
    to->exceptionCode = info->ExceptionRecord->ExceptionCode;
    to->signal = to->signalCode = 0;
    // The exception's own address: a breakpoint's is the int3 itself, a raised exception's the raising call.
    to->rip = reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress);
    to->eflags = c.EFlags;
    to->cs = c.SegCs;
    to->ss = c.SegSs;
    to->fs = c.SegFs;
    to->gs = c.SegGs;
    to->hasFpu = (c.ContextFlags & CONTEXT_FLOATING_POINT) == CONTEXT_FLOATING_POINT;
    if (to->hasFpu) {
        to->fpuStatus = c.FltSave.StatusWord;
        // The FXSAVE area keeps the x87 registers in stack order, 16 bytes each, the 80-bit value first.
        for (int i = 0; i < 8; ++i) std::memcpy(to->st[i], &c.FltSave.FloatRegisters[i], 10);
    }
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info)
{
    const DWORD self = GetCurrentThreadId();
    if (self == reporterId) TerminateProcess(GetCurrentProcess(), 255);   // the report itself faulted
    DWORD expected = 0;
    if (!reportingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) TerminateProcess(GetCurrentProcess(), 255);
        for (;;) Sleep(INFINITE);   // the thread reporting ends the process
    }
    copyFault(info, &fault);
    if (!reporterThread) {   // no thread of its own: report on this stack, which is all there is
        if (faultHandler) faultHandler(fault);
        TerminateProcess(GetCurrentProcess(), 255);
    }
    SetEvent(reporterWake);
    WaitForSingleObject(reporterThread, INFINITE);   // it ends the process
    TerminateProcess(GetCurrentProcess(), 255);
    return EXCEPTION_EXECUTE_HANDLER;
}

DWORD WINAPI runReporter(void*)
{
    WaitForSingleObject(reporterWake, INFINITE);
    if (reporterStop.load()) return 0;
    if (faultHandler) faultHandler(fault);
    TerminateProcess(GetCurrentProcess(), 255);
    return 0;
}

// abort() raises SIGABRT and then ends the program with status 3, raising no exception: this turns it into one, so
// that it is reported like any fault, under the exception code Windows gives it.
void onAbort(int)
{
    RaiseException(abortException, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

void findSystemName()
{
    // GetVersionEx reports what the program's manifest asks for; the system's own call reports the truth.
    using getVersiont = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    const auto getVersion = reinterpret_cast<getVersiont>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    if (!getVersion || getVersion(&version) != 0) {
        sys_format(systemName, sizeof systemName, "%s", "Windows (version unknown)");
        return;
    }
    char servicePack[128] = "";
    WideCharToMultiByte(CP_UTF8, 0, version.szCSDVersion, -1, servicePack, sizeof servicePack, nullptr, nullptr);
    const char* platform = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? (version.dwMinorVersion == 0 ? "95" : "98")
                           : version.dwPlatformId == VER_PLATFORM_WIN32_NT    ? (version.dwMajorVersion < 5 ? "NT" : "2000")
                                                                              : "?";
    sys_format(systemName, sizeof systemName, "Windows %d.%d (Win%s build %d) [%s]", static_cast<int>(version.dwMajorVersion),
               static_cast<int>(version.dwMinorVersion), platform, static_cast<int>(version.dwBuildNumber & 0xFFFF), servicePack);
}

bool findProgramPath()
{
    if (programPath[0]) return true;
    const DWORD length = GetModuleFileNameW(nullptr, programPath, std::size(programPath));
    if (length == 0 || length >= std::size(programPath)) {
        programPath[0] = L'\0';
        return false;
    }
    return true;
}

}  // namespace

void sys_installFaultHandler(void (*handler)(const sysFaultt& fault))
{
    faultHandler = handler;
    findProgramPath();
    if (!systemName[0]) findSystemName();
    if (!reporterThread) {
        reporterStop = false;
        reporterWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        reporterThread = reporterWake ? CreateThread(nullptr, reporterStackSize, runReporter, nullptr,
                                                     STACK_SIZE_PARAM_IS_A_RESERVATION, &reporterId)
                                      : nullptr;
    }
    if (installed) return;
    previousFilter = SetUnhandledExceptionFilter(onUnhandledException);
    previousAbort = std::signal(SIGABRT, onAbort);
    // abort()'s message goes to standard error, not to a message box that would wait before the report.
    _set_error_mode(_OUT_TO_STDERR);
    installed = true;
}

void sys_removeFaultHandler()
{
    if (installed) {
        SetUnhandledExceptionFilter(previousFilter);
        std::signal(SIGABRT, previousAbort == SIG_ERR ? SIG_DFL : previousAbort);
        installed = false;
    }
    faultHandler = nullptr;
    if (reporterThread) {
        reporterStop = true;
        SetEvent(reporterWake);
        WaitForSingleObject(reporterThread, INFINITE);
        CloseHandle(reporterThread);
        reporterThread = nullptr;
        reporterId = 0;
    }
    if (reporterWake) CloseHandle(reporterWake);
    reporterWake = nullptr;
}

// The guarantee is the thread's for as long as it runs; there is nothing to give back.
bool sys_prepareThreadForFaults()
{
    ULONG size = stackGuarantee;
    const bool guaranteed = SetThreadStackGuarantee(&size) != 0;
    // The system keeps a guard page below the stack in use and moves it down as the stack grows; the guarantee is
    // left when it can go no further. Where the whole stack is committed from the start (Wine's first thread), the
    // one guard page lies at the very bottom, and reaching it leaves no room to report the overflow: a guard page
    // put just below the stack in use here moves down the same way.
    constexpr std::uintptr_t page = 4096;
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    void* below = reinterpret_cast<void*>((frame & ~(page - 1)) - 2 * page);
    MEMORY_BASIC_INFORMATION stack{}, there{};
    if (VirtualQuery(reinterpret_cast<const void*>(frame), &stack, sizeof stack) && VirtualQuery(below, &there, sizeof there) &&
        there.AllocationBase == stack.AllocationBase && there.State == MEM_COMMIT && there.Protect == PAGE_READWRITE) {
        DWORD before = 0;
        VirtualProtect(below, page, PAGE_READWRITE | PAGE_GUARD, &before);
    }
    return guaranteed;
}

void sys_releaseThreadForFaults() {}

int sys_suspendThreads(const std::uint32_t* ids, int count)
{
    const DWORD self = GetCurrentThreadId();
    int stopped = 0;
    for (int i = 0; i < count; ++i) {
        if (ids[i] == 0 || ids[i] == self) continue;
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, ids[i]);
        if (!thread) continue;
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
            // SuspendThread only asks; reading the thread's registers waits until it has stopped.
            CONTEXT context{};
            context.ContextFlags = CONTEXT_CONTROL;
            GetThreadContext(thread, &context);
            ++stopped;
        }
        CloseHandle(thread);
    }
    return stopped;
}

// --- Report files and the report process ---

void sys_systemName(char* buffer, std::size_t size)
{
    if (!systemName[0]) findSystemName();
    sys_format(buffer, size, "%s", systemName);
}

bool sys_pathBesideProgram(char* buffer, std::size_t size, const char* name)
{
    if (size < 2 || !findProgramPath()) return false;
    const int length = WideCharToMultiByte(CP_UTF8, 0, programPath, -1, buffer, static_cast<int>(size), nullptr, nullptr);
    if (length <= 0) return false;
    std::size_t folderEnd = static_cast<std::size_t>(length - 1);
    while (folderEnd > 0 && buffer[folderEnd - 1] != '\\' && buffer[folderEnd - 1] != '/') --folderEnd;
    const std::size_t nameLength = std::strlen(name);
    if (folderEnd + nameLength + 1 > size) return false;
    std::memcpy(buffer + folderEnd, name, nameLength + 1);
    return true;
}

namespace {

// The texts of the failures a report file meets; the rest by number.
const char* failureText(DWORD error)
{
    static constexpr struct {
        DWORD code;
        const char* text;
    } texts[] = {
        {ERROR_ACCESS_DENIED, "Access is denied"},
        {ERROR_PATH_NOT_FOUND, "The folder does not exist"},
        {ERROR_FILE_NOT_FOUND, "The folder does not exist"},
        {ERROR_SHARING_VIOLATION, "Another program has the file open"},
        {ERROR_WRITE_PROTECT, "The medium is write-protected"},
        {ERROR_DISK_FULL, "There is not enough space on the disk"},
        {ERROR_HANDLE_DISK_FULL, "There is not enough space on the disk"},
        {ERROR_FILENAME_EXCED_RANGE, "The name is too long"},
    };
    for (const auto& t : texts)
        if (t.code == error) return t.text;
    static char other[40];
    sys_format(other, sizeof other, "system error %lu", static_cast<unsigned long>(error));
    return other;
}

bool writeAll(HANDLE file, const char* text, std::size_t size)
{
    while (size > 0) {
        const DWORD piece = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, text, piece, &written, nullptr) || written == 0) return false;
        text += written;
        size -= written;
    }
    return true;
}

}  // namespace

const char* sys_writeWholeFile(const char* path, const char* text, std::size_t size)
{
    static wchar_t widePath[32768];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, static_cast<int>(std::size(widePath))) <= 0)
        return "The name is not valid";
    const HANDLE file = CreateFileW(widePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failureText(GetLastError());
    DWORD failure = writeAll(file, text, size) ? 0 : GetLastError();
    if (!CloseHandle(file) && failure == 0) failure = GetLastError();
    return failure == 0 ? nullptr : failureText(failure);
}

void sys_writeStandardError(const char* text, std::size_t size)
{
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error && error != INVALID_HANDLE_VALUE) writeAll(error, text, size);
}

// Windows always has a desktop to show a window on, except where it is told to stay off-screen.
bool sys_crashDisplayAvailable() { return !sys_isHeadless(); }

int sys_runReportProcess(const char* report, std::size_t size)
{
    if (!findProgramPath()) return -1;
    // The report goes over in shared memory the new process inherits, ended by a zero byte.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const std::uint64_t bytes = std::uint64_t{size} + 1;
    const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE, static_cast<DWORD>(bytes >> 32),
                                              static_cast<DWORD>(bytes), nullptr);
    if (!mapping) return -1;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes);
    if (!view) {
        CloseHandle(mapping);
        return -1;
    }
    std::memcpy(view, report, size);
    static_cast<char*>(view)[size] = '\0';
    UnmapViewOfFile(view);

    static wchar_t commandLine[std::size(programPath) + 64];
    static char handleText[24];
    sys_format(handleText, sizeof handleText, "%lu", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(mapping)));
    std::size_t at = 0;
    const auto add = [&](const wchar_t* text) {
        while (*text && at + 1 < std::size(commandLine)) commandLine[at++] = *text++;
        commandLine[at] = L'\0';
    };
    add(L"\"");
    add(programPath);
    add(L"\" --crash-report ");
    for (const char* digit = handleText; *digit && at + 1 < std::size(commandLine); ++digit) commandLine[at++] = static_cast<wchar_t>(*digit);
    commandLine[at] = L'\0';

    // The window goes when the crashed program is ended: the new process lives in a job that ends with this one.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(programPath, commandLine, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(mapping);   // the new process holds its own handle
    if (!started) {
        if (job) CloseHandle(job);
        return -1;
    }
    if (job) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    const bool ended = GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    if (job) CloseHandle(job);
    return ended ? static_cast<int>(status) : -1;
}

bool sys_readHandedOverReport(int fd, char* buffer, std::size_t size, std::size_t* length)
{
    *length = 0;
    const auto mapping = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(static_cast<unsigned>(fd)));
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view) {
        MEMORY_BASIC_INFORMATION region{};
        const std::size_t mapped = VirtualQuery(view, &region, sizeof region) ? region.RegionSize : 0;
        const char* text = static_cast<const char*>(view);
        while (*length < size && *length < mapped && text[*length]) ++*length;
        std::memcpy(buffer, text, *length);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return *length > 0;
}

void sys_exitNow(int status)
{
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;) Sleep(INFINITE);
}
