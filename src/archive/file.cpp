// file.cpp -- the file interface: every module loads its media by name from the archive appended to the executable.
#include "archive/file.h"

#include <cstdio>
#include <cstring>

#include "archive/file_local.h"
#include "archive/rar_local.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "memory/memsys.h"

namespace file {
statet state;
}

namespace {

void file_initSystem(void*) { InitArchive(); }

// The caller's buffer holds the member's unpacked size, so nothing but that size limits it.
std::int32_t file_loadFile(const char* name, void* destination) { return file::loadInto(name, destination, 0xFFFFFFFF); }

// Members larger than the scratch area are refused.
std::int32_t file_loadFileToTemp(const char* name)
{
    return file::loadInto(name, interfaces.mem ? interfaces.mem->temparea.ptr : nullptr, TEMP_SIZE);
}

// The archive and the window stay until the process ends.
void file_freeSystem() {}

}  // namespace

char* GetFileName(const char* name)
{
    constexpr std::size_t prefixLength = sizeof file::namePrefix - 1;
    const std::size_t length = std::strlen(name);
    if (length > file::fileNameSize - prefixLength - 1) return nullptr;
    std::memcpy(file::state.fileName, file::namePrefix, prefixLength);
    std::memcpy(file::state.fileName + prefixLength, name, length + 1);
    return file::state.fileName;
}

std::int32_t file::loadInto(const char* name, void* destination, std::uint32_t room)
{
    const char* memberName = name ? GetFileName(name) : nullptr;
    if (!memberName) {
        if (name) std::fprintf(stderr, "archive: no member %s%s (names have at most %d characters)\n", namePrefix, name,
                               fileNameSize - static_cast<int>(sizeof namePrefix));
        return 0;
    }
    rar::setArchive(state.archiveData, state.archiveSize, state.unpackWindow);
    rar::reader.outputRoom = room;
    std::uint32_t size = 0;
    rar::UnpackFile(static_cast<std::uint8_t*>(destination), &size, memberName, nullptr);
    // Every caller reports a failed load with its own check message, which does not say which file it wanted.
    if (!rar::reader.found) std::fprintf(stderr, "archive: no member %s\n", memberName);
    if (interfaces.log) {
        interfaces.log->addLine("unpack file: ");
        interfaces.log->addLine(memberName);
        interfaces.log->addLine("\n");
    }
    return static_cast<std::int32_t>(size);
}

namespace {
constinit filet table = {
    .initSystem = file_initSystem,
    .loadFile = file_loadFile,   // bytes written, 0 = no such member
    .loadFileToTemp = file_loadFileToTemp,
    .freeSystem = file_freeSystem,
};
[[gnu::used]] const char banner[] = "file system library v0.2";   // kept in the binary, shown nowhere
}  // namespace

filet* file_getInterface() { return &table; }
