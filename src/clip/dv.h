// dv.h -- video clips: DV files loaded whole, one MPEG-4 Part 2 decoder instance per clip, frames on request.
//
// A clip is decoded forward only, frame after frame, into its own frame image: width x height pixels of blue,
// green, red, 0 with the top row first (imageBGRA), which the caller uploads as a texture for every drawn frame.
#pragma once

#include <cstdint>

#include "image/image.h"

// One frame table entry.
struct dvFramet {
    std::int32_t size;            // bytes of coded data
    const std::uint8_t* data;     // inside the loaded file
};

// A loaded clip: the file's header fields in file order, with real pointers.
struct clipt {
    void* decoder;                // the decoder parameter block, set by decBegin
    std::int32_t width;           // pixels, 1 to 1024
    std::int32_t height;
    std::int32_t nextFrame;       // frames 0 to nextFrame - 1 have been decoded
    std::int32_t numFrames;       // at least 1
    float speed;                  // playback speed factor; 0 becomes 1.0 when playback starts
    float startTime;              // show time of the first drawing; 0 = not started
    dvFramet* frameTable;         // numFrames entries
    imaget image;                 // the current frame, set up by decBegin
    // The last decoded frame as the decoder wrote it, for a clip whose size is not a power of two: the texture upload
    // resamples image.raw in place, so a frame drawn again without a new decode is restored from here first.
    void* decoded;
};

struct dvt {
    std::int32_t (*decBegin)(clipt* clip, imaget* image);   // decoder instance and frame image; -1 for a null clip
    std::int32_t (*decEnd)(clipt* clip);                    // release the clip's decoder instance; 0
    // Decode frame index into image (the clip's own); a frame that does not decode leaves the picture as it was.
    std::int32_t (*decDecode)(clipt* clip, std::int32_t index, imaget* image);   // 0, or -1 for a null clip
    clipt* (*loadDV)(const char* name);                     // null, reported, for a missing or bad DV file
    // Decode nextFrame and step it on, wrapping: 1 when that was the last frame, else 0; -1 for a null clip.
    std::int32_t (*getNextFrame)(clipt* clip, imaget* image);
    void (*freeSystem)();                                   // release every decoder instance still open
};

dvt* dv_getInterface();

// Brings a clip up to the show clock now (seconds): the first call starts it (a speed of 0 becomes 1.0), and
// frames are decoded forward, 30 a second times speed, to the one the clock asks for, wrapping at the end of the
// clip; the decoding starts from the last frame before that one that needs no reference. The movie player and the
// scene engine both call it directly before they upload the clip's image.
void dv_followClock(clipt* clip, float now);
// Starts a clip's clock at now as its first drawing would, without decoding; a clock that runs already stays.
void dv_startClock(clipt* clip, float now);
// Puts a clip back as it was before its first drawing (the player's transport keys move the show): clock not
// started, nothing decoded, the image as allocated.
void dv_restartClip(clipt* clip);
