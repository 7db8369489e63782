// sys_posix_thread.cpp -- thread identity on POSIX threads.
#include "platform/sys_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

// Pairs a pthread handle with the kernel's thread id; opening allocates the record without
// throwing, and closing deletes it.
struct systhreadt {
    pthread_t thread;
    std::uint32_t id;
};

std::uint32_t sys_currentThreadId() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

hthreadt sys_openCurrentThread() { return new (std::nothrow) systhreadt{pthread_self(), sys_currentThreadId()}; }

void sys_closeThread(hthreadt thread) { delete thread.ptr; }

// Linux applies this to the one thread whose id is given; 19 is the lowest priority.
void sys_runInBackground() { setpriority(PRIO_PROCESS, static_cast<id_t>(sys_currentThreadId()), 19); }
