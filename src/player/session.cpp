// session.cpp -- the off-screen session: the player's start-up with files from memory and a folder, and no sound.
#include "player/session.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/file.h"
#include "archive/rar.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/sys.h"
#include "player/main.h"
#include "player/system.h"
#include "render/renderer.h"
#include "video/video.h"

namespace {

struct storedFilet {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The session's own state; the engine's lives in its modules.
struct statet {
    std::vector<storedFilet> files;   // served by name, before the folder
    std::string folder;
    std::int32_t width, height;
    std::vector<std::uint8_t> bgra;   // the read-back buffer
    bool started;
};
statet state;

// --- The file table ---

// Reads folder/name (backslashes as folder separators) into destination, at most room bytes; 0 when missing or
// larger.
std::int32_t loadFromFolder(const char* name, void* destination, std::size_t room)
{
    std::string path = state.folder + "/" + name;
    for (char& c : path)
        if (c == '\\') c = '/';
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return 0;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(in);
    if (bytes.size() > room || bytes.size() > 0x7FFFFFFF) return 0;
    std::memcpy(destination, bytes.data(), bytes.size());
    return static_cast<std::int32_t>(bytes.size());
}

// The listed files first, then the folder.
std::int32_t loadInto(const char* name, void* destination, std::size_t room)
{
    for (const storedFilet& f : state.files)
        if (rar_namesEqual(f.name.c_str(), name)) {   // the archive's own name comparison
            if (f.bytes.size() > room) return 0;
            std::memcpy(destination, f.bytes.data(), f.bytes.size());
            return static_cast<std::int32_t>(f.bytes.size());
        }
    return state.folder.empty() ? 0 : loadFromFolder(name, destination, room);
}

void sessionFiles_initSystem(void*) {}
std::int32_t sessionFiles_loadFile(const char* name, void* destination) { return loadInto(name, destination, 0x7FFFFFFF); }
std::int32_t sessionFiles_loadFileToTemp(const char* name) { return loadInto(name, interfaces.mem->temparea, TEMP_SIZE); }
void sessionFiles_freeSystem() {}

constinit filet sessionFiles = {
    .initSystem = sessionFiles_initSystem,
    .loadFile = sessionFiles_loadFile,   // bytes written, 0 = no such file
    .loadFileToTemp = sessionFiles_loadFileToTemp,
    .freeSystem = sessionFiles_freeSystem,
};

}  // namespace

bool session_start(const sessionSettingst* settings, char* problem, std::size_t problemSize)
{
    state.files.clear();
    for (const sessionFilet& f : settings->files) {
        if (f.size > TEMP_SIZE) {
            sys_format(problem, problemSize, "%s: larger than the 16 MiB the player loads a file into", f.name);
            return false;
        }
        state.files.push_back({f.name, std::vector<std::uint8_t>(f.data, f.data + f.size)});
    }
    state.folder = settings->folder ? settings->folder : "";
    state.width = settings->width;
    state.height = settings->height;
    state.bgra.assign(static_cast<std::size_t>(settings->width) * static_cast<std::size_t>(settings->height) * 4, 0);

    // The player's start-up (WinMain), with the registry's sound library and file table replaced before the modules
    // start: off-screen, silent, and the loading step locked so that creating textures draws no loading frame.
    sys_setHeadless(true);
    getInterfaces();
    interfaces.ssab = nullptr;
    interfaces.file = &sessionFiles;
    systemParamst params = main_startParams();
    if (settings->withoutCrashReporter) startModules(&params);
    else startSystem(&params);
    renderer_setLoadingStep(nullptr);
    state.started = true;
    if (settings->width && interfaces.video->setMode(settings->width, settings->height, 32, 0, settings->rendererKind) < 0) {
        sys_format(problem, problemSize, "the off-screen display did not open");
        session_stop();
        return false;
    }
    return true;
}

// As the script's scene loop does; a 3D scene clears its own depth buffer.
void session_beginFrame() { interfaces.renderer->ClearBuffer(); }

void session_endFrame(std::uint8_t* rgba)
{
    const int width = state.width, height = state.height;
    interfaces.renderer->GetBuffer(0, 0, width, height, state.bgra.data());
    // The renderer reads back bottom row first, blue-green-red-alpha.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* s = &state.bgra[4 * (static_cast<std::size_t>(height - 1 - y) * width + x)];
            std::uint8_t* d = &rgba[4 * (static_cast<std::size_t>(y) * width + x)];
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
        }
    interfaces.renderer->ShowBuffer();
}

void session_stop()
{
    if (!state.started) return;
    state.started = false;
    interfaces.tmem->free();
    freeSystem();
    state.files.clear();
    state.bgra.clear();
}
