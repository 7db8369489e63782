// quaver_files.cpp -- reading inputs whole and writing outputs all at once.
#include "quaver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace quaver {

// Gives the subcommands their failure message, whole-file reading and atomic writing, and three
// drivers built on these. The drivers share one pattern: read or prepare, call the function handed
// in, turn its exceptions into a message through fail, and write through writeFileAtomic. Helpers
// that return a value fill the problem string on failure, and the drivers pass it to fail, whose
// result 1 becomes the exit status.
int fail(const char* command, const std::string& subject, const std::string& problem)
{
    if (subject.empty()) std::fprintf(stderr, "quaver %s: %s\n", command, problem.c_str());
    else std::fprintf(stderr, "quaver %s: %s: %s\n", command, subject.c_str(), problem.c_str());
    return 1;
}

// An empty file gives an empty vector, which differs from the nullopt of a failure, so callers
// must test the optional and not the size. problem is written only on failure.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, std::string* problem)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *problem = std::strerror(errno);
        return std::nullopt;
    }
    // The extra parentheses around the first argument keep the line from being read as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *problem = "read error";
        return std::nullopt;
    }
    return bytes;
}

namespace {

constexpr const char* temporarySuffix = ".tmp";   // then the writing process's id

// Whether the process is running (as anyone's).
bool running(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// A run killed while writing path leaves its temporary behind: path's name, the suffix and the run's process id.
// Removes those whose process is gone; a temporary of a run still writing, or any other file, stays.
void removeStaleTemporaries(const std::filesystem::path& path)
{
    // For out.rar the prefix is out.rar.tmp, and process 4711 would have written out.rar.tmp4711.
    const std::string prefix = path.filename().string() + temporarySuffix;
    std::error_code error;
    // A path without a folder part has an empty parent, so the current folder is searched. A
    // folder that cannot be opened yields no entries.
    for (const auto& entry : std::filesystem::directory_iterator(path.has_parent_path() ? path.parent_path() : ".", error)) {
        const std::string name = entry.path().filename().string();
        // At least one and at most nine characters may follow the prefix. The largest id is then
        // 999999999, which fits the conversions below.
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string id = name.substr(prefix.size());
        // Names such as out.rar.tmp12x belong to something else and are left alone.
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(id));
        // The id is checked to be positive before running sees it, since kill takes 0 and negative
        // numbers as process groups. Links and anything but regular files stay.
        if (pid <= 0 || pid == getpid() || running(pid) || !entry.is_regular_file(error) || entry.is_symlink(error)) continue;
        // A failed removal is ignored; it does not stop the new file from being written.
        std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace

bool writeFileAtomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::string* problem,
                     bool executable)
{
    removeStaleTemporaries(path);
    std::filesystem::path temp = path;
    // The temporary lies in the target's own folder because a rename cannot cross file systems.
    // The process id keeps runs going on at the same time apart.
    temp += temporarySuffix + std::to_string(getpid());
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) {
        *problem = std::strerror(errno);
        return false;
    }
    // Empty content skips fwrite and counts as written, so an empty file can be produced.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here; it is called
    // even after a failed fwrite to release the handle.
    const bool closed = std::fclose(out) == 0;
    std::error_code error;
    // The run bits are added to the mode the file already has, so 0644 becomes 0755, and before
    // the rename, so the target never appears without them.
    if (written && closed && executable)
        std::filesystem::permissions(temp, std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add, error);
    if (!written || !closed || error) {
        *problem = error ? error.message() : "write error (disk full?)";
        // remove overwrites error, so the message must be taken from it first.
        std::filesystem::remove(temp, error);
        return false;
    }
    // The rename replaces an existing target in one step; until then the old file is untouched.
    std::filesystem::rename(temp, path, error);
    if (error) {
        *problem = error.message();
        std::filesystem::remove(temp, error);
        return false;
    }
    return true;
}

// Nothing is written unless make returns, so a faulty description leaves an existing output as it
// was.
int buildFromDescription(const char* command, const std::string& in, const std::string& out,
                         const std::function<std::vector<std::uint8_t>(const nlohmann::ordered_json& document,
                                                                       const std::filesystem::path& baseDir,
                                                                       std::vector<std::string>* warnings)>& make)
{
    std::string problem;
    const auto text = readFile(in, &problem);
    if (!text) return fail(command, in, problem);
    std::vector<std::uint8_t> file;
    try {
        const auto document = nlohmann::ordered_json::parse(text->begin(), text->end());
        std::vector<std::string> warnings;
        // For show/intro.json the base folder is show; for intro.json it is empty, which leaves
        // relative paths relative to the current folder.
        file = make(document, std::filesystem::path(in).parent_path(), &warnings);
        // Warnings are printed once make has returned; if it throws, the ones gathered so far are
        // dropped.
        for (const std::string& w : warnings) std::fprintf(stderr, "quaver %s: %s: warning: %s\n", command, in.c_str(), w.c_str());
    } catch (const nlohmann::json::parse_error& e) {
        // parse_error is itself a kind of nlohmann exception, so this handler has to come before
        // the general one.
        return fail(command, in, std::string("not JSON: ") + e.what());
    } catch (const nlohmann::json::exception& e) {
        // The library's exceptions do not derive from std::runtime_error and need a handler of
        // their own; wrong types or missing keys met in make end here.
        return fail(command, in, e.what());
    } catch (const std::runtime_error& e) {
        return fail(command, in, e.what());
    }
    if (!writeFileAtomic(out, file, &problem)) return fail(command, out, problem);
    return 0;
}

int dumpRecords(const char* command, const std::string& in, const std::string& out,
                const std::function<std::string(const std::vector<std::uint8_t>& file, bool* sameBytes)>& print)
{
    std::string problem;
    const auto file = readFile(in, &problem);
    if (!file) return fail(command, in, problem);
    std::string json;
    try {
        // Starts as true, so a print that never touches it causes no warning. The warning does not
        // change the exit status.
        bool sameBytes = true;
        json = print(*file, &sameBytes);
        if (!sameBytes)
            std::fprintf(stderr, "quaver %s: %s: warning: the records are laid out differently from the way quaver "
                                 "writes them; building the dump gives an equivalent file, not the same bytes\n",
                         command, in.c_str());
    } catch (const nlohmann::json::exception& e) {
        return fail(command, in, e.what());
    } catch (const std::runtime_error& e) {
        return fail(command, in, e.what());
    }
    // The text goes out exactly as print made it, with no line end added.
    if (out.empty()) std::fwrite(json.data(), 1, json.size(), stdout);
    else if (!writeFileAtomic(out, {json.begin(), json.end()}, &problem)) return fail(command, out, problem);
    return 0;
}

// Pictures written before a failure stay in outDir; only the one that failed is missing.
int renderPictures(const char* command, const std::string& in, const std::string& outDir, const char* what,
                   const std::function<void(const picturewritert& write)>& draw)
{
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) return fail(command, outDir, error.message());
    try {
        draw([&](const std::string& text, const std::vector<std::uint8_t>& png) {
            const std::filesystem::path path = std::filesystem::path(outDir) / (text + ".png");
            // This text serves the case of empty PNG bytes; when the write fails instead,
            // writeFileAtomic replaces it.
            std::string problem = "libpng cannot write the picture";
            // The exception leaves draw at once and is caught below, where the message names the
            // input first and then the picture's path.
            if (png.empty() || !writeFileAtomic(path, png, &problem)) throw std::runtime_error(path.string() + ": " + problem);
            std::fprintf(stderr, "quaver %s: %s %s -> %s\n", command, what, text.c_str(), path.c_str());
        });
    } catch (const std::runtime_error& e) {
        return fail(command, in, e.what());
    }
    return 0;
}

}  // namespace quaver
