// interfaces.h -- the module registry: every module's table, and the show time.
//
// Modules reach each other only through `interfaces`. The field order is fixed.
#pragma once

#include <cstdint>

struct memt;
struct dvt;
struct filet;
struct imageLibt;
struct videot;
struct renderert;
struct malloct;
struct flickt;
struct logt;
struct ssabt;
struct vorbist;
struct matht;

struct interfacest {
    memt* mem;             // static heap
    dvt* dv;               // video clips
    filet* file;           // archive members by name
    imageLibt* image;      // pictures
    videot* video;         // window, display mode, frame presentation
    renderert* renderer;   // set by the first video setMode; null until then
    malloct* malloc;       // heap for the JPEG decoder
    flickt* flick;         // 2D movies
    logt* log;
    ssabt* ssab;           // sound output and the show clock
    vorbist* vorbis;       // music decoding
    matht* math;
    memt* tmem;            // temporary heap, released when loading ends
    float time;            // show time in seconds: loading time, then scene time
};

extern interfacest interfaces;

// Start-up parameters, filled by the script and the start-up menu.
struct systemParamst {
    std::uint32_t staticHeapSize;   // bytes
    std::uint32_t tempHeapSize;     // bytes
    void* fileParam;                // handed to the file module, which does not use it
    std::int32_t rendererKind;      // 32 OpenGL, 16 Direct3D 8
    std::int32_t unused;
    std::int32_t width;             // display size in pixels
    std::int32_t height;
    std::int32_t fullscreen;        // 1 full screen, 0 window
};
