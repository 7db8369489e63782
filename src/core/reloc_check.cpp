// reloc_check.cpp -- the pointer bookkeeping every relocatable-image checker shares.
#include "core/reloc_check.h"

#include <cstdarg>

#include "platform/sys.h"

namespace reloc {

// The checker keeps the problem pointer, so that buffer must outlive the whole walk. The used
// flags are sized only after open has filled the entries, since both share one index.
bool startCheck(checkert& c, std::span<const std::uint8_t> file, const layoutt& layout, char* problem,
                std::size_t problemSize)
{
    c = {.image = {}, .used = {}, .visited = {}, .problem = problem, .problemSize = problemSize, .failed = false};
    if (!open(file, layout, &c.image, problem, problemSize)) {
        c.failed = true;
        return false;
    }
    c.used.assign(c.image.entries.size(), false);
    return true;
}

bool fail(checkert& c, const char* format, ...)
{
    if (c.failed) return false;
    std::va_list args;
    va_start(args, format);
    sys_formatv(c.problem, c.problemSize, format, args);
    va_end(args);
    c.failed = true;
    return false;
}

bool listed(checkert& c, std::uint32_t field)
{
    const std::ptrdiff_t entry = entryOf(c.image, field);
    if (entry < 0) return false;
    c.used[static_cast<std::size_t>(entry)] = true;
    return true;
}

// Zero alone does not mean null: a listed 0 points at data offset 0. An unlisted 0 gives -1, and
// any other unlisted value fails. On failure target is left unset.
bool pointer(checkert& c, std::uint32_t field, std::uint64_t length, const char* what, std::int64_t& target)
{
    const std::uint32_t value = bytes::u32(c.image.data, field);
    if (!listed(c, field)) {
        if (value != 0)
            return fail(c, "the %s at data offset 0x%x holds 0x%x but is not in the relocation table", what, field, value);
        target = -1;
        return true;
    }
    // open has only shown that the first byte is inside; this covers the full length the caller
    // will read.
    if (!bytes::inside(c.image.data, value, length))
        return fail(c, "the %s at data offset 0x%x points outside the data block", what, field);
    target = value;
    return true;
}

// The result is dropped because listed and unlisted are both accepted here, even when an unlisted
// word is not zero.
void overwritten(checkert& c, std::uint32_t field) { listed(c, field); }

bool array(checkert& c, std::uint32_t field, std::int32_t count, std::uint32_t countField, std::uint32_t elementSize,
           const char* what, std::int64_t& target)
{
    // Must come before the cast below, which would turn a negative count into an enormous length.
    if (count < 0) return fail(c, "the %s count %d at data offset 0x%x is negative", what, count, countField);
    if (!pointer(c, field, static_cast<std::uint64_t>(count) * elementSize, what, target)) return false;
    if (target < 0 && count > 0) return fail(c, "the %s at data offset 0x%x is null but counts %d", what, field, count);
    return true;
}

// The kind fills the upper 32 bits, so kind 2 at offset 0x10 gives 0x200000010 and different kinds
// at one offset stay apart.
bool firstVisit(checkert& c, std::uint32_t kind, std::uint32_t offset)
{
    return c.visited.insert(static_cast<std::uint64_t>(kind) << 32 | offset).second;
}

// Call it after the whole walk, since entries of records not yet reached would count as unclaimed.
bool unclaimed(checkert& c)
{
    for (std::size_t i = 0; i < c.used.size(); ++i)
        if (!c.used[i])
            return fail(c, "the relocation table lists data offset 0x%x, which holds no pointer", c.image.entries[i]);
    return true;
}

}  // namespace reloc
