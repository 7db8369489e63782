// unpack.cpp -- `quaver unpack`: list, test or extract the members of a RAR archive or of a linked player.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "archive/rar.h"
#include "quaver.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* command = "unpack";
constexpr std::uint8_t rarMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// -l, -t and -o choose the mode and exclude each other.
constexpr options::optiont unpackOptions[] = {
    {"-l", nullptr, options::kindt::flag,
     "list the members: packed and unpacked size, method, unpack version, CRC-32, name, and the comments", false, 1},
    {"-t", nullptr, options::kindt::flag, "decode every member and check its CRC-32", false, 1},
    {"-o", "DIR", options::kindt::text, "extract the members below DIR (the default is the current folder)", false, 1},
};
constexpr const char* unpackOperands[] = {"INPUT", "[NAME...]"};

constexpr options::syntaxt syntax = {
    .program = "quaver unpack",
    .about = "Reads a RAR archive, or the archive appended to a linked player.",
    .options = unpackOptions,
    .operands = unpackOperands,
    .notes = "NAMEs pick members (letter case and slash direction do not matter; the leading data\\ may be left\n"
             "out). Members compressed by other versions than RAR 2.0, and encrypted members, are listed but not\n"
             "unpacked. Members whose names would leave DIR (absolute paths, '..') are refused. Unicode names are\n"
             "written in UTF-8; directory members become folders.\n",
};

enum class modet { extract, list, test };

// The archive being read and what the command line asks of it.
struct inputt {
    std::string path;                    // as given, for messages
    std::vector<std::uint8_t> archive;   // unscrambled
    std::vector<std::string> names;      // members asked for; empty: all
    std::vector<bool> used;              // names[i] matched a member
    int failures = 0;
    std::vector<std::uint8_t> data;      // the member being unpacked
};

// The name to show and extract a member under: its Unicode name in UTF-8 where the header has one that decodes,
// else the name as stored (the code-page part of a Unicode name field).
std::string displayName(const inputt& in, const rarMembert& m)
{
    if (!(m.flags & rarFileUnicodeName)) return m.name;
    const std::size_t fieldAt = m.blockOffset + 32;   // the name follows the file header's 32 fixed bytes
    if (fieldAt + m.nameSize > in.archive.size()) return m.name;
    std::vector<char> utf8(4 * std::size_t{m.nameSize} + 4);
    if (rar_unicodeName(in.archive.data() + fieldAt, m.nameSize, utf8.data(), utf8.size()) == 0) return m.name;
    return utf8.data();
}

// Where a member goes below the output folder, or an empty path when its name would leave the folder.
fs::path safeRelative(const rarMembert& m, const std::string& shown, std::string* why)
{
    if (!(m.flags & rarFileUnicodeName) && std::strlen(m.name) != m.nameSize) {
        *why = "name longer than 259 bytes or holding a zero byte";
        return {};
    }
    std::string name = shown;
    for (auto& c : name)
        if (c == '\\') c = '/';
    if (name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':')) {
        *why = "absolute path";
        return {};
    }
    fs::path relative;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, slash - start);
        if (part == "..") {
            *why = "'..' in the path";
            return {};
        }
        if (!part.empty() && part != ".") relative /= part;
        start = slash + 1;
    }
    if (relative.empty()) *why = "empty path";
    return relative;
}

std::string methodText(const rarMembert& m)
{
    if (m.method == rarMethodStored) return "stored";
    if (m.method >= 0x31 && m.method <= 0x35) return std::string("m") + static_cast<char>(m.method);
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", m.method);
    return text;
}

bool wanted(inputt& in, const rarMembert& m, const std::string& shown)
{
    if (in.names.empty()) return true;
    bool any = false;
    for (std::size_t i = 0; i < in.names.size(); ++i) {
        const std::string prefixed = "data\\" + in.names[i];
        for (const char* name : {m.name, shown.c_str()})
            if (rar_namesEqual(name, in.names[i].c_str()) || rar_namesEqual(name, prefixed.c_str())) {
                in.used[i] = true;
                any = true;
            }
    }
    return any;
}

// A place for a member's data: never an empty buffer, so that even an empty member hands fwrite a real one.
std::uint8_t* room(inputt& in, const rarMembert& m)
{
    in.data.assign(std::max<std::size_t>(m.unpackedSize, 1), 0);
    return in.data.data();
}

// Why a member could not be unpacked, for a person.
std::string failureText(const rarMembert& m, rarStatust status)
{
    if (status != rarStatust::unsupportedVersion) return rar_statusText(status);
    const bool ownVersion = m.unpackVersion < 13 || m.unpackVersion > 20 ||
                            (m.method != rarMethodStored && m.unpackVersion != 20);
    if (ownVersion) return "unsupported unpack version " + std::to_string(m.unpackVersion);
    return "follows a member of an unsupported unpack version in the solid stream";
}

// A comment's text for the listing, each line after the first indented; control characters other than line breaks
// and tabs are shown as '?'.
std::string commentText(const inputt& in, std::uint32_t offset, std::uint32_t size, const char* indent)
{
    std::vector<char> text(65536);
    std::size_t length = 0;
    const rarStatust status = rar_comment(in.archive.data(), in.archive.size(), offset, size, text.data(),
                                          text.size(), &length);
    if (status == rarStatust::unsupportedVersion) return "(present, packed with a method this reader does not read)";
    if (status != rarStatust::ok) return std::string("(present, does not decode: ") + rar_statusText(status) + ")";
    std::string shown;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r') shown += std::string("\n") + indent;
        else shown += c < 0x20 && c != '\t' ? '?' : static_cast<char>(c);
    }
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\n')) shown.pop_back();
    return shown;
}

// What every mode ends with: names asked for and not found, and a walk that stopped early. Returns the exit status.
int finish(inputt& in, rarStatust walked, const rarArchiveInfot& info, bool summary)
{
    for (std::size_t i = 0; i < in.names.size(); ++i)
        if (!in.used[i]) {
            quaver::fail(command, in.path, "no member named " + in.names[i]);
            ++in.failures;
        }
    if (walked != rarStatust::ok) {
        quaver::fail(command, in.path, std::string(rar_statusText(walked)) + " in the block at offset " +
                                           std::to_string(info.stopOffset) + " after " +
                                           std::to_string(info.memberCount) + " members");
        ++in.failures;
    }
    if (summary && in.failures)
        std::fprintf(stderr, "quaver unpack: %s: %d failure%s\n", in.path.c_str(), in.failures,
                     in.failures == 1 ? "" : "s");
    return in.failures ? 1 : 0;
}

// -l: one line per member, with the archive's comment first and each member's comment below it.
int listMembers(inputt& in)
{
    rarArchiveInfot info{};
    rarStatust walked = rar_list(in.archive.data(), in.archive.size(), &info, nullptr, 0);
    std::vector<rarMembert> members(static_cast<std::size_t>(info.memberCount));
    // A walk that failed part-way still lists the members before the failure.
    if (!members.empty()) walked = rar_list(in.archive.data(), in.archive.size(), &info, members.data(), info.memberCount);
    if (info.commentSize)
        std::printf("comment: %s\n", commentText(in, info.commentOffset, info.commentSize, "         ").c_str());
    std::printf("%10s %10s %-6s %3s %-8s  %s\n", "packed", "unpacked", "method", "ver", "crc32", "name");
    std::uint64_t totalPacked = 0, totalUnpacked = 0;
    int count = 0;
    for (const rarMembert& m : members) {
        const std::string shown = displayName(in, m);
        if (!wanted(in, m, shown)) continue;
        ++count;
        totalPacked += m.packedSize;
        totalUnpacked += m.unpackedSize;
        std::printf("%10" PRIu32 " %10" PRIu32 " %-6s %3u %08" PRIx32 "  %s%s%s%s\n", m.packedSize, m.unpackedSize,
                    methodText(m).c_str(), m.unpackVersion, m.fileCrc, shown.c_str(),
                    rar_isDirectory(m) ? " (folder)" : "", m.solid ? " (solid)" : "",
                    (m.flags & rarFileEncrypted) ? " (encrypted)" : "");
        if (m.commentSize) {   // below the name, which starts in column 43
            const std::string indent(43, ' ');
            std::printf("%scomment: %s\n", indent.c_str(),
                        commentText(in, m.commentOffset, m.commentSize, (indent + "         ").c_str()).c_str());
        }
    }
    std::printf("%10" PRIu64 " %10" PRIu64 " %d member%s%s\n", totalPacked, totalUnpacked, count,
                count == 1 ? "" : "s", info.solid ? ", solid archive" : "");
    return finish(in, walked, info, false);
}

// -t: every member decoded in one walk and checked against its CRC-32.
int testMembers(inputt& in)
{
    const rarVisitort visitor = {
        .context = &in,
        .output = [](void* c, int, const rarMembert* m) -> std::uint8_t* {
            auto& in = *static_cast<inputt*>(c);
            const std::string shown = displayName(in, *m);
            if (!wanted(in, *m, shown)) return nullptr;
            if (!rar_isDirectory(*m)) return room(in, *m);
            std::printf("%s: OK\n", shown.c_str());   // a folder has no data, only its header
            return nullptr;
        },
        .unpacked = [](void* c, int, const rarMembert* m, rarStatust status, std::size_t) {
            auto& in = *static_cast<inputt*>(c);
            const std::string shown = displayName(in, *m);
            if (status == rarStatust::ok) std::printf("%s: OK\n", shown.c_str());
            else {
                std::printf("%s: %s\n", shown.c_str(), failureText(*m, status).c_str());
                ++in.failures;
            }
            std::fflush(stdout);
        },
    };
    rarArchiveInfot info{};
    const rarStatust walked = rar_extractAll(in.archive.data(), in.archive.size(), &info, &visitor);
    return finish(in, walked, info, true);
}

// -o: every member decoded in one walk and written below outDir; directory members become folders, in whichever
// order they come.
int extractMembers(inputt& in, const fs::path& outDir)
{
    struct contextt {
        inputt& in;
        const fs::path& outDir;
        fs::path target;   // where the member being unpacked goes
    } context{in, outDir, {}};
    const rarVisitort visitor = {
        .context = &context,
        .output = [](void* c, int, const rarMembert* m) -> std::uint8_t* {
            auto& ctx = *static_cast<contextt*>(c);
            const std::string shown = displayName(ctx.in, *m);
            if (!wanted(ctx.in, *m, shown)) return nullptr;
            std::string why;
            const fs::path relative = safeRelative(*m, shown, &why);
            if (relative.empty()) {
                quaver::fail(command, ctx.in.path, "refusing member " + shown + ": " + why + " would leave " +
                                                       ctx.outDir.string());
                ++ctx.in.failures;
                return nullptr;
            }
            ctx.target = ctx.outDir / relative;
            std::error_code error;
            const fs::path folder = rar_isDirectory(*m) ? ctx.target : ctx.target.parent_path();
            fs::create_directories(folder, error);
            if (error || !fs::is_directory(folder)) {
                quaver::fail(command, folder.string(), error ? error.message() : "not a folder");
                ++ctx.in.failures;
                return nullptr;
            }
            if (!rar_isDirectory(*m)) return room(ctx.in, *m);
            std::printf("%s/\n", ctx.target.string().c_str());
            return nullptr;
        },
        .unpacked = [](void* c, int, const rarMembert* m, rarStatust status, std::size_t written) {
            auto& ctx = *static_cast<contextt*>(c);
            if (status != rarStatust::ok) {
                quaver::fail(command, ctx.in.path, displayName(ctx.in, *m) + ": " + failureText(*m, status));
                ++ctx.in.failures;
                return;
            }
            ctx.in.data.resize(written);
            std::string problem;
            if (!quaver::writeFileAtomic(ctx.target, ctx.in.data, &problem)) {
                quaver::fail(command, ctx.target.string(), problem);
                ++ctx.in.failures;
                return;
            }
            std::printf("%s\n", ctx.target.string().c_str());
            std::fflush(stdout);
        },
    };
    rarArchiveInfot info{};
    const rarStatust walked = rar_extractAll(in.archive.data(), in.archive.size(), &info, &visitor);
    return finish(in, walked, info, false);
}

}  // namespace

namespace quaver {

int runUnpack(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(syntax, argc, argv, &args); status >= 0) return status;
    const modet mode = options::given(args, "-l") ? modet::list : options::given(args, "-t") ? modet::test : modet::extract;
    const fs::path outDir = options::text(args, "-o", ".");
    const std::string input = args.operands[0];
    const std::vector<std::string> names(args.operands.begin() + 1, args.operands.end());

    std::string problem;
    auto bytes = readFile(input, &problem);
    if (!bytes) return fail(command, input, problem);
    std::vector<std::uint8_t> archive;
    if (bytes->size() >= sizeof rarMarker && std::memcmp(bytes->data(), rarMarker, sizeof rarMarker) == 0) {
        archive = std::move(*bytes);
    } else {
        std::uint32_t start = 0, size = 0;
        if (!archive_locate(bytes->data(), bytes->size(), &start, &size))
            return fail(command, input, "neither a RAR archive nor a player with an archive appended");
        archive.assign(bytes->begin() + start, bytes->begin() + start + size);
        archive_scramble(archive.data(), archive.size());
    }

    inputt in{input, std::move(archive), names, std::vector<bool>(names.size(), false), 0, {}};
    switch (mode) {
    case modet::list: return listMembers(in);
    case modet::test: return testMembers(in);
    case modet::extract: return extractMembers(in, outDir);
    }
    return 1;
}

}  // namespace quaver
