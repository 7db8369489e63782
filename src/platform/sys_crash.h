// sys_crash.h -- the system side of the crash reporter: catching faults, freezing threads, reading memory that may
// not be there, and handing a finished report to a fresh process that shows it. Each system has its half: POSIX
// signals (posix/sys_posix_crash.cpp) and Windows' structured exceptions (windows/sys_win_crash.cpp).
//
// Everything marked "fault-safe" may be called from the fault handler: it neither allocates nor takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>

// The machine state a fault left behind, from the signal context or the exception's context record.
struct sysFaultt {
    std::uint32_t exceptionCode;    // the exception's code; for a signal, sys_exceptionCode's
    int signal;                     // the signal and its si_code, as delivered; 0 for an exception
    int signalCode;
    std::uint64_t gpr[16];          // rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, r8 ... r15
    std::uint64_t rip;              // the faulting instruction (an exception's own address)
    std::uint64_t eflags;
    std::uint16_t cs, ss, fs, gs;
    std::uint16_t fpuStatus;        // x87 status word; bits 11-13 are the top of the register stack
    std::uint8_t st[8][10];         // x87 registers in stack order st(0) ... st(7), mantissa's low 64 bits first
    bool hasFpu;                    // st and fpuStatus were saved
};

// Indexes into sysFaultt::gpr.
enum sysRegister { regRax, regRbx, regRcx, regRdx, regRsi, regRdi, regRbp, regRsp, regR8 };

// The POSIX half's exception codes for signals (the names the report gives them are the crash reporter's):
//   SIGSEGV, SIGBUS                        0xC0000005 access violation
//   SIGFPE  FPE_INTDIV / FPE_INTOVF        0xC0000094 / 0xC0000095
//   SIGFPE  FPE_FLTDIV / FLTOVF / FLTUND   0xC000008E / 0xC0000091 / 0xC0000093
//   SIGFPE  FPE_FLTRES / FPE_FLTINV        0xC000008F / 0xC0000090
//   SIGILL  ILL_PRVOPC / ILL_PRVREG        0xC0000096 privileged instruction; any other SIGILL 0xC000001D
//   SIGTRAP                                0x80000003 breakpoint
// Anything else (SIGABRT, SIGFPE FPE_FLTSUB, ...) is 0xE0000000 + signal * 0x100 + (si_code & 0xFF), a code no
// table names: abort() from a thread, signal 6 with si_code SI_TKILL (-6), gives 0xE00006FA.
std::uint32_t sys_exceptionCode(int signal, int signalCode);

// Catches every fault of the process and calls the handler, which must not return: on POSIX SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP and SIGABRT, handled on the faulting thread's alternate stack; on Windows every exception
// nothing else handles, and abort(), handled on a reporting thread of its own while the faulting one waits. A fault
// while the handler runs ends the process with status 255; a fault on another thread meanwhile waits for the report
// to end the process.
void sys_installFaultHandler(void (*handler)(const sysFaultt& fault));
void sys_removeFaultHandler();   // the signals' earlier actions again

// Gives the calling thread what its faults need to be handled, stack overflows included (an alternate stack; stack
// kept in reserve), and takes it back. Safe to call more than once.
bool sys_prepareThreadForFaults();
void sys_releaseThreadForFaults();

// Fault-safe. Stops the threads with these identifiers (never the calling one) until the process ends; waits a
// short while for each to stop. Returns how many stopped.
int sys_suspendThreads(const std::uint32_t* ids, int count);

// Fault-safe. Copies size bytes at address into buffer without ever faulting; false when any of them cannot be read.
bool sys_probeRead(std::uint64_t address, void* buffer, std::size_t size);

// One mapping of the process's memory.
struct sysRegiont {
    std::uint64_t start, end;       // [start, end)
    bool readable, executable;
    std::uint64_t moduleBase;       // the lowest address the same file is mapped at; 0 without a file
    char moduleName[64];            // the file's name without folder and without its last extension; empty without
};

// Fault-safe. Reads the process's memory map once (call again to refresh); false when it cannot be read.
bool sys_snapshotRegions();
// Fault-safe. The mapping holding address in the last snapshot; false when none does.
bool sys_findRegion(std::uint64_t address, sysRegiont* region);

// Fault-safe. The system's name and version: "Linux 6.1.0-18-amd64 (x86_64) [#1 SMP ...]" (kernel name, release,
// machine, version), "Windows 10.0 (Win2000 build 19045) []" (version, family, build, service pack).
void sys_systemName(char* buffer, std::size_t size);

// Fault-safe. The full path of the program's file with its file-name part replaced by name.
bool sys_pathBesideProgram(char* buffer, std::size_t size, const char* name);

// Fault-safe. Writes the whole text to a file, created or truncated (not shared while open); the path is UTF-8.
// Null when it is written, else why not ("Permission denied", "Access is denied").
const char* sys_writeWholeFile(const char* path, const char* text, std::size_t size);
void sys_writeStandardError(const char* text, std::size_t size);   // fault-safe

// Whether a window could be shown at all: SDL is not told to stay off-screen, and on POSIX a display is named.
bool sys_crashDisplayAvailable();   // fault-safe

// Fault-safe. Starts the program again as "PROGRAM --crash-report FD" with the report readable from FD (a file
// descriptor; on Windows an inherited handle to shared memory) and waits for it to end. Returns its exit status,
// or -1 when it could not be started.
int sys_runReportProcess(const char* report, std::size_t size);
// The report handed over by sys_runReportProcess, in the new process: the text, and false when fd holds none.
bool sys_readHandedOverReport(int fd, char* buffer, std::size_t size, std::size_t* length);

[[noreturn]] void sys_exitNow(int status);   // fault-safe: no exit handlers, no flushing
