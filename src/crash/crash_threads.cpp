// crash_threads.cpp -- the list of threads the crash reporter names and suspends.
#include "crash/crash_local.h"

#include "platform/sys_crash.h"

namespace crash {
constinit List threads;
std::mutex threadsLock;   // not constinit: some thread libraries make a mutex at run time
}

namespace {

thread_local threadDatat current;   // the calling thread's record, zero at thread start

void CrashInitializeThread(const char* name)
{
    const std::uint32_t id = sys_currentThreadId();
    std::lock_guard<std::mutex> lock(crash::threadsLock);
    if (crash::threads.Contains(&current)) return;
    sys_prepareThreadForFaults();   // its own alternate stack, so that even its stack overflowing is reported
    current.threadHandle = sys_openCurrentThread();
    if (!current.threadHandle) return;
    current.name = name;
    current.threadId = id;
    crash::threads.AddHead(&current);
}

void CrashDeinitializeThread()
{
    {
        std::lock_guard<std::mutex> lock(crash::threadsLock);
        if (crash::threads.Contains(&current)) crash::threads.Remove(&current);
    }
    sys_closeThread(current.threadHandle);
    sys_releaseThreadForFaults();
    current = {};
}

}  // namespace

void List::AddHead(threadDatat* record)
{
    record->prev = &head;
    record->next = head.next;
    head.next->prev = record;
    head.next = record;
}

void List::Remove(threadDatat* record)
{
    record->prev->next = record->next;
    record->next->prev = record->prev;
    record->next = record->prev = nullptr;
}

bool List::Contains(const threadDatat* record) const { return record->next != nullptr; }

void InitThreadData(const char* name) { CrashInitializeThread(name); }
void DeinitThreadData() { CrashDeinitializeThread(); }
