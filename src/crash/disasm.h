// disasm.h -- hooking the crash reporter in and out, and naming threads for its reports.
#pragma once

void disasm_init();                        // start of the system: the main thread is registered as "Main thread"
void disasm_free();                        // end of the system: the calling thread is deregistered
void disasm_addThread(const char* name);   // registers the calling thread; name is kept, not copied
void disasm_removeThread();                // deregisters the calling thread
