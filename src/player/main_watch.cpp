// main_watch.cpp -- live reload for authors (--watch): changed files of the data folder are checked and the movies
// that use them loaded again, while the music plays on.
#include "player/main_local.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "archive/file.h"
#include "archive/rar.h"
#include "clip/dv_format.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "movie/flick.h"
#include "platform/sys.h"
#include "platform/sys_watch.h"
#include "scene/k3d_format.h"

namespace {

script::statet& state = script::state;

constexpr double lookInterval = 0.25;   // seconds of real time between looks at the folder

bool checkClip(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize)
{
    const char* why = dv::checkDV(file);
    if (why) sys_format(problem, problemSize, "%s", why);
    return !why;
}

// The kinds of file a show is made of, by name ending: how to check one before it replaces what plays, and whether
// a change reloads only the movie of that name (movies) or every movie (what movies use by name: scenes, clips, and
// the pictures scenes use as textures).
struct kindt {
    const char* ending;   // the name's end, in any case
    bool (*check)(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize);
    bool movie;
};
constexpr kindt kinds[] = {
    {".dzn", flick::checkDZN, true},
    {".k3d", k3dfile::check, false},
    {".dv", checkClip, false},
    {".jpg", image::checkJPEG, false},
    {".jpeg", image::checkJPEG, false},
    {".tga", image::checkTGA, false},
};
constexpr const kindt& movieKind = kinds[0];
constexpr const kindt& sceneKind = kinds[1];

std::string fold(const std::string& name)
{
    std::string key;
    for (char c : name) key += static_cast<char>(rar_foldName(static_cast<std::uint8_t>(c == '/' ? '\\' : c)));
    return key;
}

bool endsWith(const std::string& text, const char* ending)
{
    const std::string tail = ending;
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Loads a file into the scratch area and runs its kind's check. Prints the reason when it fails.
bool passes(const std::string& name, const kindt& kind)
{
    const std::int32_t size = state.registry->file->loadFileToTemp(name.c_str());
    char problem[300] = "the file cannot be read, or is larger than 16 MiB";
    if (size > 0 && kind.check({static_cast<const std::uint8_t*>(state.registry->mem->temparea.ptr), static_cast<std::size_t>(size)},
                               problem, sizeof problem))
        return true;
    std::fprintf(stderr, "kalindor: %s: %s; the old version keeps playing\n", name.c_str(), problem);
    return false;
}

// Loads and prepares the movie again; its scratch memory is given back afterwards. The old movie's memory stays in
// the static heap, which an authoring session has room for.
void reload(const script::movieFilet& file)
{
    if (!passes(file.name, movieKind)) return;
    state.registry->tmem->setFreePoint();
    designt* movie = state.registry->flick->loadDZN(file.name);
    state.registry->flick->prepareDZN(movie);
    state.registry->tmem->freeMemFromPoint();
    state.*file.movie = movie;
    std::fprintf(stderr, "kalindor: reloaded %s\n", file.name);
}

// Movies about to read their scenes again must not meet a scene file that fails its check, which would end the
// show: every scene file in use is checked first, and none is read again unless all pass. The scenes read before
// stay in the static heap with the movies that drew them.
bool forgetScenes()
{
    for (std::int32_t i = 0; const char* name = flick::sceneFile(i); ++i)
        if (!passes(name, sceneKind)) return false;
    flick::forgetScenes();
    return true;
}

}  // namespace

void script::watchStep()
{
    const double now = sys_getRealTime();
    if (now < state.nextLook) return;
    state.nextLook = now + lookInterval;
    bool reloadAll = false;
    std::vector<const movieFilet*> movies;
    for (const std::string& changed : sys_changedFiles(state.watch)) {
        const std::string key = fold(changed);
        for (const kindt& kind : kinds) {
            if (!endsWith(key, fold(kind.ending).c_str())) continue;
            if (!kind.movie) {
                if (passes(changed, kind)) reloadAll = true;
                continue;
            }
            for (const movieFilet& file : movieFiles)
                if (key == fold(file.name)) movies.push_back(&file);
        }
    }
    if (reloadAll && !forgetScenes()) reloadAll = false;
    for (const movieFilet& file : movieFiles)
        if (reloadAll || std::find(movies.begin(), movies.end(), &file) != movies.end()) reload(file);
}
