// rar.cpp -- the toolchain's view of the reader: member lists, checked extraction, name comparison.
//
// The walk is the player's (ReadHeader/ReadBlock rules: unknown blocks skipped, a sub-block ends it), with the header
// CRCs checked and every way it can stop told apart. Extraction then runs the player's own ExtrFile over the archive.
#include "archive/rar.h"

#include <cstring>

#include "archive/rar_local.h"
#include "core/bytes.h"
#include "platform/sys_memory.h"

namespace {

constexpr std::uint8_t markerBytes[rar::markerSize] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

bool headerCrcMatches(std::uint32_t start, std::uint32_t headSize, std::uint16_t stored)
{
    return rar_headerCrc(rar::reader.archive + start, headSize) == stored;
}

void fillMember(rarMembert& m)
{
    const rar::fileHeadt& h = rar::reader.newLhd;
    std::memcpy(m.name, rar::reader.arcFileName, sizeof m.name);
    m.nameSize = h.nameSize;
    m.packedSize = h.packSize;
    m.unpackedSize = h.unpSize;
    m.fileCrc = h.fileCrc;
    m.fileTime = h.fileTime;
    m.attributes = h.fileAttr;
    m.flags = h.flags;
    m.hostOS = h.hostOS;
    m.unpackVersion = h.unpVer;
    m.method = h.method;
    m.solid = (h.flags & rarFileSolid) != 0;
    m.blockOffset = rar::reader.curBlockPos;
    m.dataOffset = rar::reader.curBlockPos + h.headSize;
}

// Walks the archive like the player and hands every file block to visit(index, member); visit returns false to stop.
// File blocks before member number checkFrom are only passed over (no header CRC, member null).
template <class Visit>
rarStatust walk(const std::uint8_t* archive, std::size_t size, rarArchiveInfot* info, int checkFrom, Visit visit)
{
    if (info) *info = {};
    if (!archive || size < rar::markerSize || std::memcmp(archive, markerBytes, rar::markerSize) != 0)
        return rarStatust::notArchive;
    rar::setArchive(archive, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size), nullptr);
    const std::uint32_t archiveSize = rar::reader.archiveSize;
    rar::tseek(rar::markerSize, 0);
    if (!rar::ReadHeader(0x73)) return rarStatust::truncated;
    const rar::archiveHeadt& mhd = rar::reader.newMhd;
    if (mhd.headSize < rar::archiveHeadSize || rar::markerSize + std::uint32_t{mhd.headSize} > archiveSize)
        return rarStatust::truncated;
    if (!headerCrcMatches(rar::markerSize, mhd.headSize, mhd.headCrc)) return rarStatust::badHeaderCrc;
    if (info) {
        info->flags = mhd.flags;
        info->solid = (mhd.flags & rarArchiveSolid) != 0;
    }
    rar::tseek(rar::markerSize + std::int64_t{mhd.headSize}, 0);
    for (int index = 0;;) {
        const std::uint32_t start = rar::ttell();
        const std::uint32_t left = archiveSize - start;
        if (left == 0) return rarStatust::ok;
        // A short block at the very end that is not a file block (an end-of-archive marker) ends the walk cleanly.
        if (left < rar::fileHeadSize) {
            const bool fileHead = left >= 3 && archive[start + 2] == rar::fileBlock;
            return left >= 7 && !fileHead ? rarStatust::ok : rarStatust::truncated;
        }
        rar::reader.curBlockPos = start;
        if (index < checkFrom) {
            // Passing over: only the fields the walk and the version check need.
            rar::fileHeadt& f = rar::reader.newLhd;
            const bytes::view head(archive + start, rar::fileHeadSize);
            f.headType = bytes::u8(head, rar::headTypeAt);
            f.flags = bytes::u16(head, rar::headFlagsAt);
            f.headSize = bytes::u16(head, rar::headSizeAt);
            f.packSize = bytes::u32(head, rar::packSizeAt);
            f.unpVer = bytes::u8(head, rar::unpVerAt);
            f.method = bytes::u8(head, rar::methodAt);
        } else {
            rar::ReadHeader(rar::fileBlock);
        }
        const rar::fileHeadt& h = rar::reader.newLhd;
        const std::uint64_t next = std::uint64_t{start} + h.headSize + ((h.flags & rarLongBlock) ? h.packSize : 0);
        rar::reader.nextBlockPos = next;
        if (h.headSize < 7) return rarStatust::truncated;   // the player's walk ends here too
        if (h.headType == rar::subBlock) return rarStatust::ok;
        if (next > archiveSize) return rarStatust::truncated;
        if (h.headType == rar::fileBlock && index < checkFrom) {
            if (info) info->memberCount = index + 1;
            if (!visit(index, nullptr)) return rarStatust::ok;
            ++index;
        } else if (h.headType == rar::fileBlock) {
            if (h.headSize < rar::fileHeadSize + std::uint32_t{h.nameSize}) return rarStatust::badHeaderCrc;
            if (!headerCrcMatches(start, h.headSize, h.headCrc)) return rarStatust::badHeaderCrc;
            const std::uint32_t length = h.nameSize < rarNameMax ? h.nameSize : rarNameMax;
            rar::tread(rar::reader.arcFileName, length);
            rar::reader.arcFileName[length] = 0;
            rarMembert member{};
            fillMember(member);
            if (info) info->memberCount = index + 1;
            if (!visit(index, &member)) return rarStatust::ok;
            ++index;
        }
        rar::tseek(static_cast<std::int64_t>(next), 0);
    }
}

std::uint8_t* extractionWindow()
{
    static std::uint8_t* window;   // kept until the process ends, like the player's
    if (!window) window = GlobalAlloc(GMEM_FIXED, rar::windowSize);
    return window;
}

// Finds the member (by index, or by name when name is set), checks everything that can be known before decoding,
// then decodes it with the player's ExtrFile and checks the result.
rarStatust extract(const std::uint8_t* archive, std::size_t size, int index, const char* name, std::uint8_t* output,
                   std::size_t capacity, std::size_t* written)
{
    if (written) *written = 0;
    rarArchiveInfot info{};
    rarMembert target{};
    int targetIndex = -1;
    bool versionProblem = false;
    // Looking up by index, the blocks before it need no checks; by name, every block is read whole.
    const rarStatust status = walk(archive, size, &info, name ? 0 : index, [&](int i, const rarMembert* m) {
        const rar::fileHeadt& h = rar::reader.newLhd;
        const bool match = m && (name ? rar_namesEqual(name, m->name) : i == index);
        const bool unpacked = match || (rar::reader.newMhd.flags & rarArchiveSolid);
        const bool stored = h.method == rarMethodStored;
        if (unpacked && (h.unpVer < 13 || h.unpVer > 20 || (!stored && h.unpVer != 20))) versionProblem = true;
        if (!match) return true;
        target = *m;
        targetIndex = i;
        return false;
    });
    if (status != rarStatust::ok) return status;
    if (targetIndex < 0) return rarStatust::notFound;
    if (versionProblem) return rarStatust::unsupportedVersion;
    if (target.unpackedSize > capacity) return rarStatust::outputTooSmall;
    std::uint8_t* window = extractionWindow();
    if (!window) return rarStatust::badData;
    rar::setArchive(archive, rar::reader.archiveSize, window);
    std::uint32_t count = 0;
    rar::reader.argOutput = output;
    rar::reader.argSize = &count;
    rar::reader.argName = nullptr;
    rar::reader.matchIndex = targetIndex;
    rar::reader.outputRoom = target.unpackedSize;
    if (!info.solid) {   // nothing before the member matters: start the player's walk at its block
        rar::reader.startBlock = target.blockOffset;
        rar::reader.startIndex = targetIndex;
    }
    if (!output && target.unpackedSize == 0) {
        static std::uint8_t none;
        rar::reader.argOutput = &none;
    }
    const int result = rar::ExtrFile();
    if (written) *written = count;
    if (!result || count != target.unpackedSize) return rarStatust::badData;
    if (rar::crc32(0, output, count) != target.fileCrc) return rarStatust::dataCrcMismatch;
    return rarStatust::ok;
}

}  // namespace

const char* rar_statusText(rarStatust status)
{
    switch (status) {
    case rarStatust::ok: return "ok";
    case rarStatust::notArchive: return "not a RAR archive";
    case rarStatust::truncated: return "archive truncated";
    case rarStatust::badHeaderCrc: return "bad header CRC";
    case rarStatust::unsupportedVersion: return "unsupported unpack version";
    case rarStatust::dataCrcMismatch: return "data CRC mismatch";
    case rarStatust::outputTooSmall: return "output too small";
    case rarStatust::notFound: return "no such member";
    case rarStatust::badData: return "corrupt compressed data";
    }
    return "unknown status";
}

rarStatust rar_list(const std::uint8_t* archive, std::size_t size, rarArchiveInfot* info, rarMembert* members,
                    int capacity)
{
    return walk(archive, size, info, 0, [&](int index, const rarMembert* member) {
        if (members && index < capacity) members[index] = *member;
        return true;
    });
}

rarStatust rar_extract(const std::uint8_t* archive, std::size_t size, int index, std::uint8_t* output,
                       std::size_t capacity, std::size_t* written)
{
    if (index < 0) {
        if (written) *written = 0;
        return rarStatust::notFound;
    }
    return extract(archive, size, index, nullptr, output, capacity, written);
}

rarStatust rar_extractByName(const std::uint8_t* archive, std::size_t size, const char* name, std::uint8_t* output,
                             std::size_t capacity, std::size_t* written)
{
    if (!name) {
        if (written) *written = 0;
        return rarStatust::notFound;
    }
    return extract(archive, size, -1, name, output, capacity, written);
}

int rar_namesEqual(const char* a, const char* b) { return rar::stricomp(a, b) == 0; }
