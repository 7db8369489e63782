// quaver_disasm_test.cpp -- `quaver disasm` run as a user runs it: files of raw code and hex lines on standard input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Unlike in the archive tests the two output streams are kept apart, because these tests compare
// them exactly. The status is -1 if the program did not exit by itself.
struct outcomet {
    int status;
    std::string out;   // standard output
    std::string err;   // standard error
};

class QuaverDisasm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One folder per test: CTest runs the tests of this program side by side.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(::testing::TempDir()) / (std::string("quaver_disasm_") + test->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    // Reads a whole file into a string; one that cannot be opened gives an empty string.
    std::string slurp(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Runs quaver with the arguments, standard input from `input`.
    outcomet run(const std::string& arguments, const std::string& input = "")
    {
        // The stream closes at the end of this statement, so the input is complete before the
        // shell opens it. Each run overwrites the same three files, which is harmless since their
        // content is returned by value.
        std::ofstream(dir / "stdin", std::ios::binary) << input;
        const std::string command = std::string(QUAVER_PROGRAM) + " " + arguments + " <" + (dir / "stdin").string() +
                                    " >" + (dir / "stdout").string() + " 2>" + (dir / "stderr").string();
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "stdout"), slurp(dir / "stderr")};
    }

    fs::path dir;
};

TEST_F(QuaverDisasm, HexLinesGiveOneLineEachAndBadLinesSaySo)
{
    // The number in front is the length of the decoded instruction, not of the line: "DB E3 90"
    // gives 2 and the 90 is ignored. A bad line is reported in its place and the following lines
    // are still decoded.
    const outcomet r = run("disasm --hex", "55\n8b ec\n66 89 08\nzz\n0F 10\n\nDB E3 90\n0f0fc19e\n");
    EXPECT_EQ(r.out, "1 push      ebp\n"
                     "2 mov       ebp,esp\n"
                     "3 mov       [eax],cx\n"
                     "line 4 does not decode: 'z' is not a hexadecimal digit\n"
                     "line 5 does not decode: incomplete instruction: 3 bytes needed, 2 given\n"
                     "line 6 does not decode: no bytes\n"
                     "2 finit\n"
                     "4 pfadd     mm0,mm1\n");
    // One undecodable line is enough for exit status 1, even though the rest succeeded.
    EXPECT_EQ(r.status, 1);

    const outcomet wide = run("disasm --bits 64 --hex", "48 89 e5\n41 57\n");
    EXPECT_EQ(wide.out, "3 mov       rbp,rsp\n2 push      r15\n");
    EXPECT_EQ(wide.status, 0);
}

TEST_F(QuaverDisasm, FilesAreListedFromTheirBaseAddress)
{
    // The call at 401003 is five bytes long and has the displacement -8, so it goes to 401008 - 8
    // = 401000. The last two bytes start a call that is cut short and are listed as single data
    // bytes.
    const std::vector<std::uint8_t> code = {0x55, 0x8B, 0xEC, 0xE8, 0xF8, 0xFF, 0xFF, 0xFF, 0xC3, 0xE8, 0x00};
    std::ofstream(dir / "code.bin", std::ios::binary).write(reinterpret_cast<const char*>(code.data()), code.size());
    const outcomet r = run("disasm --base 401000 " + (dir / "code.bin").string());
    // Bytes that form no whole instruction are not an error when a file is listed.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "00401000: push      ebp\n"
                     "00401001: mov       ebp,esp\n"
                     "00401003: call      401000\n"
                     "00401008: ret\n"
                     "00401009: db\te8\n"
                     "0040100a: db\t00\n");
}

TEST_F(QuaverDisasm, MistakesAreRefusedClearly)
{
    // Mistakes in the command line exit with 2, a file that cannot be opened with 1.
    const struct {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"disasm --bits 24 --hex", 2, "quaver disasm: --bits takes 16, 32 or 64\n"},
        {"disasm --hex " + (dir / "x").string(), 2, "quaver disasm: --hex reads standard input and takes no FILE\n"},
        {"disasm --base 40g000 x", 2, "quaver disasm: bad address '40g000'\n"},
        {"disasm", 2, "quaver disasm: need one FILE\n"},
        {"disasm " + (dir / "missing").string(), 1,
         "quaver disasm: " + (dir / "missing").string() + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const outcomet r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        // Only the first line is compared, so more text may follow. Without any line break, npos +
        // 1 wraps to 0 and the empty string fails the comparison.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message) << c.arguments;
    }
    const outcomet help = run("disasm --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: quaver disasm"), std::string::npos);
}

}  // namespace
