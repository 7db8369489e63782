// crash_local.h -- the registered-thread list shared by the crash reporter's files and tests.
#pragma once

#include <cstddef>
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

// --- The report ---

struct sysFaultt;

namespace crash {

// A growing text in a fixed block: the fault handler must not allocate. Text past the end is dropped.
struct textt {
    char* data;
    std::size_t size;     // bytes the block holds
    std::size_t length;   // bytes used
};
void append(textt& text, const char* bytes, std::size_t count);

// One of the report window's lists. Its lines go to the text handed to the report process, one a line, each after
// the list's tag character.
struct listt {
    textt* out;
    char tag;
};

// Tags of the lines handed to the report process; the report file's text follows the line "=".
namespace tag {
inline constexpr char disassembly = 'D';    // a line of the disassembly list
inline constexpr char faultLine = 'F';      // the disassembly line of the faulting instruction
inline constexpr char registers = 'R';
inline constexpr char reason = 'W';
inline constexpr char callStack = 'S';
inline constexpr char stackValid = 'V';     // "1" when the call stack could be produced, "0" when not
}

inline constexpr int codeWindowSize = 256;   // code bytes shown around a fault
inline constexpr int codeSlack = 16;         // zero bytes after them: the decoder may read one instruction past the end
inline constexpr std::size_t lineTextSize = 256;

// The first byte of the 256 code bytes shown around a fault at eip.
std::uint64_t codeWindowStart(std::uint64_t eip);
// The name of an exception code, or null for a code the table does not know.
const char* exceptionName(std::uint32_t code);

// Collects the report of a fault: handover gets the window's lines, "=" and then file, which gets the report file.
// Fault-safe: static buffers, no locks waited for.
void buildReport(const sysFaultt& fault, textt& handover, textt& file);

inline constexpr std::size_t pathSize = 4096;
// Writes the report file's text to "crashinfo.txt" beside the program, whose full name goes to path (pathSize
// bytes). Null when it is saved, else why not. Fault-safe.
const char* saveReport(const char* text, std::size_t size, char* path);

}  // namespace crash

// The disassembly of a copy of code: where each instruction starts, its report line and its list line.
class CodeDisassemblyWindow {
public:
    static constexpr int maxLines = 1024;

    CodeDisassemblyWindow(const std::uint8_t* codeCopy, int codeLength, std::intptr_t copyOffset, std::uint64_t baseAddress);
    ~CodeDisassemblyWindow();
    void parse();
    // The report line of instruction index (the routine's name on a line of its own when one starts there, the
    // address, the instruction, the fault mark); returns index + 1, or 0 past the last line.
    int getInstruction(char* text, int index);
    // The list line: the routine's name or the address, then the instruction.
    void getListLine(char* text, int index);
    // Marks the faulting instruction, decoding again from a later first byte when the lines miss it.
    void setFaultAddress(std::uint64_t address);
    int faultLine() const;   // the line of the faulting instruction; -1 when no line starts there

    const std::uint8_t* codeCopy;   // codeLength bytes and zero slack after them
    int codeLength;
    std::intptr_t copyOffset;       // position of the copy minus the real address of its first byte
    std::uint64_t baseAddress;      // real address of the copy's first byte
    std::uint64_t faultAddress;
    const std::uint8_t* lineStarts[maxLines];
    int lineCount;
    char scratch[crash::lineTextSize];     // the measuring pass's text

private:
    void parseFrom(int first);
    std::uint64_t addressOf(int index) const;
};

// Formats one line (at most 253 characters; longer ones are cut so the line break still fits) to the list and the
// file, whichever are given.
[[gnu::format(printf, 3, 4)]] void Report(crash::listt* list, crash::textt* file, const char* format, ...);
// The n bytes (n <= 7) that end at end finish with the encoding of a call instruction.
bool IsValidCall(const std::uint8_t* end, int n);
// Register lines to the register list, the reason to the reason list, and both plus the registered threads to the
// file.
void ReportCrashData(crash::listt* registers, crash::listt* reason, crash::textt* file, const sysFaultt& fault);
// The estimated call stack; false when it could not be produced.
bool ReportCrashCallStack(crash::listt* list, crash::textt* file, const sysFaultt& fault);
// The fault handler: gathers the report, shows it, ends the process with status 255.
[[noreturn]] void CrashHandler(const sysFaultt& fault);
