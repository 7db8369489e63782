// log.cpp -- the silent log: every operation accepts its arguments and does nothing.
#include "core/log.h"

namespace {

void log_initSystem(const char*) {}
void log_freeSystem() {}
void log_addLine(const char*) {}

constinit logt table = {
    .initSystem = log_initSystem,
    .freeSystem = log_freeSystem,
    .addLine = log_addLine,
};
[[gnu::used]] const char banner[] = "log file library v0.1";

}  // namespace

logt* log_getInterface() { return &table; }
