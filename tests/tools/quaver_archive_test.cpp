// quaver_archive_test.cpp -- `quaver pack`, `link` and `unpack` run as a user runs them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/rar.h"
#include "archive/rar_builder.h"
#include "rar/rar_encoder.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;

// One finished run of the program. The status is the exit code, or -1 when the shell could not be
// started or the run ended by a signal, so it never collides with a real exit code.
struct resultt {
    int status;
    std::string output;   // standard output and standard error together
};

// Hands the command to the shell and collects everything it prints. The arguments are pasted in
// unquoted, so a path with a space would fall apart into two arguments.
resultt run(const std::string& arguments)
{
    // Standard error is folded into the pipe, so a test can search one string both for listings
    // and for error messages.
    const std::string command = std::string(QUAVER_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // The loop above has read up to end of file, so the program was able to finish writing. pclose
    // then waits for it and returns a wait status, which still has to be taken apart.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Returns the whole file as bytes. A file that cannot be opened reads as empty, so comparing it
// with non-empty expected data fails.
bytes readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the parent folders first, so callers can name nested files directly.
void writeAll(const fs::path& path, const bytes& data)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary that is closed at the end of this statement, so the bytes are on
    // disk before a following run opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// Gives each test a folder of its own holding a sample tree in "show". Archives and output go
// beside that tree, so they are not picked up when it is packed, except where a test wants exactly
// that.
class QuaverArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(::testing::TempDir()) / (std::string("quaver_archive_") + test->name());
        // Clears what an earlier run left behind if it died before TearDown; stale archives or
        // extracted files could otherwise satisfy a check.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A small show: text, a binary-like file, an empty file and noise, in nested folders.
        std::mt19937 random(5);
        // The generator has a fixed seed and std::mt19937 is fully specified by the standard, so
        // the noise is the same on each run and platform.
        bytes noise(30000), text;
        for (auto& b : noise) b = static_cast<std::uint8_t>(random());
        // 97 and 13 share no factor, so the pair of numbers repeats only after 97 * 13 = 1261
        // lines. The 3000 lines hold more than two such rounds, which leaves long repeats for the
        // packer to find.
        for (int i = 0; i < 3000; ++i) {
            const std::string line = "frame " + std::to_string(i % 97) + " layer " + std::to_string(i % 13) + "\n";
            text.insert(text.end(), line.begin(), line.end());
        }
        // Paths are relative to "show" and use slashes, while the archive listings use
        // backslashes. The link test reads files[0] as loading.dzn, so that entry has to stay
        // first.
        files = {{"loading.dzn", text}, {"menu/main_nav.tga", noise}, {"menu/empty.tga", {}},
                 {"scenes/deep/one.k3d", bytes(100000, 7)}};
        for (const auto& [name, data] : files) writeAll(dir / "show" / name, data);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
    // Each entry pairs a path below "show" with the content expected back after extraction.
    std::vector<std::pair<std::string, bytes>> files;
};

TEST_F(QuaverArchive, PackedFolderTestsAndExtractsIdentically)
{
    // Both rounds write the same show.rar, so the second one also packs over an existing archive.
    for (const char* options : {"", "--solid"}) {
        const auto packed = run(std::string("pack ") + options + " " + path("show.rar") + " " + path("show"));
        ASSERT_EQ(packed.status, 0) << packed.output;

        const auto listed = run("unpack -l " + path("show.rar"));
        EXPECT_EQ(listed.status, 0) << listed.output;
        // Member names get "data\" in front and backslashes between folders: menu/main_nav.tga is
        // listed as data\menu\main_nav.tga.
        EXPECT_NE(listed.output.find("data\\menu\\main_nav.tga"), std::string::npos) << listed.output;
        EXPECT_NE(listed.output.find("data\\scenes\\deep\\one.k3d"), std::string::npos) << listed.output;

        const auto tested = run("unpack -t " + path("show.rar"));
        EXPECT_EQ(tested.status, 0) << tested.output;
        EXPECT_NE(tested.output.find("data\\loading.dzn: OK"), std::string::npos) << tested.output;

        // Without this the solid round could pass on files extracted in the plain round.
        fs::remove_all(dir / "out");
        const auto extracted = run("unpack -o " + path("out") + " " + path("show.rar"));
        EXPECT_EQ(extracted.status, 0) << extracted.output;
        // The backslashes in member names have become real folders here, with "data" as the top
        // one. A missing file shows up as a content mismatch.
        for (const auto& [name, data] : files) EXPECT_EQ(readAll(dir / "out" / "data" / name), data) << name;
    }
}

TEST_F(QuaverArchive, MembersAreSortedAndNamedBelowTheRoot)
{
    // A folder and a single file are given together, and both get names relative to --root:
    // show/scenes/deep/one.k3d loses the "show" part and gains "data\".
    const auto packed = run("pack --root " + path("show") + " " + path("a.rar") + " " + path("show/scenes") + " " +
                            path("show/loading.dzn"));
    ASSERT_EQ(packed.status, 0) << packed.output;
    const bytes archive = readAll(dir / "a.rar");
    rarArchiveInfot info{};
    rarMembert members[4];
    // The array has room for four members although two are expected. The two assertions come
    // before the names are read, because the array starts uninitialized and only listed entries
    // hold anything.
    ASSERT_EQ(rar_list(archive.data(), archive.size(), &info, members, 4), rarStatust::ok);
    ASSERT_EQ(info.memberCount, 2);
    // The expected order matches the arguments, scenes before loading.dzn, and not the alphabet.
    EXPECT_STREQ(members[0].name, "data\\scenes\\deep\\one.k3d");
    EXPECT_STREQ(members[1].name, "data\\loading.dzn");

    // loading.dzn lies in show, one level above the root show/menu, so it has no name relative to
    // that root. The run must fail without leaving an output file.
    const auto outside = run("pack --root " + path("show/menu") + " " + path("b.rar") + " " + path("show/loading.dzn"));
    EXPECT_NE(outside.status, 0);
    EXPECT_NE(outside.output.find("not below the root"), std::string::npos) << outside.output;
    EXPECT_FALSE(fs::exists(dir / "b.rar"));

    // Packing into the folder being packed, again over the first result: the archive never packs itself.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(run("pack " + path("show/self.rar") + " " + path("show")).status, 0);
    const auto listed = run("unpack -l " + path("show/self.rar"));
    // The four members are the four files made by SetUp. On the second pass self.rar already
    // exists inside the folder and would be a fifth.
    EXPECT_NE(listed.output.find("4 members"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("self.rar"), std::string::npos) << listed.output;
}

// Follows an archive through its life inside an executable: joined to a player, located again,
// tested, extracted from, and refused as the base of another link.
TEST_F(QuaverArchive, LinkedPlayerCarriesTheArchiveAndUnpacks)
{
    bytes player(50000);
    // The multiplication alone would repeat every 256 bytes, and adding i >> 8 shifts each block:
    // byte 0 is 0, byte 256 is 7936 + 1, which is 1 modulo 256. A copy displaced by one block is
    // therefore noticed.
    for (std::size_t i = 0; i < player.size(); ++i) player[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    writeAll(dir / "player", player);
    ASSERT_EQ(run("pack " + path("show.rar") + " " + path("show")).status, 0);
    const auto linked = run("link " + path("player") + " " + path("show.rar") + " -o " + path("linked"));
    ASSERT_EQ(linked.status, 0) << linked.output;

    struct stat info {};
    ASSERT_EQ(stat(path("linked").c_str(), &info), 0);
    // writeAll creates the player as an ordinary file without execute permission, so the bit must
    // be set by the link command itself.
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    const bytes executable = readAll(dir / "linked");
    const bytes archive = readAll(dir / "show.rar");
    // The linked file is the player, then the archive, then a trailer of fixed size. Exact
    // equality rules out padding between them.
    ASSERT_EQ(executable.size(), player.size() + archive.size() + archiveTrailerSize);
    EXPECT_TRUE(std::equal(player.begin(), player.end(), executable.begin()));
    std::uint32_t start = 0, size = 0;
    // The archive must be found from the bytes of the executable alone, and its offset equals the
    // player's length because nothing lies in between.
    ASSERT_EQ(archive_locate(executable.data(), executable.size(), &start, &size), 1);
    EXPECT_EQ(start, player.size());
    EXPECT_EQ(size, archive.size());
    // The first 7 bytes, the archive's mark, are left out of the comparison. The rest only has to
    // differ somewhere from the plain archive.
    EXPECT_NE(bytes(executable.begin() + start + 7, executable.begin() + start + size),
              bytes(archive.begin() + 7, archive.end()));   // scrambled

    // unpack is given the executable directly, so it has to find the archive and undo the
    // scrambling before the member checksums can match.
    const auto tested = run("unpack -t " + path("linked"));
    EXPECT_EQ(tested.status, 0) << tested.output;
    // The member is asked for without its "data\" prefix, yet it is still written below out/data.
    const auto extracted = run("unpack -o " + path("out") + " " + path("linked") + " loading.dzn");
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(readAll(dir / "out/data/loading.dzn"), files[0].second);
    EXPECT_FALSE(fs::exists(dir / "out/data/menu"));   // only the member asked for

    // The linked file from above serves as the player here. Accepting it would put a second
    // archive and trailer behind the first.
    const auto twice = run("link " + path("linked") + " " + path("show.rar") + " -o " + path("again"));
    EXPECT_NE(twice.status, 0);
    EXPECT_NE(twice.output.find("already carries an archive"), std::string::npos) << twice.output;
}

TEST_F(QuaverArchive, MemberNamesThatLeaveTheFolderAreRefused)
{
    // One name for each way out: parent folders with backslashes, a rooted path, a drive letter,
    // and parent folders with slashes.
    const char* names[] = {"data\\..\\..\\escaped.txt", "\\rooted.txt", "C:\\drive.txt", "data/../../slash.txt"};
    std::vector<rar::memberInt> members;
    for (const char* name : names) members.push_back({name, {'b', 'a', 'd'}, 0, 0x20});
    members.push_back({"data\\fine.txt", {'o', 'k'}, 0, 0x20});
    // The archive is built through the library because the pack command forms member names itself
    // and would not produce these.
    const bytes archive = rar::writeArchive(members, {});
    writeAll(dir / "evil.rar", archive);

    fs::create_directories(dir / "a/b/out");
    const auto extracted = run("unpack -o " + path("a/b/out") + " " + path("evil.rar"));
    // Refusing a member makes the run fail but does not stop it; data\fine.txt comes last and must
    // still be extracted.
    EXPECT_NE(extracted.status, 0);
    // The message shows the name as stored in the archive, with its separators unchanged.
    for (const char* name : names) EXPECT_NE(extracted.output.find(std::string("refusing member ") + name),
                                             std::string::npos) << extracted.output;
    // The parentheses around the braces keep the preprocessor from reading the comma inside as the
    // start of another macro argument.
    EXPECT_EQ(readAll(dir / "a/b/out/data/fine.txt"), (bytes{'o', 'k'}));
    for (const char* escaped : {"escaped.txt", "a/escaped.txt", "rooted.txt", "slash.txt", "a/slash.txt"})
        EXPECT_FALSE(fs::exists(dir / escaped)) << escaped;
    // With its backslash turned into a slash, "\rooted.txt" would be an absolute path outside the
    // test's folder, so it is looked for separately.
    EXPECT_FALSE(fs::exists("/rooted.txt"));
}

// With a build date, members are dated no later than it, in UTC, whatever the files' times and the time zone.
TEST_F(QuaverArchive, BuildDateCapsMemberTimes)
{
    // The variables are set in the test's own process, and the shell and program started by run
    // inherit them.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);   // 2023-11-14 22:13:20 UTC, before the file was written
    // This zone is five and a half hours ahead of UTC, where the build date would read 03:43:20 on
    // 15 November. A stamp made from local time would therefore fail the comparison.
    setenv("TZ", "Asia/Kolkata", 1);
    const auto packed = run("pack --root " + path("show") + " " + path("dated.rar") + " " + path("show/loading.dzn"));
    // Not a number, so the second run has to refuse it instead of falling back to some other time.
    setenv("SOURCE_DATE_EPOCH", "soon", 1);
    const auto refused = run("pack " + path("refused.rar") + " " + path("show/loading.dzn"));
    // Both variables are removed before the first assertion. A failing ASSERT returns at once and
    // would leave them set for later tests in the same process.
    unsetenv("SOURCE_DATE_EPOCH");
    unsetenv("TZ");
    ASSERT_EQ(packed.status, 0) << packed.output;
    const bytes archive = readAll(path("dated.rar"));
    // The highest byte read below is number 43, so this guards the indexing.
    ASSERT_GT(archive.size(), 44u);
    // The first file header starts at 7 + 13 = 20, and its type byte is at offset 2 within it,
    // hence 22.
    ASSERT_EQ(archive[22], 0x74) << "the first member's header follows the 7-byte mark and the 13-byte main header";
    // The time is at offset 20 of the file header, 40 in the archive, lowest byte first. The top
    // byte is made unsigned before the shift, since shifting it as an int could reach the sign
    // bit.
    const std::uint32_t stamp = archive[40] | archive[41] << 8 | archive[42] << 16 | static_cast<std::uint32_t>(archive[43]) << 24;
    // This is the DOS date and time layout: years since 1980, month, day, hour, minute and seconds
    // halved. Here that is 43, 11, 14, 22, 13 and 10, together 0x576EB1AA. The halving loses
    // nothing because 20 is even.
    EXPECT_EQ(stamp, (2023u - 1980) << 25 | 11u << 21 | 14u << 16 | 22u << 11 | 13u << 5 | 20u / 2);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("SOURCE_DATE_EPOCH must be a number of seconds"), std::string::npos) << refused.output;
}

TEST_F(QuaverArchive, FailuresNameTheFileAndExitNonZero)
{
    // Each case pairs a command line with a piece of the message it must print. Most pieces begin
    // with the subcommand and the file concerned, so an error that does not say which file is at
    // fault does not pass.
    const struct {
        std::string arguments, message;
    } cases[] = {
        {"pack " + path("x.rar") + " " + path("missing"), "quaver pack: " + path("missing") + ": no such file"},
        {"pack " + path("x.rar"), "quaver pack: need OUT.rar"},
        {"unpack -l " + path("show/loading.dzn"), "quaver unpack: " + path("show/loading.dzn") + ": neither"},
        {"unpack -l " + path("missing.rar"), "quaver unpack: " + path("missing.rar") + ": "},
        {"link " + path("show/loading.dzn") + " " + path("show/loading.dzn") + " -o " + path("p"),
         "quaver link: " + path("show/loading.dzn") + ": not a RAR archive"},
        {"unpack -t -l " + path("x.rar"), "only one of"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        EXPECT_NE(result.status, 0) << c.arguments;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << "\n" << result.output;
    }
    // Asking for help is not a failure: it exits with 0 and names the subcommand asked about.
    for (const char* command : {"pack", "link", "unpack"}) {
        const auto help = run(std::string(command) + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.output.find(std::string("Usage: quaver ") + command), std::string::npos);
    }
}

TEST_F(QuaverArchive, TestReportsADamagedMemberAndFails)
{
    // Members are stored, so a changed byte reaches the output as one wrong byte and is reported
    // by the data checksum, not as a decoding error.
    ASSERT_EQ(run("pack --store " + path("show.rar") + " " + path("show")).status, 0);
    bytes archive = readAll(dir / "show.rar");
    rarArchiveInfot info{};
    rarMembert members[4];
    ASSERT_EQ(rar_list(archive.data(), archive.size(), &info, members, 4), rarStatust::ok);
    const auto& loading = members[0];
    // Makes sure the damage below lands in the member that the later checks name.
    ASSERT_STREQ(loading.name, "data\\loading.dzn");
    // The text begins "frame 0 layer 0", so byte 10 is the 'y' of "layer" and becomes 'Y'. Header
    // checksums do not cover member data, so the archive can still be listed and the members after
    // this one still tested.
    archive[loading.dataOffset + 10] ^= 0x20;
    writeAll(dir / "damaged.rar", archive);
    const auto tested = run("unpack -t " + path("damaged.rar"));
    EXPECT_NE(tested.status, 0);
    EXPECT_NE(tested.output.find("data\\loading.dzn: data CRC mismatch"), std::string::npos) << tested.output;
    EXPECT_NE(tested.output.find("data\\menu\\main_nav.tga: OK"), std::string::npos) << tested.output;
}

TEST_F(QuaverArchive, MembersOfOtherVersionsAreListedButNotUnpacked)
{
    // Runs of one repeated byte shrink, so both members are really packed and the unpack version
    // matters for them.
    std::vector<rar::memberInt> members = {{"data\\new.bin", bytes(5000, 1), 0, 0x20},
                                           {"data\\old.bin", bytes(5000, 2), 0, 0x20}};
    bytes archive = rar::writeArchive(members, {});
    rarArchiveInfot info{};
    rarMembert listed[2];
    ASSERT_EQ(rar_list(archive.data(), archive.size(), &info, listed, 2), rarStatust::ok);
    // The refusal expected below is about unpacking, so the member to be altered must not have
    // been stored.
    ASSERT_NE(listed[0].method, rarMethodStored);
    // Mark the first member as written by RAR 2.9 and seal its header again.
    std::uint8_t* header = archive.data() + listed[0].blockOffset;
    // The header runs from the start of the block to the start of its data, with the name
    // included.
    const std::size_t headSize = listed[0].dataOffset - listed[0].blockOffset;
    // Byte 24 of a file header holds the version needed to unpack it, directly after the four time
    // bytes at 20 to 23.
    header[24] = 29;
    // The checksum is taken after the version has changed; otherwise the reader would report a
    // damaged header and never get to the version.
    const std::uint16_t crc = rar_headerCrc(header, headSize);
    // The 16-bit checksum sits in the first two bytes, low byte first. It covers the header from
    // byte 2 on, so writing it does not change its own value.
    header[0] = static_cast<std::uint8_t>(crc);
    header[1] = static_cast<std::uint8_t>(crc >> 8);
    writeAll(dir / "mixed.rar", archive);

    // Listing needs only the headers, so an unknown version is shown and is no error.
    const auto list = run("unpack -l " + path("mixed.rar"));
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find(" 29 "), std::string::npos) << list.output;
    const auto tested = run("unpack -t " + path("mixed.rar"));
    EXPECT_NE(tested.status, 0);
    EXPECT_NE(tested.output.find("data\\new.bin: unsupported unpack version 29"), std::string::npos) << tested.output;
    // The second member must still pass although the one before it could not be unpacked.
    EXPECT_NE(tested.output.find("data\\old.bin: OK"), std::string::npos) << tested.output;
}

// RAR 2.x archives written by other tools: an archive comment inside the archive header, comments inside file
// headers (stored, or packed with a method we do not read), and an encrypted member.
TEST_F(QuaverArchive, CommentedArchivesAreReadAndEncryptedMembersNamed)
{
    rartest::membert a = rartest::stored("data\\a.txt", "alpha");
    a.comment = rartest::storedComment("about a");
    rartest::membert b = rartest::stored("data\\b.txt", "beta");
    // The eleven bytes of 0x5A are not meant to be unpacked. The reader has to report that a
    // comment is present and carry on with the member.
    b.comment = rartest::commentBlock(bytes(11, 0x5A), "packed note", 0x34, 15);
    rartest::membert c = rartest::stored("data\\c.txt", "gamma");
    // The flag is all that is set to mark this member as encrypted, so the reader must go by it.
    c.flags = rarFileEncrypted;
    writeAll(dir / "commented.rar",
             rartest::archive({a, b, c}, 0, rartest::storedComment("Archive comment\r\nsecond line")));

    const auto tested = run("unpack -t " + path("commented.rar"));
    // The encrypted member is the only reason for the failure; the two with comments are expected
    // to be OK.
    EXPECT_NE(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("data\\a.txt: OK"), std::string::npos) << tested.output;
    EXPECT_NE(tested.output.find("data\\b.txt: OK"), std::string::npos) << tested.output;
    EXPECT_NE(tested.output.find("data\\c.txt: encrypted"), std::string::npos) << tested.output;
    // Neither a comment inside a header nor the encrypted member may be reported as a checksum
    // error.
    EXPECT_EQ(tested.output.find("CRC"), std::string::npos) << tested.output;

    const auto listed = run("unpack -l " + path("commented.rar"));
    EXPECT_EQ(listed.status, 0) << listed.output;
    // The CR LF in the archive comment comes out as a plain line break, and the next line is
    // indented by nine spaces, the width of "comment: ".
    for (const char* text : {"comment: Archive comment\n         second line\n", "comment: about a\n",
                             "comment: (present, packed with a method this reader does not read)", "(encrypted)"})
        EXPECT_NE(listed.output.find(text), std::string::npos) << text << "\n" << listed.output;
}

// The checks cover every block: a damaged type byte makes a file block look like another kind, which must not
// make its member vanish unnoticed. Intact sub-blocks and recovery records pass.
TEST_F(QuaverArchive, TestStopsAtADamagedBlockOfAnyKind)
{
    // begin supplies the 7-byte mark and the 13-byte main header, so the first file block starts
    // at offset 20.
    bytes archive = rartest::begin();
    rartest::addFile(archive, rartest::stored("data\\one", "1"));
    rartest::addBlock(archive, 0x78, 24, 16);   // a recovery record
    rartest::addFile(archive, rartest::stored("data\\two", "2"));
    rartest::addBlock(archive, 0x77, 40, 8);    // an old-style sub-block
    writeAll(dir / "intact.rar", archive);
    const auto intact = run("unpack -t " + path("intact.rar"));
    EXPECT_EQ(intact.status, 0) << intact.output;
    EXPECT_NE(intact.output.find("data\\two: OK"), std::string::npos) << intact.output;

    // Only the type changes and the header is not sealed again, so its checksum no longer fits. A
    // reader that skipped unknown types without checking them would pass over data\one in silence.
    archive[20 + 2] = 0x96;   // the first file header's type
    writeAll(dir / "damaged.rar", archive);
    // Listing and extracting must stop just as testing does. All three report the block's offset
    // and how many members came before it, here none.
    for (const std::string& mode : {std::string("-t"), std::string("-l"), "-o " + path("out")}) {
        const auto damaged = run("unpack " + mode + " " + path("damaged.rar"));
        EXPECT_NE(damaged.status, 0) << mode << damaged.output;
        EXPECT_NE(damaged.output.find("bad header CRC in the block at offset 20 after 0 members"), std::string::npos)
            << mode << damaged.output;
    }
}

// An archive of RAR 2.x with a Unix owner's sub-block, whose header CRC covers the owner's and group's names too.
TEST_F(QuaverArchive, AnOwnerSubBlockCoveringItsNamesIsTestedAndExtracted)
{
    bytes archive = rartest::begin();
    rartest::addFile(archive, rartest::stored("data\\hello.txt", "hello there"));
    // The block follows the file it belongs to. If its checksum were taken over the header without
    // the two names, an intact archive would be reported as damaged.
    rartest::addOwnerBlock(archive, "user", "team");
    writeAll(dir / "owned.rar", archive);
    const auto tested = run("unpack -t " + path("owned.rar"));
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("data\\hello.txt: OK"), std::string::npos) << tested.output;
    const auto extracted = run("unpack -o " + path("out") + " " + path("owned.rar"));
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    const std::string text = "hello there";
    EXPECT_EQ(readAll(dir / "out" / "data" / "hello.txt"), bytes(text.begin(), text.end()));
}

// A run killed while writing leaves its temporary (OUT.tmpPID) behind; the next run writing OUT removes those whose
// process is gone, and nothing else.
TEST_F(QuaverArchive, TheNextRunRemovesTheTemporariesOfKilledRuns)
{
    // A process that has already ended supplies a process number that is no longer in use. The
    // child leaves through _exit, so it does not run the exit handlers or flush the buffers copied
    // from the test program.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Until it is waited for, an ended child still occupies its number and would look alive.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    // The live number is that of the test process, which outlasts the pack run.
    const std::string gone = std::to_string(child), alive = std::to_string(getpid());
    // The names to keep each miss one condition: a process still running, another output file, a
    // letter ahead of the number, and no number at all.
    const std::vector<std::string> stale = {"show.rar.tmp" + gone}, kept = {"show.rar.tmp" + alive, "other.rar.tmp" + gone,
                                                                         "show.rar.tmpx" + gone, "show.rar.tmp"};
    for (const auto& name : stale) writeAll(dir / name, bytes(100, 1));
    for (const auto& name : kept) writeAll(dir / name, bytes(100, 1));
    const auto packed = run("pack --root " + path("show") + " " + path("show.rar") + " " + path("show"));
    ASSERT_EQ(packed.status, 0) << packed.output;
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// Directory members become folders, whether they come before or after the members inside them, and empty ones too.
TEST_F(QuaverArchive, DirectoryMembersBecomeFolders)
{
    // A folder written on DOS, marked both by its attribute 0x10 and by the directory flag.
    rartest::membert dosFolder = rartest::stored("data\\first", "");
    dosFolder.hostOS = 0;
    dosFolder.attributes = 0x10;
    dosFolder.flags = rarFileDirectory;
    rartest::membert unixFolder = rartest::stored("data/after", "");
    unixFolder.hostOS = 3;
    // 0x41ED is octal 040755: the Unix mode of a directory that its owner may write and everyone
    // may read and enter.
    unixFolder.attributes = 0x41ED;
    unixFolder.flags = rarFileDirectory;
    // Here only the DOS attribute says that this is a folder, as the directory flag is not set.
    rartest::membert empty = rartest::stored("data\\empty", "");
    empty.attributes = 0x10;
    // data\first precedes its file, while data/after follows its own. By then the folder already
    // exists, which must not count as an error.
    writeAll(dir / "folders.rar", rartest::archive({dosFolder, rartest::stored("data\\first\\in.txt", "inside"),
                                                    rartest::stored("data/after/x.txt", "before its folder"),
                                                    unixFolder, empty}));
    const auto extracted = run("unpack -o " + path("out") + " " + path("folders.rar"));
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(readAll(dir / "out/data/first/in.txt"), (bytes{'i', 'n', 's', 'i', 'd', 'e'}));
    EXPECT_EQ(readAll(dir / "out/data/after/x.txt").size(), 17u);
    for (const char* folder : {"out/data/first", "out/data/after", "out/data/empty"})
        EXPECT_TRUE(fs::is_directory(dir / folder)) << folder;
    const auto tested = run("unpack -t " + path("folders.rar"));
    EXPECT_EQ(tested.status, 0) << tested.output;
    const auto listed = run("unpack -l " + path("folders.rar"));
    EXPECT_NE(listed.output.find("data\\empty (folder)"), std::string::npos) << listed.output;
}

// A Unicode name field (flag 0x0200): the member is listed and extracted under its name in UTF-8, still checked for
// leaving the output folder; a broken encoded part falls back to the code-page name.
TEST_F(QuaverArchive, UnicodeNamesAreExtractedInUtf8)
{
    // Builds a member whose name field holds the code-page name, a zero byte and then the encoded
    // Unicode name.
    const auto unicode = [](const std::string& codePage, const bytes& encoded, const std::string& text) {
        rartest::membert m = rartest::stored(codePage, text);
        m.name.push_back('\0');
        m.name.insert(m.name.end(), encoded.begin(), encoded.end());
        m.flags = rarFileUnicodeName;
        return m;
    };
    // "тест.txt": the code-page name in the DOS Cyrillic code page, then H = 0x04, four characters with high byte
    // H, and ".txt" copied from the code-page name.
    const rartest::membert russian = unicode("\xE2\xA5\xE1\xE2.txt", {0x04, 0x55, 0x42, 0x35, 0x41, 0x42, 0xC0, 0x02},
                                             "privet");
    const rartest::membert broken = unicode("fallback.txt", {0x00, 0x80, 0x41}, "fallback");
    // "../up.txt" spelt with whole characters: decoded, it would leave the folder.
    const rartest::membert escaping = unicode("up.txt", {0x00, 0xAA, '.', 0, '.', 0, '/', 0, 'u', 0, 0x00, 'p'},
                                              "escape");
    // The third member's code-page name, up.txt, is harmless. Checking that name alone would let
    // it through, so the check has to look at the decoded one.
    writeAll(dir / "unicode.rar", rartest::archive({russian, broken, escaping}));

    const auto extracted = run("unpack -o " + path("out") + " " + path("unicode.rar"));
    EXPECT_NE(extracted.status, 0) << extracted.output;
    // These names have no "data\" in front, so the files land directly in the output folder.
    EXPECT_EQ(readAll(dir / "out" / "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"), (bytes{'p', 'r', 'i', 'v', 'e', 't'}));
    EXPECT_EQ(readAll(dir / "out" / "fallback.txt").size(), 8u);
    EXPECT_NE(extracted.output.find("refusing member ../up"), std::string::npos) << extracted.output;
    EXPECT_FALSE(fs::exists(dir / "up.txt"));
    // One level above "out" is the test's own folder, so an escaped file would appear here. The
    // name is looked for with and without its extension.
    EXPECT_FALSE(fs::exists(dir / "up"));
    const auto listed = run("unpack -l " + path("unicode.rar"));
    EXPECT_NE(listed.output.find("\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"), std::string::npos) << listed.output;
    // Testing writes no files, so the name that extraction refuses is no reason to fail here.
    const auto tested = run("unpack -t " + path("unicode.rar"));
    EXPECT_EQ(tested.status, 0) << tested.output;
}

}  // namespace
