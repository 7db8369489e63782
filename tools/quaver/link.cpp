// link.cpp -- `quaver link`: the player with its media archive appended, scrambled, behind the trailer.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/rar.h"
#include "quaver.h"

namespace {

// Joins a player executable and a RAR archive into one file laid out as player bytes, scrambled
// archive bytes and trailer. runLink parses the command line against the tables here, reads both
// inputs whole, checks them, builds the result in one buffer and writes it in one step. The
// archive is listed before it is scrambled, and the trailer is made last, from the finished player
// and archive bytes.
constexpr const char* command = "link";

constexpr options::optiont linkOptions[] = {
    {"-o", "OUT", options::kindt::text, "the linked player to write", true},
};
constexpr const char* linkOperands[] = {"PLAYER", "ARCHIVE"};

constexpr options::syntaxt syntax = {
    .program = "quaver link",
    .about = "Writes OUT: the player with ARCHIVE (a RAR archive from 'quaver pack') appended, scrambled, and the\n"
             "trailer by which the player finds it. OUT is executable.",
    .options = linkOptions,
    .operands = linkOperands,
    .usage = "PLAYER ARCHIVE -o OUT",
};

}  // namespace

namespace quaver {

int runLink(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(syntax, argc, argv, &args); status >= 0) return status;
    const std::string out = options::text(args, "-o");
    const std::string playerPath = args.operands[0];
    const std::string archivePath = args.operands[1];

    std::string problem;
    auto player = readFile(playerPath, &problem);
    if (!player) return fail(command, playerPath, problem);
    auto archive = readFile(archivePath, &problem);
    if (!archive) return fail(command, archivePath, problem);

    std::uint32_t start = 0, size = 0;
    if (archive_locate(player->data(), player->size(), &start, &size))
        return fail(command, playerPath, "already carries an archive; link the bare player");
    // The listing is run for its verdict on the archive and for info.memberCount, which the
    // closing message prints; no member buffer is passed.
    rarArchiveInfot info{};
    const rarStatust status = rar_list(archive->data(), archive->size(), &info, nullptr, 0);
    if (status != rarStatust::ok) return fail(command, archivePath, rar_statusText(status));
    // This limit is what lets the archive's offset below fit in 32 bits.
    if (player->size() + archive->size() + archiveTrailerSize > 0xFFFFFFFFu)
        return fail(command, out, "the linked player would be larger than 4 GiB");

    std::vector<std::uint8_t> linked = std::move(*player);
    // Taken before the archive is inserted, so a player of 300000 bytes gives offset 300000.
    const auto archiveStart = static_cast<std::uint32_t>(linked.size());
    linked.insert(linked.end(), archive->begin(), archive->end());
    // The address is computed after the insert, which may have moved the buffer.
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
