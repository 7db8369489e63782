// quaver_files.cpp -- reading inputs whole and writing outputs all at once.
#include "quaver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

namespace quaver {

int fail(const char* command, const std::string& subject, const std::string& problem)
{
    if (subject.empty()) std::fprintf(stderr, "quaver %s: %s\n", command, problem.c_str());
    else std::fprintf(stderr, "quaver %s: %s: %s\n", command, subject.c_str(), problem.c_str());
    return 1;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, std::string* problem)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *problem = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *problem = "read error";
        return std::nullopt;
    }
    return bytes;
}

bool writeFileAtomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::string* problem,
                     bool executable)
{
    std::filesystem::path temp = path;
    temp += ".tmp" + std::to_string(getpid());
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) {
        *problem = std::strerror(errno);
        return false;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const bool closed = std::fclose(out) == 0;
    std::error_code error;
    if (written && closed && executable)
        std::filesystem::permissions(temp, std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add, error);
    if (!written || !closed || error) {
        *problem = error ? error.message() : "write error (disk full?)";
        std::filesystem::remove(temp, error);
        return false;
    }
    std::filesystem::rename(temp, path, error);
    if (error) {
        *problem = error.message();
        std::filesystem::remove(temp, error);
        return false;
    }
    return true;
}

}  // namespace quaver
