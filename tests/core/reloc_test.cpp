// reloc_test.cpp -- the relocatable memory image: the writer's layout, and the check of every kind of corruption.
#include "core/reloc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// A table-bounded, aligned layout like the scene files', and the movie files' layout where the data runs on.
constexpr reloc::layoutt bounded = {.magic = "TST!", .name = "TST", .dataEndsAtTable = true, .alignedEntries = true};
// Both layouts share one magic, so the same sample file opens under either, and a difference in
// the result comes from the layout alone. Calls to the function of this name must stay qualified
// as reloc::open.
constexpr reloc::layoutt open = {.magic = "TST!", .name = "TST", .dataEndsAtTable = false, .alignedEntries = false};

// A root of two pointers (to a 3-byte text and to a word array), a null pointer and a number, written out of order.
std::vector<std::uint8_t> sample()
{
    reloc::writert w;
    // Four words: pointers at 0 and 4, a null pointer at 8 that is never written and so relies on
    // reserved space reading as zero, and the number at 12.
    const std::uint32_t root = reloc::reserve(w, 16);
    const std::uint8_t text[] = {'a', 'b', 0};
    const std::uint32_t words = reloc::reserve(w, 8);
    reloc::put(w, words, 0xDEADBEEF);
    // The pointer at 4 is recorded before the one at 0 on purpose: the table must still list 0
    // first, which shows that the writer sorts its entries.
    reloc::pointer(w, root + 4, words);
    // The text is appended after both reservations (16 + 8 bytes), so it lands at 24 although the
    // root's first field points to it.
    reloc::pointer(w, root, reloc::append(w, text));
    reloc::put(w, root + 12, 1234);
    return reloc::finish(w, bounded, 0x55AA);
}

std::uint32_t word(const std::vector<std::uint8_t>& f, std::size_t at)
{
    // Little-endian. The top byte is made unsigned before its shift, so that a byte of 0x80 or
    // more does not reach the sign bit of an int.
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}
void put(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t value)
{
    // Overwrites four bytes in place, lowest first, with no bounds check: at + 3 must lie inside
    // the file.
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// File offset of the relocation table.
std::size_t table(const std::vector<std::uint8_t>& f) { return reloc::headerSize + word(f, reloc::tableOffsetField); }

// An empty result means the file was accepted. A refusal that wrote no reason would look the same,
// so the checks below also depend on every refusal giving its text.
std::string problemOf(const std::vector<std::uint8_t>& file, const reloc::layoutt& layout)
{
    reloc::viewt view;
    char problem[200] = "";
    return reloc::open(file, layout, &view, problem, sizeof problem) ? std::string() : std::string(problem);
}

TEST(Reloc, TheWriterLaysOutRecordsAlignedAndListsPointersInOrder)
{
    const std::vector<std::uint8_t> file = sample();
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "TST!");
    // Root 16 bytes, the word array at 16, the text at 24 padded to 28, then the table: N = 3, reserved, 0 and 4.
    EXPECT_EQ(word(file, reloc::tableOffsetField), 28u);
    // The count is one more than the number of entries: two pointers give 3.
    EXPECT_EQ(word(file, table(file)), 3u);
    EXPECT_EQ(word(file, table(file) + 4), 0x55AAu);
    EXPECT_EQ(word(file, table(file) + 8), 0u);
    EXPECT_EQ(word(file, table(file) + 12), 4u);
    // The table is 16 bytes: the count, the reserved word and two entries of 4 bytes each.
    EXPECT_EQ(file.size(), table(file) + 16);

    reloc::viewt view;
    char problem[200] = "";
    ASSERT_TRUE(reloc::open(file, bounded, &view, problem, sizeof problem)) << problem;
    EXPECT_EQ(view.data.size(), 28u) << "the data block ends at the table";
    EXPECT_EQ(view.reserved, 0x55AAu);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(view.entries, (std::vector<std::uint32_t>{0, 4}));
    // A target is the data offset stored in a listed word. Whether a word is a pointer depends on
    // the table, not on its value, so the number 1234 at 12 gives -1 just as the null at 8 does.
    EXPECT_EQ(reloc::target(view, 0), 24);
    EXPECT_EQ(reloc::target(view, 4), 16);
    EXPECT_EQ(reloc::target(view, 8), -1) << "0 and not listed: null";
    EXPECT_EQ(reloc::target(view, 12), -1) << "a number";
    EXPECT_EQ(reloc::entryOf(view, 4), 1);
    EXPECT_EQ(reloc::entryOf(view, 5), -1);
    EXPECT_EQ(bytes::u32(view.data, 16), 0xDEADBEEFu);

    // The same file under the other layout: its 28 data bytes and the 16 of the table now all
    // count as data, 44 in total.
    ASSERT_TRUE(reloc::open(file, open, &view, problem, sizeof problem)) << problem;
    EXPECT_EQ(view.data.size(), file.size() - reloc::headerSize) << "the data block runs to the end";
}

// Readers open a file only once its format's check accepts it, then read fields by kind; a record several pointers
// reach is made once per kind.
TEST(Reloc, TheReaderOpensCheckedFilesAndMakesEachRecordOnce)
{
    const std::vector<std::uint8_t> file = sample();
    reloc::viewt view;
    char problem[200] = "";
    // The file itself is well formed, so the refusal can come only from this callback, and its
    // text must reach the caller unchanged.
    const auto refuses = [](std::span<const std::uint8_t>, char* why, std::size_t size) {
        std::snprintf(why, size, "the format refuses it");
        return false;
    };
    const auto accepts = [](std::span<const std::uint8_t>, char*, std::size_t) { return true; };
    EXPECT_FALSE(reloc::openChecked(file, bounded, refuses, &view, problem, sizeof problem));
    EXPECT_STREQ(problem, "the format refuses it");
    ASSERT_TRUE(reloc::openChecked(file, bounded, accepts, &view, problem, sizeof problem)) << problem;

    EXPECT_STREQ(reloc::text(view, 0), "ab");
    EXPECT_EQ(reloc::text(view, 8), nullptr);
    // Follows the pointer at 4 to offset 16 and reads two words there; the second was reserved but
    // never written, hence 0. The words call below reads the same two in place, without following
    // a pointer.
    EXPECT_EQ(reloc::list(view, 4, 2), (std::vector<std::uint32_t>{0xDEADBEEF, 0}));
    EXPECT_TRUE(reloc::list(view, 8, 2).empty()) << "a null array lists nothing";
    EXPECT_EQ(reloc::plain(view, 12), 1234u) << "a number";
    EXPECT_EQ(reloc::plain(view, 4), 0u) << "a listed pointer in a field the engine overwrites";
    EXPECT_EQ((reloc::words<2>(view, 16)), (std::array<std::uint32_t, 2>{0xDEADBEEF, 0}));

    reloc::madet<int> made;
    int makes = 0;
    // Returns a new number on each real call, so a repeated number proves that the stored result
    // was reused: 1, 1, then 2 for another kind and 3 for another last key.
    const auto make = [&] { return ++makes; };
    EXPECT_EQ(reloc::once(made, 1, 16, 0, make), 1);
    EXPECT_EQ(reloc::once(made, 1, 16, 0, make), 1) << "the same record again";
    EXPECT_EQ(reloc::once(made, 2, 16, 0, make), 2) << "another kind at the same offset";
    EXPECT_EQ(reloc::once(made, 1, 16, 8, make), 3) << "another reading of it";
    int seen = 0;   // a record that reaches itself while it is filled meets what is being made
    // The made value must be stored before the fill callback runs. Otherwise madeBefore would not
    // find it here, and a record that points back to itself could be made over and over.
    reloc::once(made, 3, 0, 0, [] { return 7; }, [&](int) { seen = *reloc::madeBefore(made, 3, 0); });
    EXPECT_EQ(seen, 7);
}

TEST(Reloc, CountsOfZeroAndOneListNothing)
{
    for (const std::uint32_t count : {0u, 1u}) {
        std::vector<std::uint8_t> file = sample();
        // A count of 1 means no entries, and 0 must not turn into -1 of them. The old entries stay
        // in the file behind the count but are ignored.
        put(file, table(file), count);
        reloc::viewt view;
        char problem[200] = "";
        ASSERT_TRUE(reloc::open(file, bounded, &view, problem, sizeof problem)) << count << ": " << problem;
        EXPECT_TRUE(view.entries.empty()) << count;
    }
}

TEST(Reloc, RefusesEveryKindOfCorruption)
{
    // The untouched sample must pass first, so that each refusal below is due to its own
    // corruption.
    ASSERT_EQ(problemOf(sample(), bounded), "");
    // Each case spoils one thing and names a part of the expected message. Values sit just past a
    // limit where they can: a count of 4 claims 3 entries, 8 + 12 = 20 bytes where the table has
    // 16, and a target of 28 is the first offset outside the bounded data block.
    const struct {
        const char* name;
        const reloc::layoutt& layout;
        std::function<void(std::vector<std::uint8_t>&)> corrupt;
        const char* problem;
    } cases[] = {
        {"short file", bounded, [](auto& f) { f.resize(7); }, "7 bytes are too few for a TST file"},
        {"magic", bounded, [](auto& f) { f[3] = '?'; }, "the magic is not TST!"},
        {"negative table offset", bounded, [](auto& f) { put(f, 4, 0xFFFFFFFC); }, "relocation table offset 0xfffffffc lies outside"},
        {"table past the end", bounded, [](auto& f) { put(f, 4, static_cast<std::uint32_t>(f.size())); }, "table offset 0x"},
        {"table cut short", bounded, [](auto& f) { f.resize(table(f) + 6); }, "relocation table offset 0x1c lies outside"},
        {"negative count", bounded, [](auto& f) { put(f, table(f), 0x80000000); }, "relocation count -2147483648 is negative"},
        {"entries past the end", bounded, [](auto& f) { put(f, table(f), 4); }, "table's 3 entries run past the end"},
        {"entry in the table", bounded, [](auto& f) { put(f, table(f) + 12, 28); }, "entry 1 names data offset 0x1c, outside"},
        {"entry straddling the end", open, [](auto& f) { put(f, table(f) + 12, static_cast<std::uint32_t>(f.size() - 10)); },
         "outside the data block"},
        {"entry far outside", bounded, [](auto& f) { put(f, table(f) + 8, 0xFFFFFFFF); }, "names data offset 0xffffffff"},
        {"entry unaligned", bounded, [](auto& f) { put(f, table(f) + 12, 6); }, "0x6, not a multiple of 4"},
        {"entry twice", bounded, [](auto& f) { put(f, table(f) + 12, 0); }, "lists data offset 0x0 twice"},
        {"target outside", bounded, [](auto& f) { put(f, reloc::headerSize + 4, 28); }, "pointer at data offset 0x4 points outside"},
        {"target in the open block", open, [](auto& f) { put(f, reloc::headerSize, static_cast<std::uint32_t>(f.size())); },
         "pointer at data offset 0x0 points outside"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, since the corruptions resize or overwrite the file.
        std::vector<std::uint8_t> file = sample();
        c.corrupt(file);
        const std::string problem = problemOf(file, c.layout);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
    // An unaligned entry is fine where the layout does not ask for alignment.
    std::vector<std::uint8_t> file = sample();
    // Bytes 6 to 9 are the upper half of the pointer at 4 (value 16) and the lower half of the
    // null at 8, all zero.
    put(file, table(file) + 12, 6);   // the word at 6 holds 0, a target inside the block
    EXPECT_EQ(problemOf(file, open), "");
    EXPECT_NE(problemOf(file, bounded), "");
}

}  // namespace
