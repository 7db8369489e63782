// reloc_read.cpp -- reading the records of a checked relocatable image: fields, pointer targets, texts, lists.
#include "core/reloc.h"

namespace reloc {

// The format's check runs first and open is skipped when it fails, so its message stays in problem
// and out stays empty.
bool openChecked(std::span<const std::uint8_t> file, const layoutt& layout, checkt check, viewt* out, char* problem,
                 std::size_t problemSize)
{
    *out = {};
    return check(file, problem, problemSize) && open(file, layout, out, problem, problemSize);
}

std::uint32_t word(const viewt& image, std::uint32_t at) { return bytes::u32(image.data, at); }

std::int32_t sword(const viewt& image, std::uint32_t at) { return bytes::i32(image.data, at); }

float real(const viewt& image, std::uint32_t at) { return bytes::f32(image.data, at); }

// Points straight into the image's bytes, so it is valid only as long as they are. No terminator
// is looked for here.
const char* text(const viewt& image, std::uint32_t field)
{
    const std::int64_t at = target(image, field);
    return at < 0 ? nullptr : reinterpret_cast<const char*>(image.data.data() + at);
}

// A listed word holds a data offset, which would be meaningless as a number.
std::uint32_t plain(const viewt& image, std::uint32_t field)
{
    return entryOf(image, field) >= 0 ? 0 : word(image, field);
}

// A null field or a count of 0 or less never enters the loop. With offset 0x20 and count 3, it
// reads the words at 0x20, 0x24 and 0x28 as stored.
std::vector<std::uint32_t> list(const viewt& image, std::uint32_t field, std::int32_t count)
{
    std::vector<std::uint32_t> out;
    const std::int64_t at = target(image, field);
    for (std::int32_t i = 0; at >= 0 && i < count; ++i)
        out.push_back(word(image, static_cast<std::uint32_t>(at) + wordSize * static_cast<std::uint32_t>(i)));
    return out;
}

// --- Building native records ---

bool openForLoading(loadert& l, std::span<std::uint8_t> file, const layoutt& layout, checkt check,
                    void* (*malloc)(std::uint32_t size), char* problem, std::size_t problemSize)
{
    l = {.image = {}, .block = {}, .malloc = malloc, .made = {}};
    if (!openChecked(file, layout, check, &l.image, problem, problemSize)) return false;
    // Starts at the same byte as image.data and has its length, so one data offset serves for
    // both.
    l.block = file.subspan(headerSize, l.image.data.size());
    return true;
}

// The offset comes from the image, the address from the writable block.
std::uint8_t* into(const loadert& l, std::uint32_t field)
{
    const std::int64_t at = target(l.image, field);
    return at < 0 ? nullptr : l.block.data() + at;
}

}  // namespace reloc
