// symtab_test.cpp -- the build step behind the crash report's symbol table: names, encoding, ELF and PE reading, the
// check.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Reads in binary mode, so no byte is translated. A file that cannot be opened yields an empty
// vector instead of an error, which readProgram then reports as "neither an ELF nor a PE program".
std::vector<std::uint8_t> readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a following run() reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Runs a shell command and gives its exit code, or -1 if a signal ended it. A crash therefore
// never passes for the exit code 1 that the tests expect from a failed check. The program's output
// is discarded.
int run(const std::string& command)
{
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Symtab, DisplayNamesFromLinkerNames)
{
    // The cases cover both constructor symbols (C1 and C2) giving one name, the D0 destructor kept
    // apart from D2 as special, suffixes such as .cold and .isra.0 dropped, and an undecodable
    // name passed through unchanged as plain.
    struct {
        const char* linkerName;
        kind expectedKind;
        // Empty for plain names. A namespace counts as a class here: flick::buildDesign has the
        // class name "flick".
        const char* className;
        // Empty for constructors, destructors and special routines, whose display text is built
        // from the class name alone. For std::vector<int, ...> the destructor drops the namespace
        // and the template arguments and becomes ~vector.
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
        // The split into kind, class and text is checked apart from the joined text, because the
        // encoder stores the class name and the routine name in different heaps.
        const symtab::namet n = symtab::displayName(c.linkerName);
        EXPECT_EQ(n.kind, c.expectedKind) << c.linkerName;
        EXPECT_EQ(n.className, c.className) << c.linkerName;
        EXPECT_EQ(n.text, c.text) << c.linkerName;
        EXPECT_EQ(symtab::displayText(n), c.display) << c.linkerName;
    }
}

TEST(Symtab, EncodedBytesFollowTheFormat)
{
    // One segment of 0x4085 bytes from 0x1000, exactly the sum of the three routine lengths below:
    // 0x80 + 0x4000 + 5.
    symtab::tablet table{crashBuildNumber, 0x1000, {}, {{0x1000, 0x4085}}};
    table.symbols = {{0x80, {kind::constructor, "List", ""}}, {0x4000, {kind::member, "List", "Init"}},
                     {0x05, {kind::plain, "", "main"}}};
    // Numbers in the header are little-endian. The class heap's offset counts from byte 20, after
    // the first five words: 4 bytes of first address and 6 bytes of lengths make 10. Lengths are
    // groups of seven bits, highest first, with the top bit set on every byte but the last, so
    // 0x80 becomes 81 00 and 0x4000 becomes 81 80 00. A constructor has a single 0x01 where a
    // member has its name.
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
    // The whole vector is compared, so padding or a stray byte at the end fails as well. The first
    // word holds crashBuildNumber, so a new build number needs new expected bytes.
    EXPECT_EQ(symtab::encodeTable(table), expected);
}

TEST(Symtab, LengthsTakeAsManyBytesAsTheyNeed)
{
    // Values at the edges of the seven-bit groups: 0x1FFFFF is the last to fit three bytes,
    // 0x200000 the first to need four. 0xFFFFFFFF has 32 bits, four full groups and four bits
    // over, so its first byte is 0x80 | 0x0F = 0x8F.
    const std::pair<std::uint32_t, std::vector<std::uint8_t>> cases[] = {
        {0, {0x00}},
        {0x7F, {0x7F}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [length, bytes] : cases) {
        // One routine, no class and no segment, so that the length is the only part of the table
        // that changes from case to case.
        const symtab::tablet table{1, 0, {{length, {kind::plain, "", "f"}}}, {}};
        const std::vector<std::uint8_t> encoded = symtab::encodeTable(table);
        const std::vector<std::uint8_t> list(encoded.begin() + symbols::addressListAt,
                                             encoded.begin() + symbols::addressListAt + bytes.size());
        EXPECT_EQ(list, bytes) << length;
        // An encoding longer than expected could still begin with the right bytes. Finding the
        // routine's name straight after them shows that the list ends there.
        EXPECT_EQ(encoded[symbols::addressListAt + bytes.size()], 'f') << "the class heap is empty, names follow";
    }
}

TEST(Symtab, ManyClassesUseBothIndexBytesAndTheRestBecomePlainNames)
{
    // The segment covers addresses 0 to 0xFFFF, so the routines added below start inside it from
    // address 0.
    symtab::tablet table{crashBuildNumber, 0, {}, {{0, 0x10000}}};
    // The limit itself is included, which makes one class more than an index can name. Each
    // routine is one byte long, so routine i sits at address i and the lookups below can use i as
    // the address.
    for (int i = 0; i <= symbols::classIndexLimit; ++i)
        table.symbols.push_back({1, {kind::member, "C" + std::to_string(i), "f"}});
    std::vector<std::uint8_t> bytes = symtab::encodeTable(table);
    // The lookups take no table argument: this call sets the table for the whole process. The
    // bytes stay in scope until the last call of the test replaces it.
    InitDBGFrom(bytes.data(), bytes.size(), 0);
    char text[64];
    // 127 to 129 lie on both sides of a seven-bit boundary, where an index starts to need its
    // second byte. The last two values are the last class with an index and the first without one,
    // whose routine must still read as "C<i>::f" although it is stored as a plain name.
    for (const int i : {0, 127, 128, 129, symbols::classIndexLimit - 1, symbols::classIndexLimit}) {
        GetRoutineByAddr(static_cast<std::uintptr_t>(i), text, sizeof text);
        EXPECT_EQ(std::string(text), "C" + std::to_string(i) + "::f");
    }
    InitDBGFrom(nullptr, 0, 0);
}

// Gives each test an empty folder for the files it writes and for the output of the programs it
// runs.
class SymtabProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One folder per test: CTest runs the tests of this program side by side.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(::testing::TempDir()) / (std::string("symtab_program_") + test->name());
        // Files of an earlier run must go first. Otherwise a table left behind could satisfy a
        // comparison although this run wrote none.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    fs::path dir;
};

TEST_F(SymtabProgram, ThePlayersRoutinesInAddressOrderBackToBack)
{
    // QUAVER_PLAYER is the path of the built player, set at compile time, so the test reads the
    // real program and not a made-up one.
    const std::vector<std::uint8_t> file = readAll(QUAVER_PLAYER);
    std::string problem;
    const auto program = symtab::readProgram(file, crashBuildNumber, &problem);
    ASSERT_TRUE(program) << problem;
    const symtab::tablet& t = program->table;
    ASSERT_FALSE(t.symbols.empty());
    EXPECT_TRUE(program->carriesTable);
    // The table holds one start address and then only lengths, so each routine's address is the
    // sum of the lengths before it. The sum is kept in 64 bits so that it cannot wrap and slip
    // back into a segment.
    std::uint64_t address = t.firstAddress;
    std::vector<std::string> names;
    for (const auto& s : t.symbols) {
        // A segment's end is exclusive: one that starts at 0x1000 with length 0x100 holds 0x10FF
        // but not 0x1100. Only the routine's start is tested, not its last byte.
        const bool inSegment = std::any_of(t.segments.begin(), t.segments.end(), [&](const symtab::segmentt& g) {
            return address >= g.start && address < std::uint64_t{g.start} + g.length;
        });
        EXPECT_TRUE(inSegment) << symtab::displayText(s.name);
        // A length of zero would mean that two symbols share an address and both were kept.
        EXPECT_GT(s.length, 0u) << "one name per address";
        names.push_back(symtab::displayText(s.name));
        // One wrong length would shift every later routine, which is why the segment test above
        // runs for each of them.
        address += s.length;
    }
    for (const char* expected : {"main", "main_scene1", "disasm_init", "InitThreadData"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    // The table the player carries is the one made from its routines.
    const std::vector<std::uint8_t> made = symtab::encodeTable(t);
    // This must stop the test on a mismatch, because the comparison below reads made.size() bytes
    // from the file at embeddedAt.
    ASSERT_EQ(program->embeddedSize, made.size());
    EXPECT_TRUE(std::equal(made.begin(), made.end(), file.begin() + static_cast<long>(program->embeddedAt)));
}

TEST_F(SymtabProgram, TheCheckRefusesATableThatDoesNotMatch)
{
    const std::string symtabProgram = QUAVER_SYMTAB;
    // The untouched player has to pass first, so that the refusal further down can only come from
    // the changed byte.
    EXPECT_EQ(run(symtabProgram + " check " + QUAVER_PLAYER), 0);
    std::vector<std::uint8_t> file = readAll(QUAVER_PLAYER);
    std::string problem;
    const auto program = symtab::readProgram(file, crashBuildNumber, &problem);
    ASSERT_TRUE(program) << problem;
    // Flipping the lowest bit leaves the length byte's continuation bit alone, so the table keeps
    // its size and layout and only its contents differ.
    file[program->embeddedAt + symbols::addressListAt] ^= 1;   // one routine a byte longer or shorter
    writeAll(dir / "player", file);
    EXPECT_EQ(run(symtabProgram + " check " + (dir / "player").string()), 1);
    // make writes the table the check expects.
    EXPECT_EQ(run(symtabProgram + " make " + QUAVER_PLAYER + " -o " + (dir / "table").string()), 0);
    // The program was read before the byte was flipped, so its table describes the untouched
    // player, the same file that make was given.
    EXPECT_EQ(readAll(dir / "table"), symtab::encodeTable(program->table));
}

TEST_F(SymtabProgram, FilesThatAreNotProgramsWithSymbols)
{
    std::vector<std::uint8_t> player = readAll(QUAVER_PLAYER);
    std::string problem;
    // The unchanged player must be readable, or the refusals below would prove nothing about the
    // changes made to it.
    ASSERT_TRUE(symtab::readProgram(player, crashBuildNumber, &problem));
    // Bytes 40 to 43 are the low half of the section header offset in an ELF64 header. The last
    // byte is widened before the shift, because as an int a value of 0x80 or more would reach the
    // sign bit.
    const std::uint64_t sections = player[40] | player[41] << 8 | player[42] << 16 | std::uint64_t(player[43]) << 24;
    // The ELF64 header keeps the number of section headers in bytes 60 and 61.
    const int count = player[60] | player[61] << 8;
    std::vector<std::uint8_t> stripped = player;
    // A section header takes 64 bytes and has its type at offset 4. Only type 2 is cleared: a
    // dynamic symbol table has type 11 and stays, so the reader must not fall back on it.
    for (int i = 0; i < count; ++i)
        if (stripped[sections + 64 * i + 4] == 2) stripped[sections + 64 * i + 4] = 0;   // SHT_SYMTAB -> unused

    std::vector<std::uint8_t> thirtyTwo = player;
    // Byte 4 of an ELF file gives its class: 1 is 32-bit, 2 is 64-bit. The rest of the file is
    // left as it was.
    thirtyTwo[4] = 1;
    // The empty file and the script show that the file's first bytes are checked before anything
    // else. The 4096-byte piece keeps a valid ELF header, but the section headers it points to are
    // gone.
    const struct {
        std::vector<std::uint8_t> file;
        const char* problem;
    } cases[] = {
        {{}, "neither an ELF nor a PE program"},
        {{'#', '!', '/', 'b', 'i', 'n'}, "neither an ELF nor a PE program"},
        {thirtyTwo, "not a 64-bit little-endian ELF file"},
        {std::vector<std::uint8_t>(player.begin(), player.begin() + 4096), "section headers missing or cut short"},
        {stripped, "no symbol table (.symtab): the program was stripped"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(symtab::readProgram(c.file, crashBuildNumber, &problem));
        // The string is shared by all the cases, so a message that was added to the previous one
        // instead of replacing it would fail here.
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace

// --- PE programs ---

namespace {

// Stores the low 16 bits of v, lowest byte first, and drops the rest. It overwrites in place, so
// the vector must already reach past at + 1.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v), b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    // The low half goes first, so 0x12345678 is stored as 78 56 34 12.
    put16(b, at, v & 0xFFFF), put16(b, at + 2, v >> 16);
}

// A 64-bit PE image as GNU ld leaves one, cut down to what the reader looks at: the headers, a .text section at RVA
// 0x1000 (0x100 bytes) and a .data section at RVA 0x2000 holding an embedded table, and COFF symbols with their
// string table. Offsets of interest are kept so that tests can damage them.
struct tinyPet {
    std::vector<std::uint8_t> bytes;
    // Only pe is fixed in advance. The constructor sets the other offsets as it lays out the file,
    // and the tests use them to find the field they damage.
    std::size_t pe = 0x40, sectionsAt = 0, dataAt = 0, symbolsAt = 0, stringsAt = 0;
    // Used twice, as the symbol's value and as the place where the bytes are copied, so the two
    // cannot drift apart.
    static constexpr std::uint32_t tableOffset = 0x10;   // crash_symbolTable's value in .data
    // These five bytes are no valid table, which shows that the reader finds the embedded table
    // from its two symbols without decoding it. The end symbol's value, tableOffset + 5, depends
    // on this size.
    std::vector<std::uint8_t> table{'t', 'a', 'b', 'l', 'e'};

    tinyPet()
    {
        struct symbolt {
            std::string name;
            std::uint32_t value;
            // Counted from 1, so 1 is .text and 2 is .data. 0 means undefined and -1 an absolute
            // value that belongs to no section.
            std::int16_t section;
            // 0x20 marks a function in COFF.
            std::uint16_t type;
            // 2 is external, 3 static and 6 a label.
            std::uint8_t storage;
            std::uint8_t aux;
        };
        // Only three routines should survive: List::List at 0x00, helper at 0x20 and main at 0x40.
        // Every other entry tests one reason to leave a symbol out or to prefer another name at
        // the same address.
        const symbolt symbols[] = {
            {".text", 0, 1, 0, 3, 1},                                    // a section symbol with one aux record
            {"_ZN4ListC2Ev", 0x00, 1, 0x20, 2, 0},                        // long name: in the string table
            {"_ZN4ListC1Ev", 0x00, 1, 0x20, 2, 0},                        // the same routine's other name
            {"_ZN12_GLOBAL__N_16helperEv", 0x20, 1, 0x20, 3, 0},          // a file's own routine
            {"aaa", 0x40, 1, 0x20, 3, 0},                                 // a file's own name at main's address
            {"main", 0x40, 1, 0x20, 2, 0},                                // short name, in the record; global wins
            {".L1", 0x50, 1, 0, 6, 0},                                    // a label, no routine
            {"puts", 0, 0, 0x20, 2, 0},                                   // undefined
            {"absolute", 0x60, -1, 0x20, 2, 0},                           // no section
            {"counter", 0x00, 2, 0, 2, 0},                                // data
            {"crash_symbolTable", tableOffset, 2, 0, 2, 0},
            {"crash_symbolTableEnd", tableOffset + 5, 2, 0, 2, 0},
        };
        // 0x200 bytes for the headers, then 0x100 for .text at 0x200 and 0x100 for .data at 0x300.
        // The symbols are appended after that.
        bytes.assign(0x400, 0);
        put16(bytes, 0, 0x5A4D);
        put32(bytes, 0x3C, static_cast<std::uint32_t>(pe));
        // The length is given because the signature itself contains zero bytes.
        std::memcpy(bytes.data() + pe, "PE\0\0", 4);
        put16(bytes, pe + 4, 0x8664);
        put16(bytes, pe + 6, 2);
        put16(bytes, pe + 20, 240);        // a PE32+ optional header
        put16(bytes, pe + 24, 0x20B);
        // The section headers follow the 4-byte signature, the 20-byte file header and the
        // optional header: 0x40 + 24 + 240 = 0x148.
        sectionsAt = pe + 24 + 240;
        const struct {
            const char* name;
            std::uint32_t size, address, rawSize, rawAt, flags;
        } sections[] = {{".text", 0x100, 0x1000, 0x100, 0x200, 0x60000020}, {".data", 0x20, 0x2000, 0x100, 0x300, 0xC0000040}};
        for (int i = 0; i < 2; ++i) {
            // Each section header takes 40 bytes. The names are shorter than their 8-byte field,
            // and the zeros already there fill it up.
            const std::size_t at = sectionsAt + 40 * i;
            std::memcpy(bytes.data() + at, sections[i].name, std::strlen(sections[i].name));
            put32(bytes, at + 8, sections[i].size), put32(bytes, at + 12, sections[i].address);
            put32(bytes, at + 16, sections[i].rawSize), put32(bytes, at + 20, sections[i].rawAt);
            put32(bytes, at + 36, sections[i].flags);
        }
        dataAt = 0x300;
        std::memcpy(bytes.data() + dataAt + tableOffset, table.data(), table.size());

        symbolsAt = bytes.size();
        // The string table starts with its own 4-byte size, filled in at the end, so the first
        // long name gets offset 4 and the next one 17, after 12 letters and a zero.
        std::vector<std::uint8_t> strings(4, 0);
        std::uint32_t records = 0;
        for (const symbolt& s : symbols) {
            std::vector<std::uint8_t> record(18, 0);
            // Eight letters still fit in the record and then have no terminating zero, as with
            // "absolute". A longer name leaves the first four bytes zero and puts its string table
            // offset in the next four.
            if (s.name.size() <= 8) std::memcpy(record.data(), s.name.data(), s.name.size());
            else {
                put32(record, 4, static_cast<std::uint32_t>(strings.size()));
                strings.insert(strings.end(), s.name.begin(), s.name.end());
                strings.push_back(0);
            }
            put32(record, 8, s.value);
            put16(record, 12, static_cast<std::uint16_t>(s.section));
            put16(record, 14, s.type);
            record[16] = s.storage, record[17] = s.aux;
            bytes.insert(bytes.end(), record.begin(), record.end());
            // An aux record that would read as a routine if it were taken for a symbol.
            for (int a = 0; a < s.aux; ++a) {
                std::vector<std::uint8_t> aux(18, 0);
                std::memcpy(aux.data(), "bogus", 5);
                put16(aux, 12, 1), put16(aux, 14, 0x20), aux[16] = 2;
                bytes.insert(bytes.end(), aux.begin(), aux.end());
            }
            // Aux records count too: 12 symbols and one aux record make 13. The string table is
            // found by this count, so leaving them out would misplace it.
            records += 1 + s.aux;
        }
        put32(bytes, pe + 12, static_cast<std::uint32_t>(symbolsAt));
        put32(bytes, pe + 16, records);
        // The size includes these four bytes themselves.
        put32(strings, 0, static_cast<std::uint32_t>(strings.size()));
        stringsAt = bytes.size();
        bytes.insert(bytes.end(), strings.begin(), strings.end());
    }
};

std::vector<std::string> displayNames(const symtab::tablet& t)
{
    std::vector<std::string> names;
    for (const auto& s : t.symbols) names.push_back(symtab::displayText(s.name));
    return names;
}

}  // namespace

TEST(SymtabPe, RoutinesFromTheCoffSymbolsAtTheirImageAddresses)
{
    const tinyPet pe;
    std::string problem;
    const auto program = symtab::readProgram(pe.bytes, crashBuildNumber, &problem);
    ASSERT_TRUE(program) << problem;
    const symtab::tablet& t = program->table;
    EXPECT_EQ(t.build, crashBuildNumber);
    EXPECT_EQ(t.firstAddress, 0x1000u);
    // The two constructor symbols at 0x00 give one entry, and main wins over aaa although aaa
    // comes first.
    EXPECT_EQ(displayNames(t), (std::vector<std::string>{"List::List", "(anonymous namespace)::helper", "main"}));
    ASSERT_EQ(t.symbols.size(), 3u);
    EXPECT_EQ(t.symbols[0].length, 0x20u);
    EXPECT_EQ(t.symbols[1].length, 0x20u);
    // .text ends at 0x100 and main starts at 0x40, which leaves 0xC0. The label at 0x50 and the
    // absolute symbol at 0x60 must not cut it short.
    EXPECT_EQ(t.symbols[2].length, 0xC0u) << "the last routine reaches to the end of its section";
    ASSERT_EQ(t.segments.size(), 1u);
    EXPECT_EQ(t.segments[0].start, 0x1000u);
    EXPECT_EQ(t.segments[0].length, 0x100u);
    EXPECT_TRUE(program->carriesTable);
    // 0x300 + 0x10 = 0x310: a position in the file, not the address 0x2010 that the section has in
    // memory.
    EXPECT_EQ(program->embeddedAt, pe.dataAt + tinyPet::tableOffset);
    EXPECT_EQ(program->embeddedSize, pe.table.size());
}

TEST(SymtabPe, DamagedOrStrippedImagesAreRefused)
{
    const tinyPet pe;
    // Each case changes a fresh copy of the good image, so it carries exactly one kind of damage.
    const auto damaged = [&](auto change) {
        std::vector<std::uint8_t> b = pe.bytes;
        change(b);
        return b;
    };
    // The oversized values reach far past the end of this small file: 0x4000 section headers would
    // take 640 KiB, and 0x10000 symbol records of 18 bytes more than 1 MiB. The embedded table
    // case moves the file offset of .data, the second section header. The last case gives .text
    // the flags of .data, so no code section is left to hold routines.
    const struct {
        std::vector<std::uint8_t> file;
        const char* problem;
    } cases[] = {
        {damaged([&](auto& b) { b[pe.pe] = 'X'; }), "not a PE file"},
        {damaged([&](auto& b) { put32(b, 0x3C, 0x7FFFFFF0); }), "not a PE file"},
        {damaged([&](auto& b) { put16(b, pe.pe + 4, 0x14C); }), "not a 64-bit x86 PE file"},
        {damaged([&](auto& b) { put16(b, pe.pe + 24, 0x10B); }), "not a 64-bit x86 PE file"},
        {damaged([&](auto& b) { put16(b, pe.pe + 6, 0x4000); }), "section headers missing or cut short"},
        {damaged([&](auto& b) { put32(b, pe.pe + 12, 0); }), "no symbol table (COFF symbols): the program was stripped"},
        {damaged([&](auto& b) { put32(b, pe.pe + 16, 0x10000); }), "symbol table damaged"},
        {damaged([&](auto& b) { put32(b, pe.stringsAt, 0x10000); }), "symbol names cut short"},
        {damaged([&](auto& b) { put32(b, pe.sectionsAt + 40 + 20, 0xFFFFF000); }),
         "the embedded symbol table lies outside its section's file bytes"},
        {damaged([&](auto& b) { put32(b, pe.sectionsAt + 36, 0xC0000040); }), "no routines in the symbol table"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(symtab::readProgram(c.file, crashBuildNumber, &problem)) << c.problem;
        EXPECT_EQ(problem, c.problem);
    }
}

// The real thing: a program cross-built by mingw-w64, linked twice as the Windows player is (the table template of
// the build, first empty, then with the table `symtab make` wrote), then checked by `symtab check`.
TEST_F(SymtabProgram, AProgramCrossBuiltForWindowsCarriesTheTableOfItsRoutines)
{
#ifndef QUAVER_MINGW_CXX
    GTEST_SKIP() << "needs the mingw-w64 cross compiler (x86_64-w64-mingw32-g++-posix)";
#else
    const std::string compiler = QUAVER_MINGW_CXX, symtabProgram = QUAVER_SYMTAB;
    const std::string source = std::string(QUAVER_SOURCE_DIR) + "/tests/tools/symtab_pe_fixture.cpp";
    std::string templateText;
    {
        std::ifstream in(std::string(QUAVER_SOURCE_DIR) + "/src/crash/symbols_table.S.in");
        templateText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // With an empty template the searches below would find nothing, and replace() would throw on
    // the position they return.
    ASSERT_FALSE(templateText.empty());
    // Writes the assembler source of the table. Both markers are 16 characters long, which is the
    // count passed to replace(), and only the first occurrence of each is filled in.
    const auto tableSource = [&](const fs::path& path, const std::string& incbin) {
        std::string text = templateText;
        text.replace(text.find("@SYMBOLS_TARGET@"), 16, "fixture");
        text.replace(text.find("@SYMBOLS_INCBIN@"), 16, incbin);
        std::ofstream(path) << text;
    };
    const auto link = [&](const fs::path& table, const fs::path& program) {
        return run(compiler + " -std=c++20 -O1 -g " + table.string() + " " + source + " -o " + program.string());
    };
    tableSource(dir / "stage.S", "");
    ASSERT_EQ(link(dir / "stage.S", dir / "stage.exe"), 0);
    // The table is made from the first program but goes into the second. This works only if the
    // larger table leaves the routines where they were.
    ASSERT_EQ(run(symtabProgram + " make " + (dir / "stage.exe").string() + " -o " + (dir / "table").string()), 0);
    tableSource(dir / "final.S", "    .incbin \"" + (dir / "table").string() + "\"");
    ASSERT_EQ(link(dir / "final.S", dir / "final.exe"), 0);
    EXPECT_EQ(run(symtabProgram + " check " + (dir / "final.exe").string()), 0);

    const std::vector<std::uint8_t> file = readAll(dir / "final.exe");
    std::string problem;
    const auto program = symtab::readProgram(file, crashBuildNumber, &problem);
    ASSERT_TRUE(program) << problem;
    const std::vector<std::string> names = displayNames(program->table);
    for (const char* expected : {"main", "List::List", "List::~List", "List::Init", "(anonymous namespace)::helper"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    // Image-relative addresses: the default image base (0x140000000) would not fit the table's 32 bits.
    EXPECT_LT(program->table.firstAddress, 0x10000000u);
    // The file was made from stage.exe and the encoding comes from final.exe, so equality shows
    // that no routine moved or changed its length between the two links.
    EXPECT_EQ(readAll(dir / "table"), symtab::encodeTable(program->table));

    std::vector<std::uint8_t> changed = file;
    changed[program->embeddedAt + symbols::addressListAt] ^= 1;
    writeAll(dir / "changed.exe", changed);
    EXPECT_EQ(run(symtabProgram + " check " + (dir / "changed.exe").string()), 1);
#endif
}
