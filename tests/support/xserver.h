// xserver.h -- programs run as a person runs them, and a real X server with xdotool for the tests that use a
// window: the crash report's window and the player's own window with its keys.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// Starts a program with the given environment additions; its standard output and error go to a file.
inline pid_t start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   const std::filesystem::path& output)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or -1 for a process killed by a signal or still running after the timeout (then killed).
inline int finish(pid_t pid, int seconds)
{
    int status = 0;
    for (int waited = 0; waited < seconds * 20; ++waited) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

inline std::string output(const std::string& command)
{
    std::string result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[1024];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.append(buffer, n);
        pclose(pipe);
    }
    return result;
}

inline bool onPath(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

// A real X server with nothing else on it; stopped when the test ends.
struct xservert {
    pid_t pid = -1;
    int numberPipe = -1;
    std::string display;
    xservert()
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        // The display number comes on the server's standard output, once it accepts clients.
        std::vector<std::string> args = {"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The number and its line break may come in two writes; the pipe stays open while the server runs, since a
        // server whose second write fails ends.
        std::string number;
        char c;
        while (pid > 0 && number.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1) number += c;
        if (!number.empty()) display = ":" + std::to_string(std::atoi(number.c_str()));
        numberPipe = fds[0];
    }
    ~xservert()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (numberPipe >= 0) close(numberPipe);
    }
};

inline std::string xdotool(const std::string& display, const std::string& arguments)
{
    return output("DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null");
}

// The window of that name once it shows with its size (a slow start may show it late): its id (empty when none
// showed) and its geometry as xdotool's shell lines.
struct shownt {
    std::string window, geometry;
};
inline shownt shownWindow(const std::string& display, const std::string& name, int tries)
{
    shownt w;
    for (int i = 0; i < tries && w.geometry.find("WIDTH=") == std::string::npos; ++i) {
        w.window = xdotool(display, "search --onlyvisible --name '^" + name + "$'");
        w.window = w.window.substr(0, w.window.find('\n'));
        if (!w.window.empty()) w.geometry = xdotool(display, "getwindowgeometry --shell " + w.window);
        if (w.geometry.find("WIDTH=") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return w;
}

}  // namespace testing_support
