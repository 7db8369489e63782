// crash_faults.cpp -- faults raised on purpose, to see and test the crash report.
#include "crash/disasm.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace crash {

// Each fault sits in its own routine, not inlined, so the report's call stack names it.

[[gnu::noinline]] void raiseNullAccess()
{
    volatile int* volatile target = nullptr;   // volatile: the compiler can neither see the null nor drop the store
    *target = 0x51;
}

[[gnu::noinline]] int raiseDivideByZero()
{
    volatile int zero = 0;
    volatile int quotient = 1000 / zero;
    return quotient;
}

[[gnu::noinline]] void raiseIllegalInstruction() { __builtin_trap(); }

[[gnu::noinline]] void raiseAbort() { std::abort(); }

[[gnu::noinline]] int raiseStackOverflow(int depth)
{
    volatile char frame[2048];   // a large frame, so the stack runs out quickly
    frame[0] = static_cast<char>(depth);
    const volatile bool forever = true;
    if (forever) return raiseStackOverflow(depth + 1) + frame[0];
    return 0;
}

[[gnu::noinline]] void raiseNullAccessInThread()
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
