// k3d.h -- the 3D scene records: node hierarchy, meshes, materials, textures, cameras and lights.
//
// A K3D file is a 32-bit memory image; the loader builds these native records from it, with the same fields in the
// same order and real pointers. Fields marked "not read" keep the file's layout and carry nothing.
#pragma once

#include <cstdint>

#include "math/math_records.h"

struct imaget;
struct trackt;
struct nodet;
struct objt;
struct materialt;

// Node flags (low byte of nodet.flags); the engine draws blended and wireframe nodes last, sorted.
inline constexpr std::uint32_t nodeBlended = 0x01;       // alpha blending, no culling, no lighting
inline constexpr std::uint32_t nodeWireframe = 0x02;     // faces drawn as lines
inline constexpr std::uint32_t nodeNoDepthWrite = 0x08;
inline constexpr std::uint32_t nodeNoMaterial = 0x10;    // texture handle 1, colour and material left alone
inline constexpr std::uint32_t nodeFaceNormals = 0x40;   // one normal per triangle instead of the vertex normals
inline constexpr std::uint32_t nodeEnvMapped = 0x80;     // sphere-mapped texture coordinates

// Node types.
inline constexpr std::int32_t nodeGroup = 0;   // transformed, not drawn
inline constexpr std::int32_t nodeMesh = 1;

struct contentst {
    objt** objects;              // numObjects meshes
    std::uint32_t unused4;       // not read
    nodet** cameras;             // numCameras camera nodes
    nodet** lights;              // numLights light nodes
    std::int32_t numObjects;
    std::uint32_t unused20;      // not read
    std::int32_t numCameras;
    std::int32_t numLights;
};

// The root record of a loaded scene; a second placement of the same file copies it and shares the rest.
struct scenet {
    nodet* rootNode;             // its children are drawn, the root itself is not
    materialt** materials;       // numMaterials entries, each may be null
    std::uint32_t unused8;       // not read
    std::int32_t numMaterials;
    contentst* contents;
    char* camera;                // name of the camera node to view through, set by the movie player
    float speed;                 // factor on scene time
    float startTime;             // show time in seconds when drawing began; -1.0 not yet
    float frameOffset;           // frames added to the scene time
    std::int32_t length;         // animation length in 1/160 frame units (frames of 1/30 s)
};

struct nodet {
    std::uint32_t enabled;       // 0: the node and its descendants are skipped
    std::uint32_t flags;         // node* flags in the low byte
    char* name;                  // looked up for camera nodes
    std::int32_t type;           // nodeGroup, nodeMesh; other values are neither transformed nor drawn
    void* object;                // objt of a mesh node, camerat of a camera node, lightt of a light node
    trackt* tracks;              // position, rotation, scale; or position, target, fov, roll for cameras
    void* rendererData;          // the renderer's own per-mesh handle, set by its addObject
    float rotation[4];           // rest rotation, quaternion w, x, y, z
    pointt scale;                // rest scale
    pointt position;             // rest position; sort key of blended nodes
    pointt pivot;                // the object's point that the transform turns and scales about
    std::uint32_t unused80[3];   // not read
    float matrix[16];            // object-to-world, OpenGL element order; groups and meshes write it every frame
    std::int32_t numChildren;
    nodet** children;
};

struct objt {
    std::int32_t* faces;         // numFaces x 3 vertex indices
    pointt* verts;               // numVerts positions
    pointt* fnormals;            // numFaces face normals
    pointt* vnormals;            // numVerts vertex normals; made at set-up when null
    std::int32_t* tfaces;        // numFaces x 3 texture-coordinate indices; null: faces serves
    std::uint32_t unused20[3];   // not read
    float* tverts;               // (u, v) pairs; may be null
    std::uint32_t unused36[3];   // not read
    std::int32_t material;       // index into scenet.materials
    std::uint32_t unused52;      // not read
    std::int32_t numFaces;
    std::int32_t numVerts;       // at most 50000
};

struct texturet {
    std::uint32_t handle;        // renderer texture handle, a copy of imaget.texture
    std::uint32_t flags;         // low byte 1: a video clip
    char* path;                  // as the authoring tool wrote it; only the part after the last backslash is used
    imaget* image;               // the picture
    void* clip;                  // the video clip record
};

struct materialt {
    std::uint32_t unused0[3];    // not read
    float ambient[4];            // red, green, blue, alpha
    float diffuse[4];
    float color3[4];             // a third colour the renderers do not pass on
    std::uint32_t unused60;      // not read
    texturet** textures;         // numTextures; the second one supplies the first one's alpha
    std::int32_t numTextures;
};

// Track kinds.
inline constexpr std::int32_t trackTCB = 1;      // tcbKeyt, or qtKeyt for rotations
inline constexpr std::int32_t trackLinear = 2;   // bezKeyt, positions, scales and camera targets only

// One animated channel of a node. Mesh and group nodes have three (position, rotation, scale), camera nodes four
// (position, target, fov, roll). A track without keys or of another kind gives no value: the rest value holds.
struct trackt {
    std::uint32_t unused0;       // not read
    std::uint32_t prepared;      // 1 once the spline's tangents are in the keys
    std::int32_t kind;           // trackTCB, trackLinear
    void* keys;                  // numKeys key records of the kind
    std::int32_t numKeys;
};

struct lightt {
    std::uint32_t unused0[2];    // not read
    pointt position;             // world space; lights are not animated
};

// Loads a K3D file from the archive into the static heap; a missing or bad file is fatal.
scenet* k3d_loadK3d(const char* k3dfile);
// Loads the textures, makes the missing vertex normals and announces every mesh node to the renderer; once per file.
void k3d_initScene(scenet* scene);

// Draws a placed scene into the current viewport at its own time: 30 frames a second from the show time of its
// first drawing, looping every length / 160 frames, times speed, plus frameOffset. The movie player sets the
// placement fields (camera, speed, startTime -1.0, frameOffset) before the first call. Nothing is drawn when no
// camera node bears the name in camera.
void k3d_showScene(scenet* scene);

// A placement's clock and the clocks of the clips its meshes show, for the movie player when the show is moved:
// started at show time `now` as a first drawing would start them, those running already left alone; or stopped, as
// before the first drawing (the clips back at their first frame).
void k3d_startClocks(scenet* scene, float now);
void k3d_restartClocks(scenet* scene);
