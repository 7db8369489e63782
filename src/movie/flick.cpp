// flick.cpp -- the movie player's state, the preparation of a loaded design, identifier lookups, and its table.
#include "movie/flick_local.h"

#include <cstring>

#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "image/image.h"
#include "memory/memsys.h"

namespace flick {
statet state;
}

namespace {

// A fresh zeroed layer array: MAX_LAYERS empty depths.
void clearLayers(layert* layers)
{
    if (layers) std::memset(static_cast<void*>(layers), 0, MAX_LAYERS * sizeof(layert));
}

// Resolves the placements of one timeline. A sprite placement whose id names a shape finds no timeline: the
// shape's record cannot be played as one.
void prepareMovie(designt* design, moviet* movie)
{
    for (std::int32_t f = 0; f < movie->numFrames; ++f)
        for (commandt* node = movie->frames[f].first; node; node = node->next) {
            if (node->type == commandPlaceShape) {
                placeObjectt* shape = node->data.shape;
                if (shape->object) continue;
                shape->object = flick_getObjectByID(design, shape->id).object;
                if (shape->object) shape->object->kind = kindBitmapShape;
            } else if (node->type == commandPlaceSprite) {
                placeSpritet* spr = node->data.spr;
                const flickMatcht match = flick_getObjectByID(design, static_cast<std::uint32_t>(spr->id));
                spr->sMovie = match.object ? nullptr : match.movie;
                if (!spr->sMovie) continue;
                flick::bindObject(design, spr);
                spr->sMovie->currentFrame = 0.0f;
                // clang-format off
                CHECK(nonZero, error_fail, (int)(spr->sMovie->layers = (layert *)interfaces.mem->malloc(MAX_LAYERS*sizeof(layert))));
                // clang-format on
                clearLayers(spr->sMovie->layers);
            }
        }
}

}  // namespace

flickMatcht flick_getObjectByID(designt* design, std::uint32_t id)
{
    for (std::int32_t i = 0; i < design->numObjects; ++i)
        if (design->objects[i]->id == id) return {design->objects[i], nullptr};
    for (std::int32_t i = 1; i < design->numMovies; ++i)
        if (design->movies[i]->id == id) return {nullptr, design->movies[i]};
    return {nullptr, nullptr};
}

imaget* flick_getBitmapByID(designt* design, std::uint32_t id)
{
    for (std::int32_t i = 0; i < design->numBitmaps; ++i)
        if (design->bitmaps[i]->id == id) return design->bitmaps[i];
    return nullptr;
}

void flick_prepareDZN(designt* design)
{
    if (!design) return;
    flick_parseBitmaps(design);
    for (std::int32_t i = 0; i < design->numMovies; ++i) prepareMovie(design, design->movies[i]);
    design->movies[0]->currentFrame = 0.0f;
    // clang-format off
    CHECK(nonZero, error_fail, (int)(design->movies[0]->layers = (layert *)interfaces.mem->malloc(MAX_LAYERS*sizeof(layert))));
    // clang-format on
    clearLayers(design->movies[0]->layers);
    // Objects bound to a clip or a scene already hold their record; the others find their bitmap by id.
    for (std::int32_t i = 0; i < design->numObjects; ++i) {
        objectt* object = design->objects[i];
        if (!object->bitmap) object->bitmap = flick_getBitmapByID(design, object->bitmapId);
    }
    for (std::int32_t i = 0; i < design->numBitmaps; ++i) flick_addBitmap(design->bitmaps[i]);
}

namespace {
constinit flickt table = {
    .showDZN = flick_showDZN,
    .prepareDZN = flick_prepareDZN,
    .loadDZN = flick_loadDZN,
};
[[gnu::used]] const char banner[] = "flick library v0.2";
}  // namespace

flickt* flick_getInterface() { return &table; }
