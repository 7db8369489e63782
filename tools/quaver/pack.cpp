// pack.cpp -- `quaver pack`: files and folders into a RAR 2.0 archive for the player.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "archive/rar.h"
#include "quaver.h"
#include "rar/rar_encoder.h"

namespace fs = std::filesystem;

namespace {

// Turns files and folders into one RAR archive whose member names start with data\. runPack has
// collect expand each path into a list of inputs, drops the output file from it, refuses names
// that are too long or clash, and only then reads the files and has the encoder build the archive
// in memory. The paths are made absolute and normalised first, since the checks against the root
// and the output compare them as text. Sorted folders and fileTime's build date keep repeated
// builds alike.
constexpr const char* command = "pack";
constexpr std::size_t nameLimit = 259;   // longer names are cut by the reader and could never be found
// 4 MiB of input; below it no progress is shown.
constexpr std::size_t progressThreshold = 4u << 20;

using options::kindt;

constexpr options::optiont packOptions[] = {
    // name     value  kind         help
    {"--solid", nullptr, kindt::flag, "one compression stream for all members (smaller, but a member is read by "
                                      "decoding every member before it)"},
    {"--store", nullptr, kindt::flag, "store every member uncompressed"},
    {"--root",  "DIR",   kindt::text, "name members by their path below DIR (every PATH must lie below it)"},
};
constexpr const char* packOperands[] = {"OUT.rar", "PATH..."};

constexpr options::syntaxt syntax = {
    .program = "quaver pack",
    .about = "Packs files into a RAR 2.0 archive for the player.\n\n"
             "Each file becomes a member named data\\ followed by its path below the root, with backslashes.\n"
             "Folders are packed with everything below them, in sorted order. Without --root, a folder's files are\n"
             "named from the folder itself and a file by its own name.",
    .options = packOptions,
    .operands = packOperands,
    .notes = "Members that do not shrink are stored. Members are dated by their files' modification times; with\n"
             "SOURCE_DATE_EPOCH set (seconds since 1970) none is dated later than it, in UTC, for reproducible builds.\n",
};

// One file to pack: path is absolute and normalised, which the comparison with the output path in
// runPack relies on, and name is the finished member name.
struct inputt {
    fs::path path;
    std::string name;
};

// "data\" and the path's components joined with backslashes.
std::string memberName(const fs::path& relative)
{
    // The relative path art/logo.tga becomes data\art\logo.tga.
    std::string name = "data";
    for (const auto& part : relative) name += "\\" + part.string();
    return name;
}

// Tells whether a relative path stays under its base. For base /a/b the file /a/c.tga has the
// relative path ../c.tga and is refused; an empty path, which lexically_relative gives when it
// finds no relation, is refused too.
bool below(const fs::path& relative)
{
    if (relative.empty() || relative.is_absolute()) return false;
    return std::none_of(relative.begin(), relative.end(), [](const fs::path& p) { return p == ".."; });
}

// Appends the files that path stands for to out. On failure it has already printed the message, so
// the caller only returns 1; out may then hold some of the files.
bool collect(const fs::path& path, const fs::path* root, std::vector<inputt>& out)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        quaver::fail(command, path.string(), "no such file or folder");
        return false;
    }
    if (error) {
        quaver::fail(command, path.string(), error.message());
        return false;
    }
    // Normalising works on the text alone: dots and double dots are folded away, but symbolic
    // links are not resolved.
    const fs::path absolute = fs::absolute(path).lexically_normal();
    auto add = [&](const fs::path& file) {
        // Without a root, a folder is its own base and a file's base is its parent: packing show
        // gives show/art/x.tga the name data\art\x.tga, while packing show/art/x.tga by itself
        // gives data\x.tga.
        const fs::path base = root ? *root : (fs::is_directory(status) ? absolute : absolute.parent_path());
        const fs::path relative = file.lexically_relative(base);
        if (!below(relative)) {
            quaver::fail(command, file.string(), "not below the root " + base.string());
            return false;
        }
        out.push_back({file, memberName(relative)});
        return true;
    };
    if (!fs::is_directory(status)) {
        if (!fs::is_regular_file(status)) {
            quaver::fail(command, path.string(), "not a regular file or folder");
            return false;
        }
        return add(absolute);
    }
    std::vector<fs::path> files;
    // The error code forms report a folder that cannot be opened or read through error, which also
    // ends the loop and is checked after it. Links to folders are not entered, but a link to a
    // regular file counts as a file.
    for (fs::recursive_directory_iterator it(absolute, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) files.push_back(it->path());
    if (error) {
        quaver::fail(command, path.string(), error.message());
        return false;
    }
    // The file system lists entries in no fixed order, so without the sort the member order could
    // differ between machines.
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
        if (!add(file)) return false;
    return true;
}

// A member is dated by its file's modification time in local time. With a build date (SOURCE_DATE_EPOCH, the
// reproducible-builds convention) no member is dated later than it and times are in UTC, so an archive built
// again at another time or in another time zone has the same bytes.
std::uint32_t fileTime(const fs::path& path, const std::optional<std::time_t>& buildDate, std::uint32_t* attributes)
{
    struct stat info {};
    *attributes = 0x20;   // archive
    // A file whose data cannot be read here gets the earliest date the DOS format can hold, and
    // only the archive attribute.
    if (stat(path.c_str(), &info) != 0) return rar::dosTime(1980, 1, 1, 0, 0, 0);
    // Only the owner's write bit counts: mode 0444 gives attributes 0x21.
    if (!(info.st_mode & S_IWUSR)) *attributes |= 0x01;   // read-only
    struct tm broken {};
    if (buildDate) {
        // The earlier time wins: with a build date of 1500, a file time of 2000 becomes 1500 and
        // one of 1000 stays.
        const std::time_t when = std::min(info.st_mtime, *buildDate);
        gmtime_r(&when, &broken);
    } else {
        localtime_r(&info.st_mtime, &broken);
    }
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024.
    return rar::dosTime(broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday, broken.tm_hour, broken.tm_min,
                        broken.tm_sec);
}

// SOURCE_DATE_EPOCH as seconds since 1970; false when it is set but not such a number.
bool readBuildDate(std::optional<std::time_t>* buildDate)
{
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    // An unset variable is no error; buildDate stays empty and fileTime then uses local time.
    if (!text) return true;
    char* end = nullptr;
    // strtoll tells overflow through errno and does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    const long long seconds = std::strtoll(text, &end, 10);
    // Refuses text without digits, trailing characters as in 12x, values out of range and negative
    // numbers.
    if (end == text || *end || errno || seconds < 0) return false;
    *buildDate = static_cast<std::time_t>(seconds);
    return true;
}

// The player compares names with letters folded and either slash; two names it cannot tell apart are refused.
std::string folded(const std::string& name)
{
    std::string f = name;
    // The cast to an unsigned byte keeps characters above 0x7F from being passed as negative
    // values.
    for (auto& c : f) c = static_cast<char>(rar_foldName(static_cast<std::uint8_t>(c)));
    return f;
}

}  // namespace

namespace quaver {

int runPack(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(syntax, argc, argv, &args); status >= 0) return status;
    rar::packOptionst packing;
    packing.solid = options::given(args, "--solid");
    packing.store = options::given(args, "--store");
    std::optional<fs::path> root;
    if (const char* dir = options::text(args, "--root")) root = dir;
    const std::vector<std::string> positional(args.operands.begin(), args.operands.end());
    const fs::path out = positional[0];

    fs::path rootPath;
    if (root) {
        std::error_code error;
        if (!fs::is_directory(*root, error)) return fail(command, root->string(), "not a folder");
        // Normalised the same way as the inputs in collect, so that lexically_relative compares
        // like with like.
        rootPath = fs::absolute(*root).lexically_normal();
    }
    std::vector<inputt> inputs;
    // Operand 0 is the output, so the inputs start at 1.
    for (std::size_t i = 1; i < positional.size(); ++i)
        if (!collect(positional[i], root ? &rootPath : nullptr, inputs)) return 1;
    // An archive written into a folder being packed does not pack itself (or the one it replaces).
    const fs::path outAbsolute = fs::absolute(out).lexically_normal();
    std::erase_if(inputs, [&](const inputt& in) { return in.path == outAbsolute; });
    // Tested after the output has been removed, so a folder holding nothing but the old archive
    // counts as empty.
    if (inputs.empty()) return fail(command, "", "no files to pack");

    // keys[i] is the folded name of inputs[i]; neither list may be reordered without the other.
    std::vector<std::string> keys;
    for (const auto& in : inputs) {
        if (in.name.size() > nameLimit)
            return fail(command, in.path.string(), "member name longer than 259 bytes: " + in.name);
        keys.push_back(folded(in.name));
    }
    // Indices are sorted in place of the inputs, which keeps the members in the order given. Equal
    // keys end up next to each other, so comparing neighbours finds every clash.
    std::vector<std::size_t> order(inputs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    for (std::size_t i = 1; i < order.size(); ++i)
        if (keys[order[i]] == keys[order[i - 1]])
            return fail(command, inputs[order[i]].path.string(),
                        "same member name as " + inputs[order[i - 1]].path.string() + ": " + inputs[order[i]].name);

    std::optional<std::time_t> buildDate;
    if (!readBuildDate(&buildDate)) return fail(command, "", "SOURCE_DATE_EPOCH must be a number of seconds since 1970");
    std::vector<rar::memberInt> members;
    std::uint64_t total = 0;
    for (const auto& in : inputs) {
        std::string problem;
        auto bytes = readFile(in.path, &problem);
        if (!bytes) return fail(command, in.path.string(), problem);
        if (bytes->size() > 0xFFFFFFFFu) return fail(command, in.path.string(), "larger than 4 GiB");
        total += bytes->size();
        rar::memberInt m;
        m.name = in.name;
        // The bytes are moved, not copied; all inputs stay in memory until the archive is built.
        m.data = std::move(*bytes);
        m.dosTime = fileTime(in.path, buildDate, &m.attributes);
        members.push_back(std::move(m));
    }

    // Progress: a percentage redrawn in place on a terminal, a line every tenth otherwise.
    int shown = -1;
    const bool terminal = isatty(STDERR_FILENO);
    if (total >= progressThreshold)
        packing.progress = [&](std::size_t done, std::size_t all) {
            // An empty total counts as finished, which avoids dividing by zero.
            const int percent = all ? static_cast<int>(done * 100 / all) : 100;
            // At 47 percent a terminal shows 47, while a log gets the step 40.
            const int step = terminal ? percent : percent / 10 * 10;
            // Calls that do not change the step print nothing, so a log gets one line for each new
            // tenth.
            if (step == shown) return;
            shown = step;
            std::fprintf(stderr, terminal ? "\rquaver pack: %s: %3d%%" : "quaver pack: %s: %d%%\n",
                         out.string().c_str(), step);
            std::fflush(stderr);
        };
    std::vector<rar::memberReportt> report;
    const std::vector<std::uint8_t> archive = rar::writeArchive(members, packing, &report);
    // The terminal line was redrawn with carriage returns and has no line end yet.
    if (shown >= 0 && terminal) std::fprintf(stderr, "\n");
    // The size is known only after compression, so this limit cannot be checked earlier.
    if (archive.size() > 0xFFFFFFFFu) return fail(command, out.string(), "archive larger than 4 GiB");

    std::string problem;
    if (!writeFileAtomic(out, archive, &problem)) return fail(command, out.string(), problem);
    const auto storedCount = std::count_if(report.begin(), report.end(), [](const auto& r) { return r.stored; });
    std::printf("%s: %zu members (%zu stored), %llu -> %zu bytes%s\n", out.string().c_str(), members.size(),
                static_cast<std::size_t>(storedCount), static_cast<unsigned long long>(total), archive.size(),
                packing.solid ? ", solid" : "");
    return 0;
}

}  // namespace quaver
