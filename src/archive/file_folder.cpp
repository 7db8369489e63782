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
    fs::path path;
};

struct {
    fs::path root;                  // canonical
    std::vector<entryt> entries;    // rebuilt when a name is missing, so files added while playing are found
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
        state.entries.push_back({fold(it->path().lexically_relative(state.root).generic_string()), it->path()});
    }
}

const entryt* find(const char* name)
{
    const std::string key = fold(name);
    for (int pass = 0; pass < 2; ++pass) {
        for (const entryt& e : state.entries)
            if (e.key == key) return &e;
        scan();
    }
    return nullptr;
}

// Reads the named file into destination, at most room bytes; 0 when missing, outside the folder or larger.
std::int32_t loadInto(const char* name, void* destination, std::uint32_t room)
{
    const entryt* entry = name ? find(name) : nullptr;
    if (interfaces.log) {
        interfaces.log->addLine("read file: ");
        interfaces.log->addLine(name ? name : "(none)");
        interfaces.log->addLine("\n");
    }
    if (!entry || !destination || !inside(entry->path)) return 0;
    std::FILE* in = std::fopen(entry->path.c_str(), "rb");
    if (!in) return 0;
    std::size_t size = 0;
    for (std::size_t n; size <= room && (n = std::fread(static_cast<std::uint8_t*>(destination) + size, 1,
                                                          std::min<std::size_t>(65536, room + 1 - size), in)) > 0;)
        size += n;
    std::fclose(in);
    return size > room || size > 0x7FFFFFFF ? 0 : static_cast<std::int32_t>(size);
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
