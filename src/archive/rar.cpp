// rar.cpp -- the toolchain's view of the reader: member lists, checked extraction, name comparison.
//
// The walk is the player's (ReadHeader/ReadBlock rules: unknown blocks skipped, a sub-block ends it), with the header
// CRCs checked and every way it can stop told apart. Extraction then runs the player's own ExtrFile over the archive.
#include "archive/rar.h"

#include <algorithm>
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

// An old-style sub-block's CRC covers its header, or its header and its data: RAR 2.x writes a member's Unix owner
// block (sub-type 0x0101) with the owner's and group's names as data inside the CRC.
bool subBlockCrcMatches(bytes::view head, std::uint32_t start, std::uint16_t headSize)
{
    const std::uint16_t stored = bytes::u16(head, rar::headCrcAt);
    if (headerCrcMatches(start, headSize, stored)) return true;
    if (!(bytes::u16(head, rar::headFlagsAt) & rarLongBlock)) return false;
    const std::uint64_t withData = std::uint64_t{headSize} + bytes::u32(head, rar::packSizeAt);
    return bytes::inside(head, 0, withData) && headerCrcMatches(start, static_cast<std::uint32_t>(withData), stored);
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
// Every block's header CRC is checked on the way, except that file blocks before member number checkFrom are only
// passed over (no header CRC, member null).
template <class Visit>
rarStatust walk(const std::uint8_t* archive, std::size_t size, rarArchiveInfot* info, int checkFrom, Visit visit)
{
    rarArchiveInfot unused{};
    rarArchiveInfot& out = info ? *info : unused;
    out = {};
    if (!archive || size < rar::markerSize || std::memcmp(archive, markerBytes, rar::markerSize) != 0)
        return rarStatust::notArchive;
    rar::setArchive(archive, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size), nullptr);
    const std::uint32_t archiveSize = rar::reader.archiveSize;
    const bytes::view all(archive, archiveSize);
    out.stopOffset = rar::markerSize;
    rar::tseek(rar::markerSize, 0);
    if (!rar::ReadHeader(0x73)) return rarStatust::truncated;
    const rar::archiveHeadt& mhd = rar::reader.newMhd;
    if (mhd.headSize < rar::archiveHeadSize || rar::markerSize + std::uint32_t{mhd.headSize} > archiveSize)
        return rarStatust::truncated;
    const bool archiveComment = (mhd.flags & rarArchiveComment) != 0;
    if (!headerCrcMatches(rar::markerSize, archiveComment ? rar::archiveHeadSize : mhd.headSize, mhd.headCrc))
        return rarStatust::badHeaderCrc;
    out.flags = mhd.flags;
    out.solid = (mhd.flags & rarArchiveSolid) != 0;
    if (archiveComment && mhd.headSize > rar::archiveHeadSize) {
        out.commentOffset = rar::markerSize + rar::archiveHeadSize;
        out.commentSize = mhd.headSize - rar::archiveHeadSize;
    }
    rar::tseek(rar::markerSize + std::int64_t{mhd.headSize}, 0);
    for (int index = 0;;) {
        const std::uint32_t start = rar::ttell();
        const std::uint32_t left = archiveSize - start;
        out.stopOffset = start;
        if (left == 0) return rarStatust::ok;
        const bytes::view head = all.subspan(start);
        const std::uint8_t type = bytes::u8(head, rar::headTypeAt);
        const std::uint16_t headSize = bytes::u16(head, rar::headSizeAt);
        if (left < rar::commonHeadSize || headSize < rar::commonHeadSize) return rarStatust::truncated;  // as the player
        const bool fileBlock = type == rar::fileBlock;
        // The player reads 32 bytes at every block: one shorter at the very end closes its walk (an end-of-archive
        // block), unless it is a file block cut off.
        const bool closing = left < rar::fileHeadSize;
        if (headSize > left || (closing && fileBlock)) return rarStatust::truncated;
        std::uint32_t checked = headSize;   // the bytes the header CRC covers
        const std::uint32_t nameEnd = rar::nameAt + std::uint32_t{bytes::u16(head, rar::nameSizeAt)};
        if (fileBlock && (bytes::u16(head, rar::headFlagsAt) & rarFileComment)) {
            if (nameEnd > headSize) return rarStatust::badHeaderCrc;
            checked = nameEnd;
        }
        const bool passedOver = fileBlock && index < checkFrom;
        const bool crcMatches = type == rar::subBlock ? subBlockCrcMatches(head, start, headSize)
                                                      : passedOver || headerCrcMatches(start, checked, bytes::u16(head, rar::headCrcAt));
        if (!crcMatches) return rarStatust::badHeaderCrc;
        if (closing) return rarStatust::ok;
        rar::reader.curBlockPos = start;
        if (index < checkFrom) {
            // Passing over: only the fields the walk and the version check need.
            rar::fileHeadt& f = rar::reader.newLhd;
            f.headType = type;
            f.flags = bytes::u16(head, rar::headFlagsAt);
            f.headSize = headSize;
            f.packSize = bytes::u32(head, rar::packSizeAt);
            f.unpVer = bytes::u8(head, rar::unpVerAt);
            f.method = bytes::u8(head, rar::methodAt);
        } else {
            rar::ReadHeader(rar::fileBlock);
        }
        const rar::fileHeadt& h = rar::reader.newLhd;
        const std::uint64_t next = std::uint64_t{start} + h.headSize + ((h.flags & rarLongBlock) ? h.packSize : 0);
        rar::reader.nextBlockPos = next;
        if (h.headType == rar::subBlock) return rarStatust::ok;
        if (next > archiveSize) return rarStatust::truncated;
        if (fileBlock && index < checkFrom) {
            out.memberCount = index + 1;
            if (!visit(index, nullptr)) return rarStatust::ok;
            ++index;
        } else if (fileBlock) {
            if (h.headSize < nameEnd) return rarStatust::badHeaderCrc;
            const std::uint32_t length = h.nameSize < rarNameMax ? h.nameSize : rarNameMax;
            rar::tread(rar::reader.arcFileName, length);
            rar::reader.arcFileName[length] = 0;
            rarMembert member{};
            fillMember(member);
            if ((h.flags & rarFileComment) && h.headSize > nameEnd) {
                member.commentOffset = start + nameEnd;
                member.commentSize = h.headSize - nameEnd;
            }
            out.memberCount = index + 1;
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
    if (target.flags & rarFileEncrypted) return rarStatust::encrypted;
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
    case rarStatust::encrypted: return "encrypted (no password support)";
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

rarStatust rar_extractAll(const std::uint8_t* archive, std::size_t size, rarArchiveInfot* info,
                          const rarVisitort* visitor)
{
    std::uint8_t* window = extractionWindow();
    bool solid = false;
    rarStatust broken = rarStatust::ok;   // in a solid archive: why the members from here on cannot be decoded
    return walk(archive, size, info, 0, [&](int index, const rarMembert* member) {
        solid = (rar::reader.newMhd.flags & rarArchiveSolid) != 0;
        std::uint8_t* output = visitor->output(visitor->context, index, member);
        const bool wanted = output != nullptr;
        if (!wanted && !solid) return true;
        const auto report = [&](rarStatust status, std::size_t written) {
            if (wanted) visitor->unpacked(visitor->context, index, member, status, written);
        };
        const rar::fileHeadt& h = rar::reader.newLhd;
        const bool stored = h.method == rarMethodStored;
        if (broken == rarStatust::ok && (h.unpVer < 13 || h.unpVer > 20 || (!stored && h.unpVer != 20))) {
            report(rarStatust::unsupportedVersion, 0);
            if (solid) broken = rarStatust::unsupportedVersion;
            return true;
        }
        if (broken != rarStatust::ok || !window) {
            report(window ? broken : rarStatust::badData, 0);
            return true;
        }
        // An encrypted member is decoded as it stands (as the player does) to keep a solid stream going, but not
        // written anywhere.
        const bool encrypted = (member->flags & rarFileEncrypted) != 0;
        std::uint32_t count = 0;
        rar::reader.window = window;
        rar::reader.found = wanted && !encrypted;
        rar::reader.argOutput = output;
        rar::reader.argSize = &count;
        rar::reader.outputRoom = member->unpackedSize;
        rar::tseek(member->dataOffset, 0);
        rar::unpackMember();
        if (encrypted) report(rarStatust::encrypted, 0);
        else if (count != member->unpackedSize) report(rarStatust::badData, count);
        else if (rar::crc32(0, output, count) != member->fileCrc) report(rarStatust::dataCrcMismatch, count);
        else report(rarStatust::ok, count);
        return true;
    });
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

rarStatust rar_comment(const std::uint8_t* archive, std::size_t size, std::uint32_t offset, std::uint32_t blockSize,
                       char* text, std::size_t capacity, std::size_t* length)
{
    *length = 0;
    if (!archive || !bytes::inside(bytes::view(archive, size), offset, blockSize)) return rarStatust::truncated;
    const bytes::view block(archive + offset, blockSize);
    constexpr std::uint32_t fixed = 13;   // CRC, type, flags, size, unpacked size, version, method, text CRC
    const std::uint16_t declared = bytes::u16(block, rar::headSizeAt);
    if (blockSize < fixed || declared < fixed) return rarStatust::truncated;
    const std::uint16_t unpSize = bytes::u16(block, 7);
    const std::uint8_t version = bytes::u8(block, 9);
    const std::uint8_t method = bytes::u8(block, 10);
    const std::uint16_t textCrc = bytes::u16(block, 11);
    const bytes::view packed = block.subspan(fixed, std::min<std::uint32_t>(declared, blockSize) - fixed);
    if (unpSize > capacity) return rarStatust::outputTooSmall;
    std::size_t count = 0;
    if (method == rarMethodStored) {
        if (packed.size() < unpSize) return rarStatust::badData;
        std::memcpy(text, packed.data(), unpSize);
        count = unpSize;
    } else {
        if (version != 20 || method < 0x31 || method > 0x35) return rarStatust::unsupportedVersion;
        std::uint8_t* window = extractionWindow();
        if (!window) return rarStatust::badData;
        rar::setArchive(archive, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size), window);
        rar::tseek(offset + fixed, 0);
        std::uint32_t written = 0;
        rar::reader.found = true;
        rar::reader.argOutput = reinterpret_cast<std::uint8_t*>(text);
        rar::reader.argSize = &written;
        rar::reader.outputRoom = unpSize;
        rar::reader.newLhd.unpSize = unpSize;
        rar::reader.packedLeft = static_cast<std::uint32_t>(packed.size());
        rar::unp.destUnpSize = unpSize;
        rar::Unpack(window, false);
        if (written != unpSize) return rarStatust::badData;
        count = written;
    }
    if ((rar::crc32(0, text, count) & 0xFFFF) != textCrc) return rarStatust::dataCrcMismatch;
    *length = count;
    return rarStatust::ok;
}

int rar_namesEqual(const char* a, const char* b) { return rar::stricomp(a, b) == 0; }

std::uint8_t rar_foldName(std::uint8_t c) { return rar::toupper(c); }
