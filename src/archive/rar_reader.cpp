// rar_reader.cpp -- the archive reader: walks the block headers, finds a member by name and unpacks it.
//
// Reads go through tread/tseek/ttell over the archive in memory, each bounded by its size: a header, name or member
// data that would reach past the end ends the walk.
#include "archive/rar_local.h"

#include <cstring>

#include "core/bytes.h"

namespace rar {

// The walk and the decoder share this one object, so only one extraction can run at a time.
readert reader;

// Decodes the current member: stored members are copied, everything else goes through the RAR 2.0 decoder.
bool unpackMember()
{
    const fileHeadt& head = reader.newLhd;
    const bool stored = head.method == 0x30;
    if (head.unpVer < 13 || head.unpVer > 20) return false;
    if (!stored && head.unpVer != 20) return false;   // 1.3 and 1.5 data is not RAR 2.0 data
    // Checked only for the member asked for; members decoded on the way to it fill the window and
    // write no output.
    if (reader.found && head.unpSize > reader.outputRoom) return false;
    // Must be set before any decoding: UnpRead stops at this budget, and the decoder refills its
    // input only while some of it is left.
    reader.packedLeft = head.packSize;
    if (stored) {
        UnstoreFile();
        return true;
    }
    // Unpack lowers this by one and decodes while it is not negative: a size of 5 starts at 4, and
    // the fifth byte brings it to -1.
    unp.destUnpSize = static_cast<std::int32_t>(head.unpSize);
    Unpack(reader.window, (head.flags & 0x0010) != 0);
    return true;
}

// Keeps the pointers without copying, so archive and window must outlive the extractions. The
// window needs windowSize writable bytes. A null archive counts as empty, so the first read comes
// up short.
void setArchive(const std::uint8_t* archive, std::uint32_t size, std::uint8_t* window)
{
    reader.archive = archive;
    reader.archiveSize = archive ? size : 0;
    reader.window = window;
    reader.readPos = 0;
    reader.startBlock = 0;
    reader.outputRoom = 0xFFFFFFFF;
}

void umemcpy(void* destination, const void* source, std::int64_t count)
{
    if (count > 0) std::memmove(destination, source, static_cast<std::size_t>(count));
}

void umemset(void* buffer, int value, std::int64_t count)
{
    if (count > 0) std::memset(buffer, value, static_cast<std::size_t>(count));
}

std::uint32_t tread(void* buffer, std::uint32_t count)
{
    // Cannot wrap, because readPos never passes archiveSize. With 100 bytes and readPos 90, a
    // request for 20 returns 10.
    const std::uint32_t left = reader.archiveSize - reader.readPos;
    if (count > left) count = left;
    umemcpy(buffer, reader.archive + reader.readPos, count);
    reader.readPos += count;
    return count;
}

// Origin 0 counts from the start and 1 from the current position. A target outside the archive
// returns -1 and leaves the position alone; the exact end is allowed, and the next header read
// then fails.
std::int64_t tseek(std::int64_t offset, int origin)
{
    std::int64_t target;
    if (origin == 0) target = offset;
    else if (origin == 1) target = std::int64_t{reader.readPos} + offset;
    else return 0;
    if (target < 0 || target > std::int64_t{reader.archiveSize}) return -1;
    reader.readPos = static_cast<std::uint32_t>(target);
    return target;
}

std::uint32_t ttell() { return reader.readPos; }

// Tells only equal (0) from different (1), with no ordering. The casts keep bytes above 127 from
// reaching toupper as negative values.
int stricomp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (toupper(static_cast<std::uint8_t>(*a)) != toupper(static_cast<std::uint8_t>(*b))) return 1;
        if (!*a) return 0;
    }
}

int ReadHeader(std::uint8_t type)
{
    std::uint8_t raw[fileHeadSize];
    const std::uint32_t want = type == fileBlock ? fileHeadSize : archiveHeadSize;
    if (tread(raw, want) != want) return 0;
    bytes::readert in{bytes::view(raw, want)};
    if (type != fileBlock) {
        archiveHeadt& m = reader.newMhd;
        m.headCrc = in.u16();
        m.headType = in.u8();
        m.flags = in.u16();
        m.headSize = in.u16();
        return archiveHeadSize;
    }
    fileHeadt& h = reader.newLhd;
    h.headCrc = in.u16();
    h.headType = in.u8();
    h.flags = in.u16();
    h.headSize = in.u16();
    h.packSize = in.u32();
    h.unpSize = in.u32();
    h.hostOS = in.u8();
    h.fileCrc = in.u32();
    h.fileTime = in.u32();
    h.unpVer = in.u8();
    h.method = in.u8();
    h.nameSize = in.u16();
    h.fileAttr = in.u32();
    // Kept apart from newLhd because ReadBlock restores the previous header after a sub-block,
    // while ExtrFile still has to see that one was met.
    reader.blockType = h.headType;
    return fileHeadSize;
}

// Moves to the next file header and loads its name, passing over other blocks. Returns 0 when the
// walk must end; a sub-block gives a nonzero result with the position back at its start.
int ReadBlock(std::uint8_t type)
{
    for (;;) {
        const fileHeadt saved = reader.newLhd;
        reader.curBlockPos = ttell();
        if (!ReadHeader(type)) return 0;
        const fileHeadt& h = reader.newLhd;
        if (h.headSize < 7) return 0;
        // Summed in 64 bits so a large packSize cannot wrap. A block at 100 with a 45-byte header
        // and 1000 data bytes leads to 1145.
        reader.nextBlockPos = std::uint64_t{reader.curBlockPos} + h.headSize + ((h.flags & 0x8000) ? h.packSize : 0);
        if (reader.nextBlockPos <= reader.curBlockPos) return 0;
        if (h.headType == fileBlock) {
            // A longer name is cut to leave room for the zero, so the read position may stop short
            // of the header's end.
            const std::uint32_t length = h.nameSize < nameBufferSize - 1 ? h.nameSize : nameBufferSize - 1;
            if (tread(reader.arcFileName, length) != length) return 0;
            reader.arcFileName[length] = 0;
            return fileHeadSize + static_cast<int>(length);
        }
        if (h.headType == subBlock) {
            reader.newLhd = saved;
            tseek(reader.curBlockPos, 0);
            return fileHeadSize;
        }
        if (tseek(static_cast<std::int64_t>(reader.nextBlockPos), 0) < 0) return 0;
    }
}

std::uint32_t UnpRead(std::uint8_t* buffer, std::uint32_t count)
{
    if (count > reader.packedLeft) count = reader.packedLeft;
    const std::uint32_t got = tread(buffer, count);
    reader.packedLeft = got < count ? 0 : reader.packedLeft - count;   // the archive ended inside the member data
    return got;
}

// Copies a stored member into the destination; in a solid archive the stored members before the one asked for are
// only passed over.
void UnstoreFile()
{
    if (!reader.found) return;
    const std::uint32_t size = reader.newLhd.unpSize;
    *reader.argSize = UnpRead(reader.argOutput, size);
}

int ExtrFile()
{
    reader.found = false;
    reader.memberIndex = 0;
    std::uint8_t marker[markerSize];
    if (tread(marker, markerSize) != markerSize) return 0;
    if (!ReadHeader(0x73)) return 0;
    // The archive header may be longer than the part just read; this skips the rest.
    if (tseek(std::int64_t{reader.newMhd.headSize} - archiveHeadSize, 1) < 0) return 0;
    if (reader.startBlock) {   // a caller that knows where the member is skips the walk up to it
        if (tseek(reader.startBlock, 0) < 0) return 0;
        reader.memberIndex = reader.startIndex;
    }
    if (!ReadBlock(fileBlock)) return 0;
    for (;; ++reader.memberIndex) {
        if (reader.blockType == subBlock) return 0;
        // By name the first match wins; an index can also reach a later member of the same name.
        reader.found = reader.matchIndex < 0 ? stricomp(reader.argName, reader.arcFileName) == 0
                                             : reader.memberIndex == reader.matchIndex;
        if (reader.found) {
            *reader.argSize = 0;
            if (!reader.argOutput) return 0;
        }
        // In a solid archive later members refer back to earlier output, so those before the match
        // are decoded too.
        if ((reader.newMhd.flags & 0x0008) || reader.found) {
            // Data starts at headSize from the block's start, wherever reading the name stopped.
            if (tseek(reader.curBlockPos + std::int64_t{reader.newLhd.headSize}, 0) < 0) return 0;
            if (!unpackMember()) return 0;
        }
        if (reader.found) return 1;
        if (tseek(static_cast<std::int64_t>(reader.nextBlockPos), 0) < 0) return 0;
        if (!ReadBlock(fileBlock)) return 0;
    }
}

// Needs setArchive first. Clears any index or start block so the search goes by name from the
// beginning. The size receives the bytes written, which can be fewer than the header states if the
// packed data ends early.
int UnpackFile(std::uint8_t* output, std::uint32_t* size, const char* name, const char*)
{
    reader.argOutput = output;
    reader.argSize = size;
    reader.argName = name;
    reader.matchIndex = -1;
    reader.startBlock = 0;
    reader.readPos = 0;
    return ExtrFile();
}

}  // namespace rar
