// flick_local.h -- what the movie player's own files and its tests share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/reloc.h"
#include "movie/flick.h"
#include "scene/k3d.h"

struct clipt;

// The player's operations; the table at the bottom of flick.cpp holds the first three.
std::int32_t flick_showDZN(designt* design, float frame);
void flick_prepareDZN(designt* design);
designt* flick_loadDZN(const char* dznfile);

void flick_parseBitmaps(designt* design);
void flick_parseBitmap(imaget* bitmap);
void flick_buildJpegAlpha(imaget* bitmap, const std::uint8_t* data, std::int32_t length);
void flick_parseZLIB(imaget* bitmap, std::int32_t withAlpha);
void flick_addBitmap(imaget* bitmap);

// The first object with this id, else the first sprite timeline (movies[1] onward); movies[0] is never found.
struct flickMatcht {
    objectt* object;
    moviet* movie;
};
flickMatcht flick_getObjectByID(designt* design, std::uint32_t id);
imaget* flick_getBitmapByID(designt* design, std::uint32_t id);

void flick_traceMovieFrame(moviet* movie, const flickMatrixt* parentMatrix, const flickColort* parentColor);
void flick_showMovieFrame(moviet* movie, const flickMatrixt* parentMatrix, const flickColort* parentColor);
void flick_rewindMovie(moviet* movie, float distance);

void flick_matrixMul(const flickMatrixt* parent, const flickMatrixt* child, flickMatrixt* out);
float flick_getX(const flickMatrixt* m, const flickPointt* p);
float flick_getY(const flickMatrixt* m, const flickPointt* p);
void flick_matrixInvert(flickMatrixt* m);
bool is_null(const flickMatrixt* m);
bool is_ident(const flickMatrixt* m);
void flick_getColor(flickColort* out, const colorTransformt* ct);
void flick_matrixInterpolate(flickMatrixt* m, const flickMatrixt* target, float t);
void flick_colorInterpolate(flickColort* c, const flickColort* target, float t);

void flick_showShape(layert* layer);

// Embedded objects: 0 none, 1 video(, 2 scene(, 3 effect(.
std::int32_t flick_getTypeFromName(const char* name);
// The clip a video( name names, begun and given the name's speed; null when the name or the file is bad.
clipt* flick_loadVideo(const char* name);
// The placement a scene( name names: the file loaded and set up on its first naming, then shared; null when the
// name is bad.
scenet* flick_loadScene(const char* name);

namespace flick {

// Module state, shared by all designs.
struct statet {
    float showTime;                        // the frame number being played
    std::int32_t traceOffset;              // 0 or 1: how far ahead of the current frame the look-ahead pass reads
    std::int32_t drawEnabled;              // 0 while missed frames are replayed
    float replayTime;                      // show time in seconds of the call a replayed frame stands for
    std::uint8_t colorTable[256 * 4];      // the lossless decoder's colour table, entries of 3 or 4 bytes
};
extern statet state;

inline constexpr int maxNesting = 64;          // sprites inside sprites, the main timeline counting as one

// Builds the native records of a file opened for loading with checkDZN; the bitmaps' encoded data and the instance
// names point into its data block in the static heap.
designt* buildDesign(reloc::loadert& loader);

// Power-of-two size the texture upload resamples a dimension to (1 to 1024).
int pow2Size(int n);

// --- Embedded objects ---

inline constexpr std::size_t maxNameField = 80;   // a file or camera name of an object: 79 characters and the zero
inline constexpr std::int32_t maxScenes = 20;     // registry entries; the twentieth distinct file is fatal

enum class nameProblem { none, tooLong, missingSeparator };

// "video(" file "," speed ")": file into a buffer of maxNameField, speed = digits / 128. The last field ends at the
// closing parenthesis or at the end of the name.
nameProblem parseVideoString(const char* name, char* file, float* speed);
// "scene(" file "," camera "," offset "," speed ")", the closing parenthesis as above.
nameProblem parseSceneString(const char* name, char* file, char* camera, float* offset, float* speed);

// Every distinct scene file loaded so far, each with its scene as loaded; placements copy the record.
struct sceneRegistryt {
    handlet<void> sceneNames[maxScenes];   // zero-terminated file names, static heap
    scenet table[maxScenes];
    std::int32_t numScenes;
};
extern sceneRegistryt scenes;

std::int32_t isSceneExist(const char* file);                      // registry index, or -1
std::int32_t addScene(const char* file, const scenet* loaded);    // the new index
// A new record sharing entry index's scene data, with its own camera, frame offset and speed, not started.
scenet* placeScene(std::int32_t index, const char* camera, float offset, float speed);

// Binds the shape placed first in a video sprite's timeline to the clip its instance name names.
void bindObject(designt* design, const placeSpritet* spr);

// A replayed frame passes over the shape on a layer without drawing it: the clock of a video or scene object there
// starts at the frame's time, as its drawing would have started it.
void startObjectClock(const layert* layer);

// The scene viewport of a shape on a layer, in reference-frame pixels: the corner moves with the layer's matrix,
// the size does not scale.
struct viewportt {
    float x, y, w, h;
};
viewportt sceneViewport(const layert* layer, const objectt* object);

}  // namespace flick
