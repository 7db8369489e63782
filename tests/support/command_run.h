// command_run.h -- running a command through the shell as a user would, keeping its output and exit status.
#pragma once

#include <cstdio>
#include <string>

#include <sys/wait.h>

namespace testing_support {

struct runt {
    int status;           // the exit status, or -1 when the command did not exit normally
    std::string output;   // what the command wrote to the pipe (its standard output, and standard error if redirected)
};

inline runt run(const std::string& command)
{
    runt r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace testing_support
