// flick_objects.cpp -- video, scene and effect objects: instance names, the clips and scenes bound to shapes, and
// the registry that loads each scene file once.
#define CHECK_SOURCE "flick"
#include "movie/flick_local.h"

#include <cstring>

#include "clip/dv.h"
#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "memory/memsys.h"
#include "platform/sys.h"
#include "scene/k3d.h"

namespace flick {

sceneRegistryt scenes;

namespace {

// Reads one text field from p up to stop (or the name's end) into out and steps over stop. A field that does not
// fit, or a stop that is missing, ends the parse: the name binds nothing.
nameProblem textField(const char*& p, char stop, char* out)
{
    std::size_t n = 0;
    while (*p && *p != stop) {
        if (n + 1 >= maxNameField) return nameProblem::tooLong;
        out[n++] = *p++;
    }
    out[n] = 0;
    if (*p != stop) return nameProblem::missingSeparator;
    ++p;
    return nameProblem::none;
}

// Digits up to stop or the name's end, each character counting its code minus that of '0', as the authoring tool
// never writes anything but digits there.
double digits(const char*& p, char stop)
{
    double value = 0.0;
    while (*p && *p != stop) value = value * 10.0 + (*p++ - '0');
    return value;
}

// A number followed by a comma.
nameProblem numberField(const char*& p, double* value)
{
    *value = digits(p, ',');
    if (*p != ',') return nameProblem::missingSeparator;
    ++p;
    return nameProblem::none;
}

// The last field ends at the closing parenthesis or, where that is missing, at the end of the name.
double lastNumber(const char*& p) { return digits(p, ')'); }

const char* describe(nameProblem problem)
{
    return problem == nameProblem::tooLong ? "a file or camera name is longer than 79 characters" : "a comma is missing";
}

void report(const char* name, nameProblem problem)
{
    error_fail("flick error: object %s: %s, nothing is bound\n", name, describe(problem));
}

void logLine(const char* a, const char* b)
{
    char line[300];
    sys_format(line, sizeof line, "%s%s\n", a, b);
    interfaces.log->addLine(line);
}

}  // namespace

nameProblem parseVideoString(const char* name, char* file, float* speed)
{
    const char* p = std::strchr(name, '(');
    if (!p) return nameProblem::missingSeparator;
    ++p;
    const nameProblem problem = textField(p, ',', file);
    *speed = problem == nameProblem::none ? static_cast<float>(lastNumber(p) * 0.0078125) : 0.0f;
    return problem;
}

nameProblem parseSceneString(const char* name, char* file, char* camera, float* offset, float* speed)
{
    const char* p = std::strchr(name, '(');
    if (!p) return nameProblem::missingSeparator;
    ++p;
    double frames = 0.0, speedDigits = 0.0;
    nameProblem problem = textField(p, ',', file);
    if (problem == nameProblem::none) problem = textField(p, ',', camera);
    if (problem == nameProblem::none) problem = numberField(p, &frames);
    if (problem == nameProblem::none) speedDigits = lastNumber(p);
    *offset = static_cast<float>(frames);
    *speed = static_cast<float>(speedDigits * 0.0078125);
    return problem;
}

std::int32_t isSceneExist(const char* file)
{
    for (std::int32_t i = 0; i < scenes.numScenes; ++i)
        if (std::strcmp(static_cast<const char*>(scenes.sceneNames[i].ptr), file) == 0) return i;
    return -1;
}

const char* sceneFile(std::int32_t index)
{
    return index >= 0 && index < scenes.numScenes ? static_cast<const char*>(scenes.sceneNames[index].ptr) : nullptr;
}

// Only the count goes back: the names and the scenes stay in memory, where the movies loaded before still point,
// for as long as their owner keeps them.
void forgetScenes(std::int32_t from)
{
    if (from >= 0 && from < scenes.numScenes) scenes.numScenes = from;
}

// clang-format off
std::int32_t addScene(const char* file, const scenet* loaded)
{
    auto& sceneNames = scenes.sceneNames;
    std::int32_t& numScenes = scenes.numScenes;
    std::uint32_t i = static_cast<std::uint32_t>(std::strlen(file) + 1);
    if (!CHECK(nonZero, error_fail, (int)(sceneNames[numScenes] = interfaces.mem->malloc(i)))) return -1;
    // clang-format on
    std::memcpy(sceneNames[numScenes].ptr, file, i);
    scenes.table[numScenes] = *loaded;
    if (++numScenes == maxScenes) error_fatal("max scenes number reached!!\n");
    return numScenes - 1;
}

// clang-format off
scenet* placeScene(std::int32_t index, const char* camera, float offset, float speed)
{
    handlet<void> scene;
    std::uint32_t i = static_cast<std::uint32_t>(std::strlen(camera) + 1);
    if (!CHECK(nonZero, error_fail, (int)(scene = interfaces.mem->malloc(sizeof(scenet))))) return nullptr;
    // clang-format on
    auto* placed = static_cast<scenet*>(scene.ptr);
    *placed = scenes.table[index];   // shares the loaded data
    handlet<void> name;
    // clang-format off
    if (!CHECK(nonZero, error_fail, (int)(name = interfaces.mem->malloc(i)))) return nullptr;
    // clang-format on
    placed->camera = static_cast<char*>(name.ptr);
    std::memcpy(placed->camera, camera, i);
    placed->frameOffset = offset;
    placed->startTime = -1.0f;
    placed->speed = speed;
    return placed;
}

}  // namespace flick

std::int32_t flick_getTypeFromName(const char* name)
{
    if (!name) return 0;
    if (std::strncmp(name, "video(", 6) == 0) return 1;
    if (std::strncmp(name, "scene(", 6) == 0) return 2;
    if (std::strncmp(name, "effect(", 7) == 0) return 3;
    return 0;
}

clipt* flick_loadVideo(const char* name)
{
    char file[flick::maxNameField];
    float speed = 0.0f;
    if (const flick::nameProblem problem = flick::parseVideoString(name, file, &speed); problem != flick::nameProblem::none) {
        flick::report(name, problem);
        return nullptr;
    }
    flick::logLine("flick loading video: ", file);
    clipt* clip = interfaces.dv->loadDV(file);
    if (!clip) return nullptr;   // reported by the clip module; the object stays unbound
    interfaces.dv->decBegin(clip, &clip->image);
    clip->speed = speed;
    return clip;
}

// Each distinct file is loaded and set up once; every placement gets its own record sharing that scene's data,
// with its own camera, frame offset and speed, its clock not yet started.
scenet* flick_loadScene(const char* name)
{
    char file[flick::maxNameField], camera[flick::maxNameField];
    float offset = 0.0f, speed = 0.0f;
    if (const flick::nameProblem problem = flick::parseSceneString(name, file, camera, &offset, &speed);
        problem != flick::nameProblem::none) {
        flick::report(name, problem);
        return nullptr;
    }
    std::int32_t i = flick::isSceneExist(file);
    if (i == -1) {
        interfaces.log->addLine("flick loading scene: ");
        scenet* loaded = k3d_loadK3d(file);   // direct calls: the scene engine has no table
        if (!loaded) return nullptr;
        k3d_initScene(loaded);
        i = flick::addScene(file, loaded);
        if (i == -1) return nullptr;
    } else {
        interfaces.log->addLine("flick scene: ");
    }
    flick::logLine(file, "");
    return flick::placeScene(i, camera, offset, speed);
}

namespace flick {

void bindObject(designt* design, const placeSpritet* spr)
{
    const std::int32_t k = flick_getTypeFromName(spr->name);
    // Effects never bind.
    if ((k != 1 && k != 2) || !spr->sMovie || spr->sMovie->numFrames < 1) return;
    commandt* first = spr->sMovie->frames[0].first;
    if (!first) return;
    if (first->type != commandPlaceShape) error_fatal("fuck up!");
    placeObjectt* placement = first->data.shape;
    objectt* object = flick_getObjectByID(design, placement->id).object;
    placement->object = object;
    if (!object) return;
    void* bound = k == 1 ? static_cast<void*>(flick_loadVideo(spr->name)) : static_cast<void*>(flick_loadScene(spr->name));
    // Each binding replaces the one before. One that fails leaves the shape unbound whole, even when an earlier
    // placement had bound it: an ordinary shape, whose own bitmap the preparation then finds by id.
    if (!bound) {
        object->kind = kindBitmapShape;
        object->bitmap = nullptr;
        return;
    }
    object->kind = k == 1 ? kindVideoSurface : kindSceneViewport;
    object->bitmap = bound;
}

}  // namespace flick
