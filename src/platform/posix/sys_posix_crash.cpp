// sys_posix_crash.cpp -- POSIX signals behind the crash reporter: handlers on alternate stacks, a suspend signal that
// freezes the other threads, memory probes that cannot fault, the memory map, and the report process.
//
// The fault handler may run while the faulting code holds any lock (malloc's, stdio's, the loader's), so everything
// it reaches here uses system calls and static buffers only.
#include "platform/sys_crash.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/sys.h"

extern char** environ;

namespace {

// previousActions is filled and restored by the same index as this list.
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr std::size_t alternateStackSize = 256 * 1024;   // the report is built on it: the disassembler and formatting

void (*faultHandler)(const sysFaultt& fault);
struct sigaction previousActions[std::size(faultSignals)];   // what the handlers replaced, put back on removal
// Keeps a second installation from saving our own handlers as the previous ones.
bool installed;
std::atomic<pid_t> reportingThread{0};   // the thread inside the handler; 0 while none is
// Grows only, since a suspended thread never resumes; sys_suspendThreads therefore measures the
// increase.
std::atomic<int> suspendedCount{0};
int suspendSignal;                       // a real-time signal the program leaves alone
// Read end first, write end second; both are -1 when there is no pipe.
int probePipe[2] = {-1, -1};             // fallback probe where process_vm_readv is refused

// Doubles as the mark that this thread is prepared; null until then and after release.
thread_local void* alternateStack;

pid_t currentThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void copyFault(int signal, const siginfo_t* info, const ucontext_t* context, sysFaultt* fault)
{
    const greg_t* g = context->uc_mcontext.gregs;
    // The kernel's register order differs from that of gpr, so this table fixes what each gpr
    // index holds. Code reading the array must follow the same order.
    constexpr int order[16] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_RBP, REG_RSP,
                               REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 16; ++i) fault->gpr[i] = static_cast<std::uint64_t>(g[order[i]]);
    fault->rip = static_cast<std::uint64_t>(g[REG_RIP]);
    fault->eflags = static_cast<std::uint64_t>(g[REG_EFL]);
    // For example, 0x002b000000000033 splits into cs = 0x33, gs = 0, fs = 0 and ss = 0x2b.
    const auto segments = static_cast<std::uint64_t>(g[REG_CSGSFS]);   // cs, gs, fs, ss: 16 bits each
    fault->cs = static_cast<std::uint16_t>(segments);
    fault->gs = static_cast<std::uint16_t>(segments >> 16);
    fault->fs = static_cast<std::uint16_t>(segments >> 32);
    fault->ss = static_cast<std::uint16_t>(segments >> 48);
    // The context may carry no floating-point state; hasFpu tells the reader whether the fields
    // below were filled.
    if (context->uc_mcontext.fpregs) {
        fault->hasFpu = true;
        fault->fpuStatus = context->uc_mcontext.fpregs->swd;
        for (int i = 0; i < 8; ++i) {
            // Puts the ten bytes of an x87 register side by side: the 64-bit significand, then the
            // 16 bits of sign and exponent.
            std::memcpy(fault->st[i], context->uc_mcontext.fpregs->_st[i].significand, 8);
            std::memcpy(fault->st[i] + 8, &context->uc_mcontext.fpregs->_st[i].exponent, 2);
        }
    }
    fault->signal = signal;
    fault->signalCode = info->si_code;
    fault->exceptionCode = sys_exceptionCode(signal, info->si_code);
    // A breakpoint leaves the instruction pointer after the int3; the report points at the int3 itself.
    std::uint8_t before = 0;
    // The byte is probed, not read directly, as the address before rip may be unmapped. It is
    // compared with the int3 opcode because SIGTRAP has other causes too, such as single stepping,
    // where rip must stay.
    if (signal == SIGTRAP && sys_probeRead(fault->rip - 1, &before, 1) && before == 0xCC) fault->rip -= 1;
}

void onFault(int signal, siginfo_t* info, void* context)
{
    const pid_t self = currentThread();
    pid_t expected = 0;
    // The first faulting thread claims the report. On failure the exchange puts the owner's id
    // into expected, which tells a fault within the report from one in another thread.
    if (!reportingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) _exit(255);   // the report itself faulted
        for (;;) pause();                   // the thread reporting ends the process
    }
    // Static to keep the record off the signal stack; one copy is enough, as a single thread gets
    // this far.
    static sysFaultt fault;
    copyFault(signal, info, static_cast<const ucontext_t*>(context), &fault);
    if (faultHandler) faultHandler(fault);
    // Ends the process without exit handlers or stdio flushing, which could wait for a lock the
    // faulting code holds.
    _exit(255);
}

void onSuspend(int, siginfo_t*, void*)
{
    // Counted before parking, as sys_suspendThreads waits for this number.
    suspendedCount.fetch_add(1);
    sigset_t none;
    sigemptyset(&none);
    // sigsuspend returns whenever another handler has run, so the loop parks the thread again. The
    // empty set lifts the full mask for the wait, so a fatal signal can still arrive.
    for (;;) sigsuspend(&none);
}

}  // namespace

// Turns a signal and its si_code into one number for the report. Known pairs have fixed codes; the
// rest, including a SIGFPE with an unlisted si_code, reach the computed code at the end.
std::uint32_t sys_exceptionCode(int signal, int signalCode)
{
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
        return 0xC0000005u;
    case SIGTRAP:
        return 0x80000003u;
    case SIGILL:
        if (signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG) return 0xC0000096u;
        return 0xC000001Du;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTINV: return 0xC0000090u;
        default: break;
        }
        break;
    default:
        break;
    }
    // Packs the signal into bits 8 to 15 and the low byte of si_code below it. On Linux, abort()
    // raises signal 6 with si_code -6, which gives 0xE00006FA.
    return 0xE0000000u + static_cast<std::uint32_t>(signal & 0xFF) * 0x100u + static_cast<std::uint32_t>(signalCode & 0xFF);
}

void sys_installFaultHandler(void (*handler)(const sysFaultt& fault))
{
    // Set before the signals are hooked, so that a fault arriving in between finds the handler.
    faultHandler = handler;
    // Created once and kept across removal. Being non-blocking, a probe on a full or empty pipe
    // fails instead of hanging the report.
    if (probePipe[0] < 0 && pipe2(probePipe, O_CLOEXEC | O_NONBLOCK) != 0) probePipe[0] = probePipe[1] = -1;
    // SIGRTMIN is a run-time value in glibc, so this cannot be a constant.
    if (!suspendSignal) suspendSignal = SIGRTMIN + 4;

    struct sigaction action {};
    action.sa_sigaction = onFault;
    // ONSTACK lets the handler run after a stack overflow, provided the thread has called
    // sys_prepareThreadForFaults.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;   // NODEFER: a fault inside the report reaches onFault
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(faultSignals); ++i) sigaction(faultSignals[i], &action, installed ? nullptr : &previousActions[i]);
    installed = true;

    struct sigaction suspend {};
    suspend.sa_sigaction = onSuspend;
    suspend.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    // Blocks other signals until the thread has counted itself and parked.
    sigfillset(&suspend.sa_mask);
    sigaction(suspendSignal, &suspend, nullptr);
}

void sys_removeFaultHandler()
{
    if (!installed) return;
    // Puts back the fault signals' actions; the suspend handler and the probe pipe stay in place.
    for (std::size_t i = 0; i < std::size(faultSignals); ++i) sigaction(faultSignals[i], &previousActions[i], nullptr);
    installed = false;
    faultHandler = nullptr;
}

// Has to be called on the thread itself, since an alternate stack belongs to one thread. Calling
// it again changes nothing and returns true.
bool sys_prepareThreadForFaults()
{
    if (alternateStack) return true;
    void* stack = mmap(nullptr, alternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return false;
    stack_t description{};
    description.ss_sp = stack;
    description.ss_size = alternateStackSize;
    if (sigaltstack(&description, nullptr) != 0) {
        munmap(stack, alternateStackSize);
        return false;
    }
    alternateStack = stack;
    return true;
}

void sys_releaseThreadForFaults()
{
    if (!alternateStack) return;
    stack_t current{};
    // Other code may have installed its own alternate stack since; that one is left active.
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == alternateStack) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    // Comes after the stack is switched off; otherwise the next fault on this thread would run on
    // unmapped memory.
    munmap(alternateStack, alternateStackSize);
    alternateStack = nullptr;
}

int sys_suspendThreads(const std::uint32_t* ids, int count)
{
    const pid_t self = currentThread();
    // Threads stopped by earlier calls are already in the counter, so only the increase belongs to
    // this one.
    const int before = suspendedCount.load();
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        // Skips empty slots and the calling thread, which would otherwise park itself.
        if (ids[i] == 0 || static_cast<pid_t>(ids[i]) == self) continue;
        // A thread that has already ended makes the call fail and is not waited for.
        if (syscall(SYS_tgkill, getpid(), static_cast<pid_t>(ids[i]), suspendSignal) == 0) ++sent;
    }
    // Each stopped thread counts itself; wait up to half a second for all of them.
    for (int wait = 0; wait < 500 && suspendedCount.load() - before < sent; ++wait) {
        timespec millisecond{0, 1000000};
        nanosleep(&millisecond, nullptr);
    }
    // May be less than the number signalled if some threads did not stop in time.
    return suspendedCount.load() - before;
}

bool sys_probeRead(std::uint64_t address, void* buffer, std::size_t size)
{
    if (size == 0) return true;
    iovec local{buffer, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    // The kernel does the copying, so a bad address in our own process comes back as an error, not
    // as a signal.
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    // A short count means that the range runs into unreadable memory; the buffer may then be
    // partly filled.
    if (got >= 0) return static_cast<std::size_t>(got) == size;
    // EFAULT is a real answer about the address; other errors mean the call itself is unavailable,
    // so the pipe is tried.
    if (errno == EFAULT || probePipe[0] < 0) return false;
    // Refused (a sandbox): the kernel reports EFAULT rather than faulting when a pipe write reads bad memory.
    auto* to = static_cast<char*>(buffer);
    while (size > 0) {
        // Small pieces fit into the pipe, which each round leaves empty again.
        const std::size_t piece = size < 4096 ? size : 4096;
        const ssize_t written = write(probePipe[1], reinterpret_cast<const void*>(address), piece);
        if (written <= 0) return false;
        // Reading back delivers the bytes and also drains the pipe for the next piece.
        if (read(probePipe[0], to, static_cast<std::size_t>(written)) != written) return false;
        address += static_cast<std::uint64_t>(written);
        to += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// --- Memory map ---

namespace {

constexpr int maxRegions = 8192;

struct mapt {
    char text[1 << 20];                   // /proc/self/maps as read
    std::size_t length;
    struct entryt {
        std::uint64_t start, end;
        bool readable, executable;
        int pathStart, pathLength;        // into text; length 0 without a file
        int firstOfPath;                  // the entry the same file first appears in
    } entries[maxRegions];
    int count;
};
// Static because the fault handler must not allocate, and the text alone is larger than the
// alternate stack.
mapt regionMap;

// Moves p to the first character that is not a lower-case hex digit: from "7f3a-" it returns
// 0x7f3a and leaves p at the dash.
std::uint64_t parseHex(const char*& p, const char* end)
{
    std::uint64_t value = 0;
    for (; p < end; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace

bool sys_snapshotRegions()
{
    mapt& m = regionMap;
    m.count = 0;
    m.length = 0;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel hands the map out in pieces, so reading goes on until nothing more comes. A full
    // buffer asks for 0 bytes and ends the loop as well.
    for (;;) {
        const ssize_t got = read(fd, m.text + m.length, sizeof m.text - m.length);
        if (got <= 0) break;
        m.length += static_cast<std::size_t>(got);
    }
    close(fd);

    const char* end = m.text + m.length;
    for (const char* p = m.text; p < end && m.count < maxRegions;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!lineEnd) lineEnd = end;
        auto& e = m.entries[m.count];
        e.start = parseHex(p, lineEnd);
        if (p < lineEnd && *p == '-') ++p;
        e.end = parseHex(p, lineEnd);
        // p stands on the space before the permissions, such as " r-xp", so p[1] is the read flag
        // and p[3] the execute flag.
        if (p + 4 < lineEnd) {
            e.readable = p[1] == 'r';
            e.executable = p[3] == 'x';
        }
        // The path is the sixth field: skip permissions, offset, device and inode.
        for (int field = 0; field < 4 && p < lineEnd; ++field) {
            while (p < lineEnd && *p == ' ') ++p;
            while (p < lineEnd && *p != ' ') ++p;
        }
        while (p < lineEnd && *p == ' ') ++p;
        e.pathStart = static_cast<int>(p - m.text);
        // Names such as "[stack]" and anonymous mappings do not begin with a slash and count as
        // having no file.
        e.pathLength = *p == '/' ? static_cast<int>(lineEnd - p) : 0;
        e.firstOfPath = m.count;
        for (int i = 0; i < m.count && e.pathLength; ++i) {
            const auto& o = m.entries[i];
            if (o.pathLength == e.pathLength && std::memcmp(m.text + o.pathStart, p, static_cast<std::size_t>(e.pathLength)) == 0) {
                // Takes over the earlier entry's own link, so the mappings of one file all point
                // to its first.
                e.firstOfPath = o.firstOfPath;
                break;
            }
        }
        ++m.count;
        p = lineEnd + 1;
    }
    return m.count > 0;
}

// Searches the last snapshot, so sys_snapshotRegions must have run before; with no entries it
// returns false.
bool sys_findRegion(std::uint64_t address, sysRegiont* region)
{
    const mapt& m = regionMap;
    for (int i = 0; i < m.count; ++i) {
        const auto& e = m.entries[i];
        // The end address is exclusive, as in the map itself.
        if (address < e.start || address >= e.end) continue;
        *region = {};
        region->start = e.start;
        region->end = e.end;
        region->readable = e.readable;
        region->executable = e.executable;
        if (e.pathLength) {
            // The start of the file's first mapping, so that address minus moduleBase is an offset
            // into the module even from a later mapping.
            region->moduleBase = m.entries[e.firstOfPath].start;
            const char* path = m.text + e.pathStart;
            int nameStart = e.pathLength;
            while (nameStart > 0 && path[nameStart - 1] != '/') --nameStart;
            int nameEnd = e.pathLength;
            // Cuts the name at its last dot, so "/usr/lib/libc.so.6" gives "libc.so". The search
            // stops before the first character, which keeps a name like ".hidden" whole.
            for (int k = e.pathLength - 1; k > nameStart; --k) {
                if (path[k] == '.') {
                    nameEnd = k;
                    break;
                }
            }
            int length = nameEnd - nameStart;
            // Leaves room for the terminator when a long name is cut.
            if (length > static_cast<int>(sizeof region->moduleName) - 1) length = sizeof region->moduleName - 1;
            std::memcpy(region->moduleName, path + nameStart, static_cast<std::size_t>(length));
            region->moduleName[length] = '\0';
        }
        return true;
    }
    return false;
}

// --- Report files and the report process ---

void sys_systemName(char* buffer, std::size_t size)
{
    utsname name;
    if (uname(&name) != 0) {
        sys_format(buffer, size, "%s", "unknown system");
        return;
    }
    sys_format(buffer, size, "%s %s (%s) [%s]", name.sysname, name.release, name.machine, name.version);
}

// Replaces the program's file name with the given one: "/opt/app/run" and "log.txt" give
// "/opt/app/log.txt". When it returns false, the buffer may hold an unterminated path.
bool sys_pathBesideProgram(char* buffer, std::size_t size, const char* name)
{
    if (size < 2) return false;
    // readlink adds no terminator; the final copy brings one along with the name.
    const ssize_t length = readlink("/proc/self/exe", buffer, size - 1);
    if (length <= 0) return false;
    std::size_t folderEnd = static_cast<std::size_t>(length);
    while (folderEnd > 0 && buffer[folderEnd - 1] != '/') --folderEnd;
    const std::size_t nameLength = std::strlen(name);
    if (folderEnd + nameLength + 1 > size) return false;
    std::memcpy(buffer + folderEnd, name, nameLength + 1);
    return true;
}

namespace {

bool writeAll(int fd, const char* text, std::size_t size)
{
    // A write may take just part of the text or be interrupted by a signal, so it goes on with the
    // rest.
    while (size > 0) {
        const ssize_t written = write(fd, text, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// strerrordesc_np reads a fixed table: no locale, no allocation.
const char* sys_writeWholeFile(const char* path, const char* text, std::size_t size)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return strerrordesc_np(errno);
    errno = 0;
    int failure = writeAll(fd, text, size) ? 0 : (errno != 0 ? errno : EIO);   // a write of nothing sets no errno
    // Closing can report an error that the writes did not; an earlier failure takes precedence.
    if (close(fd) != 0 && failure == 0) failure = errno;
    return failure == 0 ? nullptr : strerrordesc_np(failure);
}

void sys_writeStandardError(const char* text, std::size_t size) { writeAll(2, text, size); }

bool sys_crashDisplayAvailable()
{
    if (sys_isHeadless()) return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && *x11) || (wayland && *wayland);
}

// Runs this program again with the report in a memory file and waits for it. Returns the new
// process's exit status, or -1 if it could not be started or was ended by a signal.
int sys_runReportProcess(const char* report, std::size_t size)
{
    const int fd = static_cast<int>(syscall(SYS_memfd_create, "crash report", 0));   // inherited by the new process
    if (fd < 0) return -1;
    if (!writeAll(fd, report, size) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    static char fdText[16];
    sys_format(fdText, sizeof fdText, "%d", fd);
    static char program[] = "/proc/self/exe";
    static char option[] = "--crash-report";
    static char* arguments[] = {program, option, fdText, nullptr};

    // A bare fork: the library's fork runs at-fork handlers that take locks the crashed code may hold.
    const pid_t child = static_cast<pid_t>(syscall(SYS_fork));
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);   // the window goes when the crashed program is killed
        sigset_t none;
        sigemptyset(&none);
        // The child inherits the mask of the crashed thread and execve keeps it, so it is cleared
        // for the new program.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program, arguments, environ);
        // Reached only if execve failed; the parent then sees status 127.
        _exit(127);
    }
    // The child has its own copy of the descriptor, so the parent's can go.
    close(fd);
    if (child < 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool sys_readHandedOverReport(int fd, char* buffer, std::size_t size, std::size_t* length)
{
    *length = 0;
    while (*length < size) {
        // Reads at explicit offsets, so the position the descriptor was left at does not matter.
        const ssize_t got = pread(fd, buffer + *length, size - *length, static_cast<off_t>(*length));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        *length += static_cast<std::size_t>(got);
    }
    close(fd);
    // An empty report counts as a failure. No terminator is added, so length alone marks the end.
    return *length > 0;
}

void sys_exitNow(int status) { _exit(status); }
