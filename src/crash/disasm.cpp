// disasm.cpp -- the crash reporter's hooks into the system's start-up and shut-down.
#include "crash/disasm.h"

#include "crash/crash_local.h"

void disasm_init() { InitThreadData("Main thread"); }
void disasm_free() { DeinitThreadData(); }
void disasm_addThread(const char* name) { InitThreadData(name); }
void disasm_removeThread() { DeinitThreadData(); }
