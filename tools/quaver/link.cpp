// link.cpp -- `quaver link`: the player with its media archive appended, scrambled, behind the trailer.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/rar.h"
#include "quaver.h"

namespace {

constexpr const char* command = "link";

void help()
{
    std::printf("Usage: quaver link PLAYER ARCHIVE -o OUT\n"
                "Writes OUT: the player with ARCHIVE (a RAR archive from 'quaver pack') appended, scrambled, and the\n"
                "trailer by which the player finds it. OUT is executable.\n\n"
                "  -o OUT      the linked player to write\n"
                "  -h, --help  show this help\n");
}

}  // namespace

namespace quaver {

int runLink(int argc, char** argv)
{
    if (wantsHelp(argc, argv)) {
        help();
        return 0;
    }
    std::vector<std::string> positional;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0) {
            if (++i == argc) return fail(command, "", "-o needs a file name (see 'quaver link --help')");
            out = argv[i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return fail(command, "", std::string("unknown option ") + argv[i] + " (see 'quaver link --help')");
        else positional.push_back(argv[i]);
    }
    if (positional.size() != 2 || out.empty())
        return fail(command, "", "need PLAYER, ARCHIVE and -o OUT (see 'quaver link --help')");
    const std::string& playerPath = positional[0];
    const std::string& archivePath = positional[1];

    std::string problem;
    auto player = readFile(playerPath, &problem);
    if (!player) return fail(command, playerPath, problem);
    auto archive = readFile(archivePath, &problem);
    if (!archive) return fail(command, archivePath, problem);

    std::uint32_t start = 0, size = 0;
    if (archive_locate(player->data(), player->size(), &start, &size))
        return fail(command, playerPath, "already carries an archive; link the bare player");
    rarArchiveInfot info{};
    const rarStatust status = rar_list(archive->data(), archive->size(), &info, nullptr, 0);
    if (status != rarStatust::ok) return fail(command, archivePath, rar_statusText(status));
    if (player->size() + archive->size() + archiveTrailerSize > 0xFFFFFFFFu)
        return fail(command, out, "the linked player would be larger than 4 GiB");

    std::vector<std::uint8_t> linked = std::move(*player);
    const auto archiveStart = static_cast<std::uint32_t>(linked.size());
    linked.insert(linked.end(), archive->begin(), archive->end());
    archive_scramble(linked.data() + archiveStart, archive->size());
    std::uint8_t trailer[archiveTrailerSize];
    archive_makeTrailer(linked.data(), linked.size(), archiveStart, trailer);
    linked.insert(linked.end(), trailer, trailer + archiveTrailerSize);

    if (!writeFileAtomic(out, linked, &problem, true)) return fail(command, out, problem);
    std::printf("%s: %s with %d members at offset %u\n", out.c_str(), playerPath.c_str(), info.memberCount,
                archiveStart);
    return 0;
}

}  // namespace quaver
