// error.cpp -- error reports: a message box, then carry on or shut down.
#include "core/error.h"

#include <cstdarg>
#include <cstdlib>

#include "platform/sys.h"

namespace {

constexpr int reportSize = 512;   // the formatted report is cut to 511 characters

bool inFatal;               // set while a fatal report shuts the system down
void (*shutDownHook)();     // the shut-down a fatal report runs

void show(const char* caption, const char* format, std::va_list args)
{
    char text[reportSize];
    sys_formatv(text, sizeof text, format, args);
    sys_messageBox(text, caption);
}

}  // namespace

void error_fail(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    show("unexpected error!", format, args);
    va_end(args);
}

void error_fatal(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    show("fatal error!", format, args);
    va_end(args);
    if (!inFatal && shutDownHook) {
        inFatal = true;
        shutDownHook();
    }
    std::exit(-1);
}

void error_setShutdown(void (*shutDown)()) { shutDownHook = shutDown; }
