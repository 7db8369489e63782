// crash_faults.cpp -- faults raised on purpose, to see and test the crash report.
#include "crash/disasm.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace crash {

// Each fault sits in its own routine, not inlined, so the report's call stack names it. The sanitizers are kept out
// of them: the fault itself, not a sanitizer's report of it, is what they are for.
#define CRASH_FAULT [[gnu::noinline, gnu::no_sanitize("address", "undefined")]]

CRASH_FAULT void raiseNullAccess()
{
    volatile int* volatile target = nullptr;   // volatile: the compiler can neither see the null nor drop the store
    *target = 0x51;
}

CRASH_FAULT int raiseDivideByZero()
{
    volatile int zero = 0;
    volatile int quotient = 1000 / zero;
    return quotient;
}

// The condition keeps the compiler from treating the routine as one that never returns, which would leave the call
// to it as its caller's last instruction and the return address outside the caller.
CRASH_FAULT void raiseIllegalInstruction()
{
    const volatile bool trap = true;
    if (trap) __builtin_trap();
}

// Called through a pointer the compiler cannot see through, with work after it, so the call is neither a jump nor
// the routine's last instruction: its return address still lies inside raiseAbort.
volatile int abortReturned;
CRASH_FAULT void raiseAbort()
{
    void (*volatile stop)() = std::abort;
    stop();
    abortReturned = 1;
}

CRASH_FAULT int raiseStackOverflow(int depth)
{
    volatile char frame[2048];   // a large frame, so the stack runs out quickly
    frame[0] = static_cast<char>(depth);
    const volatile bool forever = true;
    if (forever) return raiseStackOverflow(depth + 1) + frame[0];
    return 0;
}

CRASH_FAULT void raiseNullAccessInThread()
{
    std::thread faulting([] {
        disasm_addThread("Faulting thread");
        raiseNullAccess();
    });
    // The main thread keeps running (not blocked in a join) until the report stops it; bounded, in case it never does.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
    faulting.join();
}

}  // namespace crash

bool disasm_crashTest(const char* kind)
{
    if (std::strcmp(kind, "null") == 0) crash::raiseNullAccess();
    else if (std::strcmp(kind, "divide") == 0) crash::raiseDivideByZero();
    else if (std::strcmp(kind, "illegal") == 0) crash::raiseIllegalInstruction();
    else if (std::strcmp(kind, "abort") == 0) crash::raiseAbort();
    else if (std::strcmp(kind, "stack") == 0) crash::raiseStackOverflow(0);
    else if (std::strcmp(kind, "thread") == 0) crash::raiseNullAccessInThread();
    else return false;
    return true;
}
