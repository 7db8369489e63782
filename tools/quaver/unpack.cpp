// unpack.cpp -- `quaver unpack`: list, test or extract the members of a RAR archive or of a linked player.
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
    {"-l", nullptr, options::kindt::flag, "list the members: packed and unpacked size, method, unpack version, CRC-32, name",
     false, 1},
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
             "out). Members compressed by other versions than RAR 2.0 are listed but not unpacked. Members whose\n"
             "names would leave DIR (absolute paths, '..') are refused.\n",
};

enum class modet { extract, list, test };

// Where a member goes below the output folder, or an empty path when its name would leave the folder.
fs::path safeRelative(const rarMembert& m, std::string* why)
{
    if (std::strlen(m.name) != m.nameSize) {
        *why = "name longer than 259 bytes or holding a zero byte";
        return {};
    }
    std::string name = m.name;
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

bool wanted(const rarMembert& m, const std::vector<std::string>& names, std::vector<bool>& used)
{
    if (names.empty()) return true;
    bool any = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string prefixed = "data\\" + names[i];
        if (rar_namesEqual(m.name, names[i].c_str()) || rar_namesEqual(m.name, prefixed.c_str())) {
            used[i] = true;
            any = true;
        }
    }
    return any;
}

// The member's data, or a failure text.
bool decode(const std::vector<std::uint8_t>& archive, int index, const rarMembert& m, std::vector<std::uint8_t>& out,
            std::string* why)
{
    if (m.flags & rarFileEncrypted) {
        *why = "encrypted (not supported)";
        return false;
    }
    out.assign(m.unpackedSize, 0);
    std::size_t written = 0;
    const rarStatust status = rar_extract(archive.data(), archive.size(), index, out.data(), out.size(), &written);
    if (status == rarStatust::unsupportedVersion) {
        *why = "unsupported unpack version " + std::to_string(m.unpackVersion);
        return false;
    }
    if (status != rarStatust::ok) {
        *why = rar_statusText(status);
        return false;
    }
    return true;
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

    rarArchiveInfot info{};
    rarStatust walked = rar_list(archive.data(), archive.size(), &info, nullptr, 0);
    std::vector<rarMembert> members(static_cast<std::size_t>(info.memberCount));
    if (!members.empty()) walked = rar_list(archive.data(), archive.size(), &info, members.data(), info.memberCount);
    // A walk that failed part-way still lets the members before the failure be read.

    std::vector<bool> used(names.size(), false);
    int failures = 0;
    std::uint64_t totalPacked = 0, totalUnpacked = 0;
    int count = 0;
    if (mode == modet::list)
        std::printf("%10s %10s %-6s %3s %-8s  %s\n", "packed", "unpacked", "method", "ver", "crc32", "name");
    for (int i = 0; i < static_cast<int>(members.size()); ++i) {
        const rarMembert& m = members[i];
        if (!wanted(m, names, used)) continue;
        ++count;
        totalPacked += m.packedSize;
        totalUnpacked += m.unpackedSize;
        if (mode == modet::list) {
            std::printf("%10" PRIu32 " %10" PRIu32 " %-6s %3u %08" PRIx32 "  %s%s\n", m.packedSize, m.unpackedSize,
                        methodText(m).c_str(), m.unpackVersion, m.fileCrc, m.name, m.solid ? " (solid)" : "");
            continue;
        }
        std::vector<std::uint8_t> data;
        std::string why;
        if (mode == modet::test) {
            if (decode(archive, i, m, data, &why)) std::printf("%s: OK\n", m.name);
            else {
                std::printf("%s: %s\n", m.name, why.c_str());
                ++failures;
            }
            std::fflush(stdout);
            continue;
        }
        const fs::path relative = safeRelative(m, &why);
        if (relative.empty()) {
            fail(command, input, std::string("refusing member ") + m.name + ": " + why + " would leave " +
                                     outDir.string());
            ++failures;
            continue;
        }
        if (!decode(archive, i, m, data, &why)) {
            fail(command, input, std::string(m.name) + ": " + why);
            ++failures;
            continue;
        }
        data.reserve(1);   // an empty member still hands writeFileAtomic a real buffer for its fwrite
        const fs::path target = outDir / relative;
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error) {
            fail(command, target.parent_path().string(), error.message());
            ++failures;
            continue;
        }
        if (!writeFileAtomic(target, data, &problem)) {
            fail(command, target.string(), problem);
            ++failures;
            continue;
        }
        std::printf("%s\n", target.string().c_str());
        std::fflush(stdout);
    }
    if (mode == modet::list)
        std::printf("%10" PRIu64 " %10" PRIu64 " %d member%s%s\n", totalPacked, totalUnpacked, count,
                    count == 1 ? "" : "s", info.solid ? ", solid archive" : "");
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!used[i]) {
            fail(command, input, "no member named " + names[i]);
            ++failures;
        }
    if (walked != rarStatust::ok) {
        fail(command, input, std::string(rar_statusText(walked)) + " after " + std::to_string(members.size()) +
                                 " members");
        ++failures;
    }
    if (mode == modet::test && failures) std::fprintf(stderr, "quaver unpack: %s: %d failure%s\n", input.c_str(),
                                                      failures, failures == 1 ? "" : "s");
    return failures ? 1 : 0;
}

}  // namespace quaver
