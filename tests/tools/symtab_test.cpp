// symtab_test.cpp -- the build step behind the crash report's symbol table: names, encoding, ELF reading, the check.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crash/symbols.h"
#include "crash/symbols_format.h"
#include "symtab.h"

namespace fs = std::filesystem;

namespace {

using kind = symtab::namet::kindt;

std::vector<std::uint8_t> readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int run(const std::string& command)
{
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Symtab, DisplayNamesFromLinkerNames)
{
    struct {
        const char* linkerName;
        kind expectedKind;
        const char* className;
        const char* text;
        const char* display;
    } const cases[] = {
        {"main", kind::plain, "", "main", "main"},
        {"_ZN4ListC2Ev", kind::constructor, "List", "", "List::List"},
        {"_ZN4ListC1Ev", kind::constructor, "List", "", "List::List"},
        {"_ZN21CodeDisassemblyWindowD2Ev", kind::destructor, "CodeDisassemblyWindow", "",
         "CodeDisassemblyWindow::~CodeDisassemblyWindow"},
        {"_ZN21CodeDisassemblyWindowD0Ev", kind::special, "CodeDisassemblyWindow", "",
         "CodeDisassemblyWindow::(special)"},
        {"_ZN21CodeDisassemblyWindow14getInstructionEPci", kind::member, "CodeDisassemblyWindow", "getInstruction",
         "CodeDisassemblyWindow::getInstruction"},
        {"_Z11disasm_instPKhlPci", kind::plain, "", "disasm_inst", "disasm_inst"},
        {"_ZN5flick11buildDesignEv", kind::member, "flick", "buildDesign", "flick::buildDesign"},
        {"_ZN12_GLOBAL__N_14lerpEfff", kind::member, "(anonymous namespace)", "lerp", "(anonymous namespace)::lerp"},
        {"_ZNSt6vectorIiSaIiEE9push_backERKi", kind::member, "std::vector<int, std::allocator<int> >", "push_back",
         "std::vector<int, std::allocator<int> >::push_back"},
        {"_ZNSt6vectorIiSaIiEED2Ev", kind::destructor, "std::vector<int, std::allocator<int> >", "",
         "std::vector<int, std::allocator<int> >::~vector"},
        {"_Z3maxIiET_S0_S0_", kind::plain, "", "max<int>", "max<int>"},   // the return type goes
        {"_ZN4ListplERKS_", kind::member, "List", "operator+", "List::operator+"},
        {"_ZNK4ListltERKS_", kind::member, "List", "operator<", "List::operator<"},
        {"_ZN4ListclEv", kind::member, "List", "operator()", "List::operator()"},
        {"_ZNK4ListcviEv", kind::member, "List", "operator int", "List::operator int"},
        {"_ZThn8_N4List4InitEv", kind::special, "List", "", "List::(special)"},
        {"_ZN4List4InitEv.cold", kind::member, "List", "Init", "List::Init"},
        {"_ZN4List4InitEv.isra.0", kind::member, "List", "Init", "List::Init"},
        {"_ZZ4mainENKUlvE_clEv", kind::member, "main::{lambda()#1}", "operator()", "main::{lambda()#1}::operator()"},
        {"_Zbroken", kind::plain, "", "_Zbroken", "_Zbroken"},
    };
    for (const auto& c : cases) {
        const symtab::namet n = symtab::displayName(c.linkerName);
        EXPECT_EQ(n.kind, c.expectedKind) << c.linkerName;
        EXPECT_EQ(n.className, c.className) << c.linkerName;
        EXPECT_EQ(n.text, c.text) << c.linkerName;
        EXPECT_EQ(symtab::displayText(n), c.display) << c.linkerName;
    }
}

TEST(Symtab, EncodedBytesFollowTheFormat)
{
    symtab::tablet table{crashBuildNumber, 0x1000, {}, {{0x1000, 0x4085}}};
    table.symbols = {{0x80, {kind::constructor, "List", ""}}, {0x4000, {kind::member, "List", "Init"}},
                     {0x05, {kind::plain, "", "main"}}};
    const std::vector<std::uint8_t> expected = {
        0x98, 0x35, 0x00, 0x00,                     // build 13720
        0x0A, 0x00, 0x00, 0x00,                     // class heap at 20 + 10
        0x05, 0x00, 0x00, 0x00,                     // "List\0"
        0x10, 0x00, 0x00, 0x00,                     // function heap: 4 + 7 + 5 bytes
        0x01, 0x00, 0x00, 0x00,                     // one segment
        0x00, 0x10, 0x00, 0x00,                     // first routine at 0x1000
        0x81, 0x00, 0x81, 0x80, 0x00, 0x05,         // lengths 0x80, 0x4000, 5
        'L', 'i', 's', 't', 0,                      // class 0
        0x01, 0x01, 0x01, 0,                        // List::List
        0x01, 0x01, 'I', 'n', 'i', 't', 0,          // List::Init
        'm', 'a', 'i', 'n', 0,                      // main
        0x00, 0x10, 0x00, 0x00, 0x85, 0x40, 0x00, 0x00,   // segment 0x1000, 0x4085 bytes
    };
    EXPECT_EQ(symtab::encodeTable(table), expected);
}

TEST(Symtab, LengthsTakeAsManyBytesAsTheyNeed)
{
    const std::pair<std::uint32_t, std::vector<std::uint8_t>> cases[] = {
        {0, {0x00}},
        {0x7F, {0x7F}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [length, bytes] : cases) {
        const symtab::tablet table{1, 0, {{length, {kind::plain, "", "f"}}}, {}};
        const std::vector<std::uint8_t> encoded = symtab::encodeTable(table);
        const std::vector<std::uint8_t> list(encoded.begin() + symbols::addressListAt,
                                             encoded.begin() + symbols::addressListAt + bytes.size());
        EXPECT_EQ(list, bytes) << length;
        EXPECT_EQ(encoded[symbols::addressListAt + bytes.size()], 'f') << "the class heap is empty, names follow";
    }
}

TEST(Symtab, ManyClassesUseBothIndexBytesAndTheRestBecomePlainNames)
{
    symtab::tablet table{crashBuildNumber, 0, {}, {{0, 0x10000}}};
    for (int i = 0; i <= symbols::classIndexLimit; ++i)
        table.symbols.push_back({1, {kind::member, "C" + std::to_string(i), "f"}});
    std::vector<std::uint8_t> bytes = symtab::encodeTable(table);
    InitDBGFrom(bytes.data(), bytes.size(), 0);
    char text[64];
    for (const int i : {0, 127, 128, 129, symbols::classIndexLimit - 1, symbols::classIndexLimit}) {
        GetRoutineByAddr(static_cast<std::uintptr_t>(i), text, sizeof text);
        EXPECT_EQ(std::string(text), "C" + std::to_string(i) + "::f");
    }
    InitDBGFrom(nullptr, 0, 0);
}

class SymtabProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One folder per test: CTest runs the tests of this program side by side.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(::testing::TempDir()) / (std::string("symtab_program_") + test->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    fs::path dir;
};

TEST_F(SymtabProgram, ThePlayersRoutinesInAddressOrderBackToBack)
{
    const std::vector<std::uint8_t> file = readAll(QUAVER_PLAYER);
    std::string problem;
    const auto program = symtab::readProgram(file, crashBuildNumber, &problem);
    ASSERT_TRUE(program) << problem;
    const symtab::tablet& t = program->table;
    ASSERT_FALSE(t.symbols.empty());
    EXPECT_TRUE(program->carriesTable);
    std::uint64_t address = t.firstAddress;
    std::vector<std::string> names;
    for (const auto& s : t.symbols) {
        const bool inSegment = std::any_of(t.segments.begin(), t.segments.end(), [&](const symtab::segmentt& g) {
            return address >= g.start && address < std::uint64_t{g.start} + g.length;
        });
        EXPECT_TRUE(inSegment) << symtab::displayText(s.name);
        EXPECT_GT(s.length, 0u) << "one name per address";
        names.push_back(symtab::displayText(s.name));
        address += s.length;
    }
    for (const char* expected : {"main", "main_scene1", "disasm_init", "InitThreadData"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    // The table the player carries is the one made from its routines.
    const std::vector<std::uint8_t> made = symtab::encodeTable(t);
    ASSERT_EQ(program->embeddedSize, made.size());
    EXPECT_TRUE(std::equal(made.begin(), made.end(), file.begin() + static_cast<long>(program->embeddedAt)));
}

TEST_F(SymtabProgram, TheCheckRefusesATableThatDoesNotMatch)
{
    const std::string symtabProgram = QUAVER_SYMTAB;
    EXPECT_EQ(run(symtabProgram + " check " + QUAVER_PLAYER), 0);
    std::vector<std::uint8_t> file = readAll(QUAVER_PLAYER);
    std::string problem;
    const auto program = symtab::readProgram(file, crashBuildNumber, &problem);
    ASSERT_TRUE(program) << problem;
    file[program->embeddedAt + symbols::addressListAt] ^= 1;   // one routine a byte longer or shorter
    writeAll(dir / "player", file);
    EXPECT_EQ(run(symtabProgram + " check " + (dir / "player").string()), 1);
    // make writes the table the check expects.
    EXPECT_EQ(run(symtabProgram + " make " + QUAVER_PLAYER + " -o " + (dir / "table").string()), 0);
    EXPECT_EQ(readAll(dir / "table"), symtab::encodeTable(program->table));
}

TEST_F(SymtabProgram, FilesThatAreNotProgramsWithSymbols)
{
    std::vector<std::uint8_t> player = readAll(QUAVER_PLAYER);
    std::string problem;
    ASSERT_TRUE(symtab::readProgram(player, crashBuildNumber, &problem));
    const std::uint64_t sections = player[40] | player[41] << 8 | player[42] << 16 | std::uint64_t(player[43]) << 24;
    const int count = player[60] | player[61] << 8;
    std::vector<std::uint8_t> stripped = player;
    for (int i = 0; i < count; ++i)
        if (stripped[sections + 64 * i + 4] == 2) stripped[sections + 64 * i + 4] = 0;   // SHT_SYMTAB -> unused

    std::vector<std::uint8_t> thirtyTwo = player;
    thirtyTwo[4] = 1;
    const struct {
        std::vector<std::uint8_t> file;
        const char* problem;
    } cases[] = {
        {{}, "not an ELF file"},
        {{'#', '!', '/', 'b', 'i', 'n'}, "not an ELF file"},
        {thirtyTwo, "not a 64-bit little-endian ELF file"},
        {std::vector<std::uint8_t>(player.begin(), player.begin() + 4096), "section headers missing or cut short"},
        {stripped, "no symbol table (.symtab): the program was stripped"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(symtab::readProgram(c.file, crashBuildNumber, &problem));
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
