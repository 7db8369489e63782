// reloc.cpp -- checking a relocatable memory image's header and table, and laying one out for the tools.
#include "core/reloc.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>

#include "platform/sys.h"

namespace reloc {

namespace {

// Returning false lets every check in open report its problem and leave in a single return
// statement.
[[gnu::format(printf, 3, 4)]] bool fail(char* problem, std::size_t problemSize, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    sys_formatv(problem, problemSize, format, args);
    va_end(args);
    return false;
}

}  // namespace

// Checks run in dependency order: each one makes the reads after it valid. The view is filled
// along the way, so after a false return it can be partly filled and must not be used.
bool open(std::span<const std::uint8_t> file, const layoutt& layout, viewt* out, char* problem, std::size_t problemSize)
{
    *out = {};
    if (file.size() < headerSize)
        return fail(problem, problemSize, "%u bytes are too few for a %s file", unsigned(file.size()), layout.name);
    if (std::memcmp(file.data() + magicOffset, layout.magic, 4) != 0)
        return fail(problem, problemSize, "the magic is not %.4s", layout.magic);

    // The table must lie after the header; the data block is what the layout says it is.
    const bytes::view afterHeader = file.subspan(headerSize);
    const std::int32_t table = bytes::i32(file, tableOffsetField);
    // Zero is accepted, a negative offset is not. Asking for entriesField, 8 bytes, covers both
    // the count and the reserved word, which are read below without a further check.
    if (table < 0 || !bytes::inside(afterHeader, static_cast<std::uint32_t>(table), entriesField))
        return fail(problem, problemSize, "the relocation table offset 0x%x lies outside the data block",
                    static_cast<std::uint32_t>(table));
    const auto at = static_cast<std::uint32_t>(table);
    // Needs the range check above, because first(at) requires at to be no larger than the block.
    // With dataEndsAtTable set, later checks also refuse entries and pointers that reach into the
    // table.
    out->data = layout.dataEndsAtTable ? afterHeader.first(at) : afterHeader;
    out->table = at;
    out->reserved = bytes::u32(afterHeader, at + reservedField);

    const std::int32_t count = bytes::i32(afterHeader, at + countField);
    if (count < 0) return fail(problem, problemSize, "the relocation count %d is negative", count);
    // The stored count is one more than the number of entries: 5 means 4 entries. Treating 0 and 1
    // alike keeps the subtraction from wrapping to a huge unsigned number.
    const std::uint32_t entries = count > 1 ? static_cast<std::uint32_t>(count) - 1 : 0;
    // The sum is done in 64 bits because four times a large count passes 32 bits and would wrap to
    // a small length that seems to fit. It also comes before reserve, so a bad count cannot ask
    // for a huge allocation.
    if (!bytes::inside(afterHeader, at + std::uint64_t{entriesField}, std::uint64_t{wordSize} * entries))
        return fail(problem, problemSize, "the relocation table's %u entries run past the end of the file", entries);
    out->entries.reserve(entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint32_t entry = bytes::u32(afterHeader, at + entriesField + wordSize * i);
        if (!bytes::inside(out->data, entry, wordSize))
            return fail(problem, problemSize, "relocation entry %u names data offset 0x%x, outside the data block", i,
                        entry);
        if (layout.alignedEntries && entry % wordSize != 0)
            return fail(problem, problemSize, "relocation entry %u names data offset 0x%x, not a multiple of 4", i, entry);
        out->entries.push_back(entry);
    }
    // The file may list entries in any order. Sorting puts duplicates side by side for
    // adjacent_find and is what the binary searches in entryOf and target depend on.
    std::sort(out->entries.begin(), out->entries.end());
    const auto repeat = std::adjacent_find(out->entries.begin(), out->entries.end());
    if (repeat != out->entries.end())
        return fail(problem, problemSize, "the relocation table lists data offset 0x%x twice", *repeat);
    // Only the first byte of each target is known to be inside after this: an offset equal to the
    // block's size is refused, but the length of the record there is left to the format's checker.
    for (const std::uint32_t field : out->entries)
        if (bytes::u32(out->data, field) >= out->data.size())
            return fail(problem, problemSize, "the pointer at data offset 0x%x points outside the data block", field);
    return true;
}

// lower_bound gives the first entry not below field, so equality still has to be tested. With
// entries 4, 12, 20, field 12 gives 1, while 13 lands on 20 and gives -1.
std::ptrdiff_t entryOf(const viewt& image, std::uint32_t field)
{
    const auto it = std::lower_bound(image.entries.begin(), image.entries.end(), field);
    if (it == image.entries.end() || *it != field) return -1;
    return it - image.entries.begin();
}

// The 64-bit result leaves room for -1 beside every 32-bit offset, and 0 is a valid target, so
// callers must test for a negative value.
std::int64_t target(const viewt& image, std::uint32_t field)
{
    if (!std::binary_search(image.entries.begin(), image.entries.end(), field)) return -1;
    return bytes::u32(image.data, field);
}

// --- Writing ---

std::uint32_t reserve(writert& w, std::size_t bytes)
{
    // Rounds the current end up to a multiple of 4: 5 becomes 8, and 8 stays 8. The end of the new
    // room is not rounded; the next reserve pads it.
    w.data.resize((w.data.size() + wordSize - 1) / wordSize * wordSize, 0);
    const auto at = static_cast<std::uint32_t>(w.data.size());
    w.data.resize(w.data.size() + bytes, 0);
    return at;
}

// The source must not lie inside w.data, since reserve can reallocate that vector before the copy.
std::uint32_t append(writert& w, std::span<const std::uint8_t> bytes)
{
    const std::uint32_t at = reserve(w, bytes.size());
    std::copy(bytes.begin(), bytes.end(), w.data.begin() + at);
    return at;
}

// Overwrites four bytes that must already be reserved; the vector does not grow here. Shifting
// stores the low byte first on any host: 0x11223344 becomes 44 33 22 11.
void put(writert& w, std::uint32_t at, std::uint32_t value)
{
    for (std::uint32_t i = 0; i < wordSize; ++i) w.data[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putFloat(writert& w, std::uint32_t at, float value) { put(w, at, std::bit_cast<std::uint32_t>(value)); }

// Each field should be stored this way once, as a second call lists it again and open refuses a
// repeated entry.
void pointer(writert& w, std::uint32_t field, std::uint32_t target)
{
    put(w, field, target);
    w.pointers.push_back(field);
}

std::vector<std::uint8_t> finish(const writert& w, const layoutt& layout, std::uint32_t reserved)
{
    // The table goes into a copy, so w itself stays unchanged.
    writert image = w;
    std::vector<std::uint32_t> sorted = w.pointers;
    std::sort(sorted.begin(), sorted.end());
    // With 10 data bytes and two pointers, the table starts at 12 and takes 8 + 8 bytes. The image
    // is then 28 bytes, the file 36, and the stored count 3.
    const std::uint32_t table = reserve(image, entriesField + wordSize * sorted.size());
    put(image, table + countField, static_cast<std::uint32_t>(sorted.size() + 1));
    put(image, table + reservedField, reserved);
    for (std::size_t i = 0; i < sorted.size(); ++i)
        put(image, table + entriesField + wordSize * static_cast<std::uint32_t>(i), sorted[i]);

    std::vector<std::uint8_t> file(headerSize + image.data.size(), 0);
    std::memcpy(file.data() + magicOffset, layout.magic, 4);
    for (std::uint32_t i = 0; i < wordSize; ++i) file[tableOffsetField + i] = static_cast<std::uint8_t>(table >> (8 * i));
    std::copy(image.data.begin(), image.data.end(), file.begin() + headerSize);
    return file;
}

}  // namespace reloc
