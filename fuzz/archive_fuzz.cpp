// archive_fuzz.cpp -- any bytes as a RAR archive (listed, every member extracted on its own and all in one walk, the
// comments and Unicode names read) and as the archive of a linked executable (trailer check, unscrambling and loads
// by name through the file interface into the scratch area).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/file.h"
#include "archive/file_local.h"
#include "archive/rar.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "support/engine.h"

namespace {

constexpr int maxMembers = 6;                    // extraction walks are quadratic in solid archives
constexpr std::size_t maxOutput = 1 << 20;       // members claiming more are refused, not decoded

void setUp()
{
    static bool done = false;
    if (done) return;
    done = true;
    testing_support::startEngine();
}

// The member list and each member's data through the toolchain's checked reader.
void asArchive(const std::uint8_t* data, std::size_t size, std::vector<rarMembert>& members)
{
    static std::vector<std::uint8_t> output(maxOutput);
    rarArchiveInfot info{};
    members.assign(maxMembers, rarMembert{});
    rar_list(data, size, &info, members.data(), maxMembers);
    members.resize(static_cast<std::size_t>(info.memberCount < maxMembers ? info.memberCount : maxMembers));
    for (int i = 0; i < static_cast<int>(members.size()); ++i) {
        std::size_t written = 0;
        rar_extract(data, size, i, output.data(), output.size(), &written);
        if (written > output.size()) __builtin_trap();
    }

    // One walk over all members: each gets the output when it fits.
    const rarVisitort visitor = {
        .context = nullptr,
        .output = [](void*, int, const rarMembert* m) -> std::uint8_t* {
            return m->unpackedSize <= maxOutput ? output.data() : nullptr;
        },
        .unpacked = [](void*, int, const rarMembert* m, rarStatust, std::size_t written) {
            if (written > m->unpackedSize) __builtin_trap();
        },
    };
    rar_extractAll(data, size, nullptr, &visitor);

    char text[1 << 16];
    std::size_t length = 0;
    if (info.commentSize) rar_comment(data, size, info.commentOffset, info.commentSize, text, sizeof text, &length);
    for (const rarMembert& m : members) {
        if (m.commentSize) rar_comment(data, size, m.commentOffset, m.commentSize, text, sizeof text, &length);
        if (length > sizeof text) __builtin_trap();
        const std::size_t fieldAt = std::size_t{m.blockOffset} + 32;
        if (fieldAt + m.nameSize <= size && rar_unicodeName(data + fieldAt, m.nameSize, text, sizeof text) >= sizeof text)
            __builtin_trap();
    }
}

// The same bytes as the archive of a linked player, loaded by the names it lists.
void asExecutable(const std::uint8_t* data, std::size_t size, const std::vector<rarMembert>& members)
{
    static const std::uint8_t program[] = "\x7F" "ELF fuzzed program image";
    const std::size_t programSize = sizeof program;
    const std::size_t total = programSize + size + archiveTrailerSize;
    HGLOBAL image = GlobalAlloc(GMEM_FIXED, total);
    if (!image) return;
    std::memcpy(image.ptr, program, programSize);
    std::memcpy(image.ptr + programSize, data, size);
    archive_scramble(image.ptr + programSize, size);
    archive_makeTrailer(image.ptr, programSize + size, programSize, image.ptr + programSize + size);
    file::openImage(image, total);   // takes the block over
    if (!file::state.archiveData) __builtin_trap();   // a correct trailer must be found

    for (const rarMembert& member : members) {
        std::string name = member.name;
        if (name.size() > 5) name.erase(0, 5);   // loads add the "data\" prefix themselves
        const std::int32_t got = interfaces.file->loadFileToTemp(name.c_str());
        if (static_cast<std::uint32_t>(got) > TEMP_SIZE) __builtin_trap();
    }
    interfaces.file->loadFileToTemp("no such member");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setUp();
    std::vector<rarMembert> members;
    asArchive(data, size, members);
    asExecutable(data, size, members);

    // The raw bytes as a whole executable: a trailer that matches by chance is all but impossible, but must be safe.
    std::uint32_t start = 0, length = 0;
    if (archive_locate(data, size, &start, &length) && std::size_t{start} + length + archiveTrailerSize != size)
        __builtin_trap();
    return 0;
}
