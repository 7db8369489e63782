// crash_window.cpp -- the report mode: the "Program Failure" window of a crashed program, in a fresh process.
#include "crash/crash_local.h"
#include "crash/disasm.h"

#include "platform/sys_crash.h"

int disasm_showReport(int fd)
{
    (void)fd;
    return 3;
}
