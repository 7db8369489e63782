// flick.h -- the 2D movie player: DZN designs, their timelines, and playback.
//
// A DZN file is a 32-bit memory image; the loader checks it and builds these native records from it, with real
// pointers, in the static heap. Field names and order follow the file's records; a trailing field marked "native"
// has no place in the file and exists only in these records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "movie/dzn_format.h"
#include "platform/sys_handle.h"

struct imaget;

inline constexpr int MAX_LAYERS = dznformat::depths;   // depths 0 to 99 of every timeline

// Maps (x, y) to (a*x + b*y + tx, c*x + d*y + ty); movie units.
struct flickMatrixt {
    float a, b, c, d, tx, ty;
};

struct flickPointt {
    float x, y;
};

struct flickColort {   // each component 0..1
    float red, green, blue, alpha;
};

// Reduced by playback to one colour: component = multiplier + addend / 255.
struct colorTransformt {
    float alphaMul;
    std::int32_t alphaAdd;
    float redMul;
    std::int32_t redAdd;
    float greenMul;
    std::int32_t greenAdd;
    float blueMul;
    std::int32_t blueAdd;
};

enum : std::uint32_t {
    kindBitmapShape = 0,
    kindVideoSurface = 0x1000,
    kindSceneViewport = 0x2000,
};

// A shape: a quadrilateral filled with one bitmap.
struct objectt {
    std::uint32_t id;              // shares one identifier space with the sprite timelines
    std::uint32_t kind;            // kindBitmapShape, kindVideoSurface or kindSceneViewport
    float xMin, yMin, xMax, yMax;  // bounds in movie units
    flickPointt* points;           // numPoints corners; 5 (the first again last) for a drawable shape
    std::int32_t numPoints;
    void* bitmap;                  // the filling imaget after preparation (the clip or scene for bound objects)
    flickMatrixt fillMatrix;       // bitmap space (32 bitmap pixels a unit) to shape space
    std::uint32_t bitmapId;        // native: the filling bitmap's id as the file gives it
};

struct moviet;

struct placeObjectt {   // command type 1
    std::uint32_t id;               // the object to place
    std::int32_t depth;             // 0 to 99
    std::uint32_t extra;            // not used by playback
    std::uint32_t unused;
    objectt* object;                // found from id by preparation when the file leaves it null
    flickMatrixt* matrix;           // or null
    colorTransformt* color;         // or null
};

struct placeSpritet {   // command type 2
    std::uint32_t unused;
    std::int32_t id;                // the sprite timeline; -1 keeps the timeline already on the layer
    std::int32_t depth;             // 0 to 99
    std::uint32_t extra;            // not used by playback
    const char* name;               // instance name or null; video(, scene( and effect( names are special
    moviet* sMovie;                 // found from id by preparation
    flickMatrixt* matrix;           // or null
    colorTransformt* color;         // or null
};

enum : std::int32_t { commandRemove = 0, commandPlaceShape = 1, commandPlaceSprite = 2 };

struct commandt {
    std::int32_t type;              // commandRemove, commandPlaceShape or commandPlaceSprite
    union {
        std::int32_t depth;         // commandRemove: the depth to clear
        placeObjectt* shape;        // commandPlaceShape
        placeSpritet* spr;          // commandPlaceSprite
    } data;
    commandt* next;                 // next command of the same frame, or null
};

struct framet {
    commandt* first;                // null for a frame without commands
    std::uint32_t unused;
};

// One depth of a timeline; the state persists from call to call.
struct layert {
    std::uint32_t flags;            // bit 1 (layerHasColor): color is used when drawing
    std::int32_t type;              // 0 empty, 1 shape, 2 sprite
    void* object;                   // type 1: the objectt; type 2: the sprite's moviet
    flickColort color;              // drawn with
    flickMatrixt matrix;            // drawn with
    flickColort nextColor;          // look-ahead frame
    flickMatrixt nextMatrix;        // look-ahead frame
    std::int32_t objectType;        // native: 1 when object is an objectt, 2 when a moviet, 0 when none
};

inline constexpr std::uint32_t layerHasColor = 2;

struct moviet {   // a timeline
    std::uint32_t id;               // sprite identifier; not used for movies[0]
    framet* frames;                 // numFrames entries
    handlet<layert> layers;         // MAX_LAYERS records from preparation
    std::int32_t numFrames;         // at least 1
    float currentFrame;             // playback position in frames
};

// The root record of a movie.
struct designt {
    imaget** bitmaps;
    std::int32_t numBitmaps;
    objectt** objects;
    std::int32_t numObjects;
    moviet** movies;                // movies[0] is the main timeline, the others are sprite timelines
    std::int32_t numMovies;         // at least 1
};

struct flickt {
    // Draws the movie frame (fractional frames interpolate); 1 once frame lies past the main timeline's last frame.
    std::int32_t (*showDZN)(designt* design, float frame);
    void (*prepareDZN)(designt* design);    // decode and upload the bitmaps; once, after loadDZN
    designt* (*loadDZN)(const char* name);  // a bad or missing movie is fatal
};

flickt* flick_getInterface();

namespace flick {

// Checks a whole DZN file (header, relocation table, every record reachable from the design, the lossless
// headers, the sprite nesting) the way the loader does. False with a one-line description of the first problem in
// problem. The toolchain checks what it writes and reads with it.
bool checkDZN(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize);

// The scene files loaded so far, each once and shared by every placement that names it: the name of entry index,
// or null past the last one.
const char* sceneFile(std::int32_t index);
// Forgets the loaded scene files from entry `from` on, so that movies loaded afterwards read those scenes (and the
// pictures and clips they use) again. Movies already loaded keep drawing the scenes they hold.
void forgetScenes(std::int32_t from);

}  // namespace flick
