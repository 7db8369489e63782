// sys_win_thread.cpp -- thread identity and handles on Windows.
#include "platform/sys_thread.h"

#include <windows.h>

#include <new>

struct systhreadt {
    HANDLE handle;   // a real handle, usable from any thread, unlike the pseudo handle GetCurrentThread gives
};

std::uint32_t sys_currentThreadId() { return GetCurrentThreadId(); }

hthreadt sys_openCurrentThread()
{
    HANDLE handle = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    auto* thread = new (std::nothrow) systhreadt{handle};
    if (!thread) CloseHandle(handle);
    return thread;
}

void sys_closeThread(hthreadt thread)
{
    if (!thread) return;
    CloseHandle(thread->handle);
    delete thread.ptr;
}

void sys_runInBackground() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE); }
