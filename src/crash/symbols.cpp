// symbols.cpp -- routine names for the crash report from the symbol table the program carries in its data.
#include "crash/symbols.h"

#include <cstring>

#include "core/bytes.h"
#include "crash/symbols_format.h"
#include "platform/sys_modules.h"

// The table's bytes, placed by the second link of the program (symbols_table.S.in). Weak: the tools and tests that
// are linked once carry no table, and these are then null.
extern "C" {
[[gnu::weak]] extern const std::uint8_t crash_symbolTable[];
[[gnu::weak]] extern const std::uint8_t crash_symbolTableEnd[];
}

namespace {

// The table in use, located once by InitDBG; every lookup only reads it.
struct tablet {
    std::int32_t build;
    std::uintptr_t loadBias;      // added to the table's link-time addresses
    std::uint32_t firstAddress;
    bytes::view lengths;          // the address list
    bytes::view classHeap;
    bytes::view functionHeap;
    bytes::view segments;
};

constinit tablet table{};

// The n-th zero-ended text of a heap, or null past its end. Heaps are checked to end with a zero byte.
const char* GetNameFromHeap(bytes::view heap, int n)
{
    std::size_t at = 0;
    for (; n > 0 && at < heap.size(); --n) at += std::strlen(reinterpret_cast<const char*>(heap.data() + at)) + 1;
    return at < heap.size() ? reinterpret_cast<const char*>(heap.data() + at) : nullptr;
}

// Reads one variable-length number at *at; false at the end of the list or on a number that does not end in it.
bool nextLength(std::size_t* at, std::uint32_t* length)
{
    std::uint32_t value = 0;
    for (int i = 0; i < symbols::maxLengthBytes; ++i) {
        if (*at >= table.lengths.size()) return false;
        const std::uint8_t b = table.lengths[(*at)++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *length = value;
            return true;
        }
    }
    return false;
}

routineNamet displayParts(const char* entry)
{
    const auto c1 = static_cast<std::uint8_t>(entry[0]);
    if (c1 >= symbols::firstTextByte) return {"", "", "", entry};
    const auto c2 = static_cast<std::uint8_t>(entry[1]);
    const char* className = c2 ? GetNameFromHeap(table.classHeap, (c1 - 1) * 128 + (c2 - 1)) : nullptr;
    if (!className) return {"", "", "", "?"};
    const char* member = entry + 2;
    const auto kind = static_cast<std::uint8_t>(member[0]);
    if (kind == static_cast<std::uint8_t>(symbols::memberKind::constructor)) return {className, "::", "", className};
    if (kind == static_cast<std::uint8_t>(symbols::memberKind::destructor)) return {className, "::", "~", className};
    if (kind < symbols::firstTextByte) return {className, "::", "", "(special)"};
    return {className, "::", "", member};
}

bool insideSegments(std::uint64_t linkAddress)
{
    for (std::size_t at = 0; at + symbols::segmentEntrySize <= table.segments.size(); at += symbols::segmentEntrySize) {
        const std::uint64_t start = bytes::u32(table.segments, at);
        const std::uint64_t length = bytes::u32(table.segments, at + 4);
        if (linkAddress >= start && linkAddress < start + length) return true;
    }
    return false;
}

}  // namespace

void InitDBGFrom(const std::uint8_t* block, std::size_t size, std::uintptr_t loadBias)
{
    table = {};
    table.loadBias = loadBias;
    if (!block) return;
    const bytes::view data(block, size);
    table.build = bytes::i32(data, symbols::buildAt);
    table.firstAddress = bytes::u32(data, symbols::firstAddressAt);
    const std::uint64_t classAt = symbols::firstAddressAt + std::uint64_t{bytes::u32(data, symbols::classHeapOffsetAt)};
    const std::uint64_t classSize = bytes::u32(data, symbols::classHeapSizeAt);
    const std::uint64_t functionSize = bytes::u32(data, symbols::functionHeapSizeAt);
    const std::uint64_t segmentBytes = std::uint64_t{bytes::u32(data, symbols::segmentCountAt)} * symbols::segmentEntrySize;
    const std::uint64_t functionAt = classAt + classSize;
    const std::uint64_t segmentsAt = functionAt + functionSize;
    // A block whose parts do not fit, or whose heaps do not end their last text, is a table without routines.
    if (!bytes::inside(data, symbols::addressListAt, 0) || classAt < symbols::addressListAt ||
        !bytes::inside(data, classAt, classSize) || !bytes::inside(data, functionAt, functionSize) ||
        !bytes::inside(data, segmentsAt, segmentBytes))
        return;
    if ((classSize && data[functionAt - 1] != 0) || (functionSize && data[segmentsAt - 1] != 0)) return;
    table.lengths = data.subspan(symbols::addressListAt, classAt - symbols::addressListAt);
    table.classHeap = data.subspan(classAt, classSize);
    table.functionHeap = data.subspan(functionAt, functionSize);
    table.segments = data.subspan(segmentsAt, segmentBytes);
}

void InitDBG()
{
    const std::uint8_t* start = crash_symbolTable;
    const std::uint8_t* end = crash_symbolTableEnd;
    InitDBGFrom(start, start && end > start ? static_cast<std::size_t>(end - start) : 0, sys_programLoadBias());
}

std::int32_t GetSymbolTableBuild() { return table.build; }

routineSearch FindRoutineContaining(std::uintptr_t address, routineNamet* name)
{
    const std::uint64_t linkAddress = address - table.loadBias;
    if (!insideSegments(linkAddress)) return routineSearch::outsideSegments;
    if (linkAddress < table.firstAddress) return routineSearch::noRoutine;
    std::int64_t remainder = static_cast<std::int64_t>(linkAddress - table.firstAddress);
    std::size_t at = 0;
    std::uint32_t length = 0;
    for (int index = 0; nextLength(&at, &length); ++index) {
        remainder -= length;
        if (remainder < 0) {
            const char* entry = GetNameFromHeap(table.functionHeap, index);
            if (!entry) return routineSearch::noRoutine;
            *name = displayParts(entry);
            return routineSearch::found;
        }
    }
    return routineSearch::noRoutine;
}

void GetRoutineByAddr(std::uintptr_t address, char* text, std::size_t size)
{
    if (size == 0) return;
    text[0] = '\0';
    const std::uint64_t linkAddress = address - table.loadBias;
    std::uint64_t start = table.firstAddress;
    std::size_t at = 0;
    std::uint32_t length = 0;
    for (int index = 0; start <= linkAddress && nextLength(&at, &length); ++index, start += length) {
        if (start != linkAddress) continue;
        const char* entry = GetNameFromHeap(table.functionHeap, index);
        if (!entry) return;
        const routineNamet parts = displayParts(entry);
        std::size_t used = 0;
        for (const char* part : {parts.className, parts.separator, parts.tilde, parts.name})
            for (; *part && used + 1 < size; ++part) text[used++] = *part;
        text[used] = '\0';
        return;
    }
}
