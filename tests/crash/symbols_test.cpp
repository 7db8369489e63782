// symbols_test.cpp -- routine names from the symbol table: tables made by symtab, and the one this test carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crash/symbols.h"
#include "crash/symbols_format.h"
#include "symtab.h"

namespace {

using kind = symtab::namet::kindt;

// The buffer starts uninitialised, so this helper relies on GetRoutineByAddr writing a terminated
// string even when no routine starts at the address; the tests read an empty result as "no name".
// Names longer than 255 characters would be cut here.
std::string nameAt(std::uintptr_t address)
{
    char text[256];
    GetRoutineByAddr(address, text, sizeof text);
    return text;
}

// Joins the parts in display order, for example "List" + "::" + "" + "Init". An empty string
// stands for every failure, so a test that must tell outsideSegments from noRoutine passes result,
// which is written on success and failure alike.
std::string containing(std::uintptr_t address, routineSearch* result = nullptr)
{
    routineNamet parts{};
    const routineSearch found = FindRoutineContaining(address, &parts);
    if (result) *result = found;
    if (found != routineSearch::found) return {};
    return std::string(parts.className) + parts.separator + parts.tilde + parts.name;
}

class Symbols : public ::testing::Test {
protected:
    // The installed table is shared state, so each test ends by replacing it with an empty one.
    // This runs before the fixture's bytes are destroyed, so a table installed by use() is never
    // left installed after its storage is gone.
    void TearDown() override { InitDBGFrom(nullptr, 0, 0); }
    // The bias is the distance between link-time and run-time addresses: with 0x5550000, the
    // routine linked at 0x1000 is found at 0x5551000.
    void use(const symtab::tablet& table, std::uintptr_t bias = 0)
    {
        bytes = symtab::encodeTable(table);
        InitDBGFrom(bytes.data(), bytes.size(), bias);
    }
    // Kept in the fixture rather than in use(), so that the encoded table lives through all the
    // lookups of a test.
    std::vector<std::uint8_t> bytes;
};

// Routines of every kind, with lengths that take one to five bytes in the address list.
symtab::tablet sampleTable(std::int32_t build = crashBuildNumber)
{
    // Routines carry lengths, not addresses; each starts where the one before it ends, so the
    // order matters. From 0x1000 the starts are 0x1010, 0x108F, 0x110F, 0x510E, 0x910E and
    // 0x100048CF, and the last ends at 0x1000490F. Changing a length moves all later starts, and
    // the addresses written out in the tests below with them.
    symtab::tablet t{build, 0x1000, {}, {{0x1000, 0x10004000}, {0x20000000, 0x100}}};
    t.symbols = {
        {0x10, {kind::constructor, "List", ""}},
        {0x7F, {kind::member, "List", "Init"}},
        {0x80, {kind::destructor, "CodeDisassemblyWindow", ""}},
        {0x3FFF, {kind::special, "CodeDisassemblyWindow", ""}},
        {0x4000, {kind::plain, "", "main"}},
        {0x0FFFB7C1, {kind::constructor, "crash::Frame", ""}},
        {0x40, {kind::destructor, "std::vector<int>", ""}},
    };
    return t;
}

TEST_F(Symbols, EveryRoutineIsFoundByItsStartAndAnywhereInside)
{
    const symtab::tablet table = sampleTable();
    use(table);
    // Start addresses are rebuilt by summing lengths, so an error in decoding one length shows up
    // in every routine after it.
    std::uintptr_t start = table.firstAddress;
    for (const symtab::symbolt& s : table.symbols) {
        const std::string expected = symtab::displayText(s.name);
        EXPECT_EQ(nameAt(start), expected);
        EXPECT_EQ(containing(start), expected);
        EXPECT_EQ(containing(start + s.length / 2), expected);
        // The last byte still belongs to this routine; one further is the start of the next.
        EXPECT_EQ(containing(start + s.length - 1), expected);
        // In a one-byte routine, start + 1 would be the first byte of its neighbour and rightly
        // have a name.
        if (s.length > 1) {
            EXPECT_EQ(nameAt(start + 1), "") << "only a routine's first byte names it";
        }
        start += s.length;
    }
    EXPECT_EQ(GetSymbolTableBuild(), crashBuildNumber);
}

// Checks the separate parts, which containing() would hide by joining them: the tilde is its own
// part for CodeDisassemblyWindow but belongs to the name in "~vector", and both read the same once
// joined.
TEST_F(Symbols, DisplayForms)
{
    use(sampleTable());
    struct {
        std::uintptr_t address;
        const char* className;
        const char* separator;
        const char* tilde;
        const char* name;
    } const cases[] = {
        {0x1000, "List", "::", "", "List"},
        {0x1010, "List", "::", "", "Init"},
        {0x108F, "CodeDisassemblyWindow", "::", "~", "CodeDisassemblyWindow"},
        {0x110F, "CodeDisassemblyWindow", "::", "", "(special)"},
        {0x510E, "", "", "", "main"},
        // A class in a namespace or a template names its constructor and destructor by its own name.
        {0x10000000, "crash::Frame", "::", "", "Frame"},
        {0x10004900, "std::vector<int>", "::", "", "~vector"},
    };
    for (const auto& c : cases) {
        routineNamet parts{};
        // Stops the test on a failed search, because the parts compared below have a meaning only
        // after found.
        ASSERT_EQ(FindRoutineContaining(c.address, &parts), routineSearch::found) << std::hex << c.address;
        EXPECT_STREQ(parts.className, c.className);
        EXPECT_STREQ(parts.separator, c.separator);
        EXPECT_STREQ(parts.tilde, c.tilde);
        EXPECT_STREQ(parts.name, c.name);
    }
    // GetRoutineByAddr must join the same parts into one text; both addresses are exact starts, as
    // it requires.
    EXPECT_EQ(nameAt(0x1000), "List::List");
    EXPECT_EQ(nameAt(0x110F), "CodeDisassemblyWindow::(special)");
}

TEST_F(Symbols, AddressesOutsideTheRoutines)
{
    use(sampleTable(), 0x5550000);
    routineSearch result;
    EXPECT_EQ(containing(0x5550000 + 0x1000), "List::List");
    EXPECT_EQ(containing(0x1000, &result), "");   // the link-time address is not where the program runs
    EXPECT_EQ(result, routineSearch::outsideSegments);
    // One byte below the first segment, which begins at 0x1000.
    EXPECT_EQ(containing(0x5550000 + 0x0FFF, &result), "");
    EXPECT_EQ(result, routineSearch::outsideSegments);
    EXPECT_EQ(containing(0x5550000 + 0x10004910, &result), "");   // in a segment, past the last routine
    EXPECT_EQ(result, routineSearch::noRoutine);
    // Inside the second segment, 0x20000000 to 0x200000FF, which holds no routines at all.
    EXPECT_EQ(containing(0x5550000 + 0x20000010, &result), "");
    EXPECT_EQ(result, routineSearch::noRoutine);

    // A segment that starts before the first routine: inside it, but before any routine.
    symtab::tablet early = sampleTable();
    // Starts 0x800 earlier and is 0x800 longer, so the end stays at 0x10005000 and only the gap
    // before the first routine is new.
    early.segments[0] = {0x800, 0x10004800};
    use(early);
    EXPECT_EQ(containing(0x900, &result), "");
    EXPECT_EQ(result, routineSearch::noRoutine);
}

TEST_F(Symbols, ATableOfAnotherBuildSaysSo)
{
    // Such a table is still accepted and its number reported; noticing the difference is left to
    // whoever compares it with crashBuildNumber.
    use(sampleTable(crashBuildNumber - 1));
    EXPECT_EQ(GetSymbolTableBuild(), crashBuildNumber - 1);
    EXPECT_NE(GetSymbolTableBuild(), crashBuildNumber);
}

TEST_F(Symbols, NamesAreCutToTheCallersBuffer)
{
    use(sampleTable());
    char text[8];
    // This is 0x108F, the start of the CodeDisassemblyWindow destructor. Eight bytes hold seven
    // characters and the terminator.
    GetRoutineByAddr(0x1000 + 0x10 + 0x7F, text, sizeof text);
    EXPECT_STREQ(text, "CodeDis");
    // There is room for the terminator alone; the initial 'x' shows that it really gets written.
    char none[1] = {'x'};
    GetRoutineByAddr(0x1000, none, sizeof none);
    EXPECT_STREQ(none, "");
}

TEST_F(Symbols, DamagedTablesHaveNoRoutines)
{
    const std::vector<std::uint8_t> good = symtab::encodeTable(sampleTable());
    // Returns a copy of the good table with one 32-bit word replaced, low byte first (0xFFFFFFF0
    // becomes F0 FF FF FF), so each case has a single fault.
    const auto setWord = [&good](std::size_t at, std::uint32_t v) {
        std::vector<std::uint8_t> b = good;
        const std::uint8_t word[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                      static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        std::copy(word, word + 4, b.begin() + static_cast<long>(at));
        return b;
    };
    std::vector<std::uint8_t> unterminated = good;
    // The segment entries close the table and the last name's terminator is the byte before them.
    // The 2 is the number of segments in sampleTable and has to change with it.
    unterminated[unterminated.size() - 2 * symbols::segmentEntrySize - 1] = 'x';   // the last name loses its end
    const std::vector<std::vector<std::uint8_t>> damaged = {
        std::vector<std::uint8_t>(good.begin(), good.begin() + 10),
        std::vector<std::uint8_t>(good.begin(), good.end() - 1),
        setWord(symbols::classHeapOffsetAt, 0xFFFFFFF0),
        setWord(symbols::classHeapOffsetAt, 0),
        setWord(symbols::functionHeapSizeAt, 0x7FFFFFFF),
        setWord(symbols::segmentCountAt, 0x40000000),
        unterminated,
    };
    for (const auto& table : damaged) {
        InitDBGFrom(table.data(), table.size(), 0);
        // With the undamaged table this address gives "List::List", so an empty answer comes from
        // the damage.
        EXPECT_EQ(nameAt(0x1000), "");
        EXPECT_EQ(containing(0x1000), "");
    }
    // The build number is still there to report when the rest is not.
    InitDBGFrom(damaged[0].data(), damaged[0].size(), 0);
    EXPECT_EQ(GetSymbolTableBuild(), crashBuildNumber);
}

// --- The table this test program carries (built like the player: two links and a check) ---

[[gnu::noinline]] std::uintptr_t callerAddress()
{
    // Gives an address inside the function that called this one. It must not be inlined, or the
    // return address would be that of the caller's own caller.
    return reinterpret_cast<std::uintptr_t>(__builtin_extract_return_addr(__builtin_return_address(0)));
}

}  // namespace

// Outside the anonymous namespace, so its display form is plain.
class SymbolProbe {
public:
    // The three members stay out of line so that each has its own routine in the table. Storing
    // the result after the call also keeps the call from becoming a tail jump, which would leave a
    // return address outside the member.
    [[gnu::noinline]] SymbolProbe() { constructedAt = callerAddress(); }
    [[gnu::noinline]] ~SymbolProbe() { destroyedAt = callerAddress(); }
    [[gnu::noinline]] void probe() { probedAt = callerAddress(); }
    // Static, so the addresses can still be read after the probe object is gone.
    static inline std::uintptr_t constructedAt, destroyedAt, probedAt;
};

// C linkage gives a symbol without class or parameters, so the expected text is the bare name.
extern "C" [[gnu::noinline]] int symbolProbeFunction(int x) { return x * 3 + 1; }

namespace {

TEST_F(Symbols, TheProgramsOwnTableNamesItsOwnRoutines)
{
    // Installs the program's own table instead of one encoded by the fixture, so real addresses
    // can be looked up without a bias chosen by the test.
    InitDBG();
    EXPECT_EQ(GetSymbolTableBuild(), crashBuildNumber);
    EXPECT_EQ(nameAt(reinterpret_cast<std::uintptr_t>(&symbolProbeFunction)), "symbolProbeFunction");
    EXPECT_EQ(containing(reinterpret_cast<std::uintptr_t>(&symbolProbeFunction) + 1), "symbolProbeFunction");
    {
        // The inner scope ends the probe's life here, so destroyedAt is set before it is checked.
        SymbolProbe probe;
        probe.probe();
    }
    // The recorded addresses are return addresses in the middle of a routine, so they need the
    // containing search; nameAt would find nothing.
    EXPECT_EQ(containing(SymbolProbe::constructedAt), "SymbolProbe::SymbolProbe");
    EXPECT_EQ(containing(SymbolProbe::destroyedAt), "SymbolProbe::~SymbolProbe");
    EXPECT_EQ(containing(SymbolProbe::probedAt), "SymbolProbe::probe");
    EXPECT_EQ(containing(reinterpret_cast<std::uintptr_t>(&InitDBG)), "InitDBG");
    routineSearch result;
    // A local variable supplies a valid address that lies in no code segment.
    int onTheStack = 0;
    EXPECT_EQ(containing(reinterpret_cast<std::uintptr_t>(&onTheStack), &result), "");
    EXPECT_EQ(result, routineSearch::outsideSegments);
}

}  // namespace
