// main_watch.cpp -- live reload for authors (--watch): changed files of the data folder are checked and the movies
// that use them loaded again, while the music plays on, each load into memory of its own that a later load gives
// back.
#include "player/main_local.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "archive/file.h"
#include "archive/rar.h"
#include "clip/dv.h"
#include "clip/dv_format.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "movie/flick.h"
#include "platform/sys.h"
#include "platform/sys_watch.h"
#include "render/renderer.h"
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

// --- What the show reads ---
// While watching, the show's loads read their files through a copy of the folder's table that notes every name,
// so that a whole load can be held back while a picture or clip the show uses fails its check. The watch's own
// checks read through the folder's table itself.
struct refusedt {
    std::string name;     // as the folder has it
    const kindt* kind;
};
struct readingt {
    filet* folder;
    filet noting;
    std::set<std::string> read;                   // folded names the show's loads read since the last whole load
    std::map<std::string, refusedt> refused;      // pictures and clips that failed their check and have not passed
                                                  // one since, by folded name
};
readingt reading;

std::int32_t noteLoadFile(const char* name, void* destination)
{
    reading.read.insert(fold(name));
    return reading.folder->loadFile(name, destination);
}

std::int32_t noteLoadFileToTemp(const char* name)
{
    reading.read.insert(fold(name));
    return reading.folder->loadFileToTemp(name);
}

// Loads a file into the scratch area and runs its kind's check. Prints the reason when it fails.
bool passes(const std::string& name, const kindt& kind)
{
    const std::int32_t size = reading.folder->loadFileToTemp(name.c_str());
    char problem[300] = "the file cannot be read, or is larger than 16 MiB";
    if (size > 0 && kind.check({static_cast<const std::uint8_t*>(state.registry->mem->temparea.ptr), static_cast<std::size_t>(size)},
                               problem, sizeof problem))
        return true;
    std::fprintf(stderr, "kalindor: %s: %s; the old version keeps playing\n", name.c_str(), problem);
    return false;
}

// --- Memory of its own for each reload ---
// A movie loaded again by itself goes into one of the static heap's two regions of its own, the one its playing
// version does not occupy, which is given back once the new one has taken over. The whole show loaded again (every
// movie, with the scenes, clips and pictures they read) goes into one region that every other reload region is
// given back with. Giving a region back deletes the textures made and closes the clips opened while loading into
// it, then releases its memory: an authoring session reloads for as long as it runs. What the show loaded at start
// stays where it is.
constexpr int movieCount = static_cast<int>(std::size(script::movieFiles));
constexpr int wholeShowRegion = 2 * movieCount + 1;
static_assert(wholeShowRegion <= memRegions);

struct regiont {
    std::vector<std::uint32_t> textures;   // the handles of those made while loading into the region
    std::vector<clipt*> clips;             // opened while loading into it
};
struct reloadStatet {
    regiont regions[wholeShowRegion + 1];   // by region number; 0, the heap itself, stays empty
    int movieRegion[movieCount];            // where each movie's playing version lies; 0: where the show loaded it
    int loading;                            // the region a load runs into
    renderert* renderer;                    // the tables a load runs behind, which it reaches through copies
    dvt* dv;
    renderert noting;
    dvt notingClips;
};
reloadStatet reloads;

void noteTexture(imaget* image, std::int32_t mipmap)
{
    reloads.renderer->AddTexture(image, mipmap);
    reloads.regions[reloads.loading].textures.push_back(image->texture);
}

clipt* noteClip(const char* name)
{
    clipt* clip = reloads.dv->loadDV(name);
    if (clip) reloads.regions[reloads.loading].clips.push_back(clip);
    return clip;
}

// Textures go by the handles they were made with: a record may hold another one by now (a scene picture given its
// alpha is uploaded once more, and one whose alpha a clip supplies at every draw).
void giveBack(int region)
{
    regiont& r = reloads.regions[region];
    for (std::uint32_t handle : r.textures) {
        imaget made{};
        made.texture = handle;
        state.registry->renderer->DeleteTexture(&made);
    }
    for (clipt* clip : r.clips) state.registry->dv->decEnd(clip);
    r = {};
    mem_releaseRegion(region);
}

// Loads and prepares the movie in the file into region.
designt* loadInto(int region, const char* file)
{
    reloads.loading = region;
    reloads.renderer = state.registry->renderer;
    reloads.dv = state.registry->dv;
    reloads.noting = *reloads.renderer;
    reloads.noting.AddTexture = noteTexture;
    reloads.notingClips = *reloads.dv;
    reloads.notingClips.loadDV = noteClip;
    state.registry->renderer = &reloads.noting;
    state.registry->dv = &reloads.notingClips;
    mem_useRegion(region);
    state.registry->tmem->setFreePoint();
    designt* movie = state.registry->flick->loadDZN(file);
    state.registry->flick->prepareDZN(movie);
    state.registry->tmem->freeMemFromPoint();
    mem_useRegion(0);
    state.registry->renderer = reloads.renderer;
    state.registry->dv = reloads.dv;
    return movie;
}

std::int32_t sceneCount()
{
    std::int32_t count = 0;
    while (flick::sceneFile(count)) ++count;
    return count;
}

// Every scene file in use and every movie must pass its check before the whole show loads again: the memory it
// plays from is given back first, which leaves no old version to fall back on. So must every picture and clip the
// show reads that was refused since it last passed: the load would read it again.
bool wholeShowPasses()
{
    bool all = true;
    for (std::int32_t i = 0; const char* name = flick::sceneFile(i); ++i) all = passes(name, sceneKind) && all;
    for (const script::movieFilet& file : script::movieFiles) all = passes(file.name, movieKind) && all;
    for (auto it = reading.refused.begin(); it != reading.refused.end();) {
        if (!reading.read.contains(it->first)) ++it;
        else if (passes(it->second.name, *it->second.kind)) it = reading.refused.erase(it);
        else all = false, ++it;
    }
    return all;
}

void reloadWholeShow()
{
    for (int region = 1; region <= wholeShowRegion; ++region) giveBack(region);
    reading.read.clear();
    renderer_releaseObjects();   // every scene is set up again
    flick::forgetScenes(0);
    for (int i = 0; i < movieCount; ++i) {
        const script::movieFilet& file = script::movieFiles[i];
        state.*file.movie = loadInto(wholeShowRegion, file.name);
        reloads.movieRegion[i] = wholeShowRegion;
        std::fprintf(stderr, "kalindor: reloaded %s\n", file.name);
    }
}

// A changed movie loaded again by itself, beside its playing version, which is given back once the new one takes
// over. A movie that names a scene file no movie read before has put that scene into its own region, where other
// movies would come to share it: the whole show is loaded again instead, or, while a file of it fails its check,
// the new movie is given back and the old one plays on.
void reloadMovie(int index)
{
    const script::movieFilet& file = script::movieFiles[index];
    if (!passes(file.name, movieKind)) return;
    const int playing = reloads.movieRegion[index];
    const int region = playing == 2 * index + 1 ? 2 * index + 2 : 2 * index + 1;
    const std::int32_t known = sceneCount();
    giveBack(region);
    designt* movie = loadInto(region, file.name);
    if (sceneCount() != known) {
        flick::forgetScenes(known);
        giveBack(region);
        if (wholeShowPasses()) reloadWholeShow();
        return;
    }
    state.*file.movie = movie;
    reloads.movieRegion[index] = region;
    if (playing != 0 && playing != wholeShowRegion) giveBack(playing);
    std::fprintf(stderr, "kalindor: reloaded %s\n", file.name);
}

}  // namespace

void script::startWatching(const char* folder)
{
    reloads = {};
    reading = {};
    reading.folder = state.registry->file;
    reading.noting = *reading.folder;
    reading.noting.loadFile = noteLoadFile;
    reading.noting.loadFileToTemp = noteLoadFileToTemp;
    state.registry->file = &reading.noting;
    state.watch = sys_watchFolder(folder);
    state.nextLook = sys_getRealTime();
}

void script::stopWatching()
{
    for (int region = 1; region <= wholeShowRegion; ++region) giveBack(region);
    if (reading.folder) state.registry->file = reading.folder;
    reading = {};
    sys_unwatchFolder(state.watch);
    state.watch = nullptr;
}

void script::watchStep()
{
    const double now = sys_getRealTime();
    if (now < state.nextLook) return;
    state.nextLook = now + lookInterval;
    bool wholeShow = false;
    std::vector<int> movies;
    for (const std::string& changed : sys_changedFiles(state.watch)) {
        const std::string key = fold(changed);
        for (const kindt& kind : kinds) {
            if (!endsWith(key, fold(kind.ending).c_str())) continue;
            if (!kind.movie) {
                if (passes(changed, kind)) {
                    wholeShow = true;
                    reading.refused.erase(key);
                } else if (&kind != &sceneKind) {   // the scenes in use are checked again before every whole load
                    reading.refused[key] = {changed, &kind};
                }
                continue;
            }
            for (int i = 0; i < movieCount; ++i)
                if (key == fold(script::movieFiles[i].name)) movies.push_back(i);
        }
    }
    if (wholeShow && wholeShowPasses()) {
        reloadWholeShow();
        return;
    }
    for (int i = 0; i < movieCount; ++i)
        if (std::find(movies.begin(), movies.end(), i) != movies.end()) reloadMovie(i);
}
