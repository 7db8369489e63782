// file_folder.cpp -- the file interface served from a folder laid out like the archive's data\ folder, for authors.
//
// Names fold as the archive folds them (letters in either case, either slash), so a show plays the same from its
// folder as from its archive. Only regular files inside the folder are served: a name can reach nothing outside it,
// neither through ".." nor through a link pointing elsewhere.
#include "archive/file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/rar.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "memory/memsys.h"

namespace {

namespace fs = std::filesystem;

struct entryt {
    std::string key;    // the name below the folder, folded, backslashes between its parts
    std::string name;   // the name below the folder as it is spelt, slashes between its parts
    fs::path path;
};

struct {
    fs::path root;                  // canonical
    std::vector<entryt> entries;    // in name order; rebuilt when a name is missing, so files added while playing are found
} state;

std::string fold(const std::string& name)
{
    std::string key;
    for (char c : name) key += static_cast<char>(rar_foldName(static_cast<std::uint8_t>(c == '/' ? '\\' : c)));
    return key;
}

bool inside(const fs::path& path)
{
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) return false;
    const auto mismatch = std::mismatch(state.root.begin(), state.root.end(), real.begin(), real.end());
    return mismatch.first == state.root.end();
}

void scan()
{
    state.entries.clear();
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(state.root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file(error) || !inside(it->path())) continue;
        const std::string name = it->path().lexically_relative(state.root).generic_string();
        state.entries.push_back({fold(name), name, it->path()});
    }
    std::sort(state.entries.begin(), state.entries.end(), [](const entryt& a, const entryt& b) { return a.name < b.name; });
}

// Every file the name matches, folding case and slashes, in name order; the folder is read again once when none
// does.
std::vector<const entryt*> matching(const std::string& name)
{
    const std::string key = fold(name);
    std::vector<const entryt*> found;
    for (int pass = 0; pass < 2 && found.empty(); ++pass) {
        if (pass == 1) scan();
        for (const entryt& e : state.entries)
            if (e.key == key) found.push_back(&e);
    }
    return found;
}

// Of several files whose names differ only in case, the one spelt as asked, else the first in name order; the
// choice is said, as the show would otherwise play whichever the folder happened to list first.
const entryt* choose(const std::string& name, const std::vector<const entryt*>& found)
{
    std::string spelt = name;
    std::replace(spelt.begin(), spelt.end(), '\\', '/');
    const auto exact = std::find_if(found.begin(), found.end(), [&](const entryt* e) { return e->name == spelt; });
    const entryt* chosen = exact != found.end() ? *exact : found.front();
    if (found.size() > 1) {
        std::string names;
        for (const entryt* e : found) names += (names.empty() ? "" : ", ") + e->name;
        std::fprintf(stderr, "folder: %s names %zu files in %s (%s); playing %s\n", name.c_str(), found.size(),
                     state.root.string().c_str(), names.c_str(), chosen->name.c_str());
    }
    return chosen;
}

// Reads the named file into destination, at most room bytes; 0 when missing, outside the folder, empty or larger.
// Every caller reports a failed load with its own check message, which does not say which file it wanted: the
// reason is said here first.
std::int32_t loadInto(const char* name, void* destination, std::uint32_t room)
{
    if (interfaces.log) {
        interfaces.log->addLine("read file: ");
        interfaces.log->addLine(name ? name : "(none)");
        interfaces.log->addLine("\n");
    }
    if (!name || !destination) return 0;
    const std::vector<const entryt*> found = matching(name);
    if (found.empty()) {
        std::fprintf(stderr, "folder: no file %s in %s\n", name, state.root.string().c_str());
        return 0;
    }
    const entryt* entry = choose(name, found);
    std::FILE* in = inside(entry->path) ? std::fopen(entry->path.string().c_str(), "rb") : nullptr;
    if (!in) {
        std::fprintf(stderr, "folder: %s in %s cannot be read\n", entry->name.c_str(), state.root.string().c_str());
        return 0;
    }
    std::size_t size = 0;
    for (std::size_t n; size <= room && (n = std::fread(static_cast<std::uint8_t*>(destination) + size, 1,
                                                          std::min<std::size_t>(65536, room + 1 - size), in)) > 0;)
        size += n;
    std::fclose(in);
    if (size == 0) std::fprintf(stderr, "folder: %s in %s is empty\n", entry->name.c_str(), state.root.string().c_str());
    if (size > room || size > 0x7FFFFFFF) {
        std::fprintf(stderr, "folder: %s in %s is larger than the %u bytes it is read into\n", entry->name.c_str(),
                     state.root.string().c_str(), room);
        return 0;
    }
    return static_cast<std::int32_t>(size);
}

void folder_initSystem(void*) {}
std::int32_t folder_loadFile(const char* name, void* destination) { return loadInto(name, destination, 0x7FFFFFFE); }
std::int32_t folder_loadFileToTemp(const char* name)
{
    return loadInto(name, interfaces.mem ? interfaces.mem->temparea.ptr : nullptr, TEMP_SIZE);
}
void folder_freeSystem() {}

constinit filet table = {
    .initSystem = folder_initSystem,
    .loadFile = folder_loadFile,   // bytes written, 0 = no such file in the folder
    .loadFileToTemp = folder_loadFileToTemp,
    .freeSystem = folder_freeSystem,
};

}  // namespace

filet* file_useFolder(const char* folder)
{
    std::error_code error;
    state.root = fs::canonical(folder, error);
    if (error || !fs::is_directory(state.root, error)) return nullptr;
    scan();
    return &table;
}
