// sys_watch.cpp -- changed files in a folder, found by comparing each file's modification time and size with the
// previous look. Polling works on every file system (network and container mounts included) and costs a folder
// walk, which the caller keeps to a few times a second.
#include "platform/sys_watch.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

struct sys_watcht {
    fs::path root;
    std::map<std::string, std::pair<fs::file_time_type, std::uintmax_t>> seen;   // relative path -> time, size
};

namespace {

// Walks the folder; every file whose time or size differs from what was seen is added to changed.
void look(sys_watcht* watch, std::vector<std::string>* changed)
{
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(watch->root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        const auto stamp = std::make_pair(it->last_write_time(fileError), it->file_size(fileError));
        if (fileError) continue;
        const std::string name = it->path().lexically_relative(watch->root).generic_string();
        auto [at, added] = watch->seen.try_emplace(name, stamp);
        if (!added && at->second == stamp) continue;
        at->second = stamp;
        if (changed) changed->push_back(name);
    }
}

}  // namespace

sys_watcht* sys_watchFolder(const char* folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error)) return nullptr;
    auto* watch = new sys_watcht{fs::path(folder), {}};
    look(watch, nullptr);
    return watch;
}

std::vector<std::string> sys_changedFiles(sys_watcht* watch)
{
    std::vector<std::string> changed;
    if (watch) look(watch, &changed);
    return changed;
}

void sys_unwatchFolder(sys_watcht* watch) { delete watch; }
