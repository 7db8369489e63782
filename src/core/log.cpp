// log.cpp -- the log: lines written as they come to the file the command line named, or discarded.
#include "core/log.h"

#include <cstdio>

namespace {

struct statet {
    std::FILE* file;   // null: the log is silent
};

statet state;

void log_initSystem(const char*) {}

void log_freeSystem()
{
    if (state.file) std::fclose(state.file);
    state.file = nullptr;
}

// Each line is flushed at once, so that a run that ends in a fatal report keeps everything logged before it.
void log_addLine(const char* text)
{
    if (!state.file || !text) return;
    std::fputs(text, state.file);
    std::fflush(state.file);
}

constinit logt table = {
    .initSystem = log_initSystem,
    .freeSystem = log_freeSystem,
    .addLine = log_addLine,
};
[[gnu::used]] const char banner[] = "log file library v0.1";

}  // namespace

logt* log_getInterface() { return &table; }

bool log_setFile(const char* path)
{
    log_freeSystem();
    if (!path) return true;
    state.file = std::fopen(path, "w");
    return state.file != nullptr;
}
