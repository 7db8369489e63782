// sys_thread.h -- thread identity and handles for the crash reporter, and background threads.
#pragma once

#include <cstdint>

#include "platform/sys_handle.h"

struct systhreadt;
using hthreadt = handlet<systhreadt>;

std::uint32_t sys_currentThreadId();   // never 0
hthreadt sys_openCurrentThread();      // a handle to the calling thread that other threads may use; null on failure
void sys_closeThread(hthreadt thread);

// Lets the calling thread run only when the other threads leave a processor free (as far as the system allows).
void sys_runInBackground();
