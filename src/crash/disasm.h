// disasm.h -- hooking the crash reporter in and out, and naming threads for its reports.
#pragma once

void disasm_init();                        // start of the system: the main thread is registered as "Main thread"
void disasm_free();                        // end of the system: the calling thread is deregistered
void disasm_addThread(const char* name);   // registers the calling thread; name is kept, not copied
void disasm_removeThread();                // deregisters the calling thread

// Raises the named fault on purpose so that the report can be seen and tested: "null" (a null write), "divide"
// (an integer division by zero), "illegal" (an undefined instruction), "abort", "stack" (endless recursion), or
// "thread" (a null write in a second registered thread while this one waits). Returns false, raising nothing, for
// any other name. The crash reporter must be installed.
bool disasm_crashTest(const char* kind);
// The hidden report mode: shows the report handed over on file descriptor fd in the "Program Failure" window.
// Returns the process's exit status: 0 when OK ended the window, 3 when it could not be shown.
int disasm_showReport(int fd);
