// crash_local.h -- the registered-thread list shared by the crash reporter's files and tests.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/sys_thread.h"

struct threadDatat {
    const char* name;        // owned by the caller, never copied; null is listed as "unknown"
    std::uint32_t threadId;
    hthreadt threadHandle;   // usable from other threads; closed at deregistration
    threadDatat* next;       // towards the tail: older registrations
    threadDatat* prev;       // towards the head: newer registrations
};

// Intrusive doubly linked list between a head and a tail sentinel; new records go in at the head.
class List {
public:
    constexpr List() { Init(); }
    constexpr void Init()
    {
        head = {};
        tail = {};
        head.next = &tail;
        tail.prev = &head;
    }
    void AddHead(threadDatat* record);
    void Remove(threadDatat* record);
    bool Contains(const threadDatat* record) const;

    // Oldest registration first.
    template <class F>
    void ForEachOldestFirst(F visit)
    {
        for (threadDatat* r = tail.prev; r != &head; r = r->prev) visit(*r);
    }

    threadDatat head;
    threadDatat tail;
};

namespace crash {
extern List threads;
extern std::mutex threadsLock;   // guards the list and the records' links
}

void InitThreadData(const char* name);   // registers the calling thread
void DeinitThreadData();                 // deregisters the calling thread
