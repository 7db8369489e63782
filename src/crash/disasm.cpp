// disasm.cpp -- the crash reporter's hooks into the system's start-up and shut-down.
#include "crash/disasm.h"

#include "crash/crash_local.h"
#include "crash/symbols.h"
#include "platform/sys_crash.h"

void disasm_init()
{
    InitDBG();
    sys_installFaultHandler(CrashHandler);
    InitThreadData("Main thread");
}

void disasm_free()
{
    sys_removeFaultHandler();
    DeinitThreadData();
}

void disasm_addThread(const char* name) { InitThreadData(name); }
void disasm_removeThread() { DeinitThreadData(); }
