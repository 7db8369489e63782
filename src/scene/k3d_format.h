// k3d_format.h -- the K3D scene file: every record's size and every field's offset, kind and meaning.
//
// A K3D file is a relocatable memory image (core/reloc.h) of the scene records, magic "K3D!", whose data block is
// the R bytes before the relocation table; the scene record sits at data offset 0. Every non-null pointer word is
// listed exactly once, except the elements of the contents record's three tables (objects, cameras, lights), which
// are offsets the loader converts itself and which are never listed. A null pointer is 0 and not listed. All
// numbers are little-endian, floats IEEE-754 single precision, texts zero-terminated inside the data block.
//
// The loader, the check, the toolchain's writer and dumper, the fuzzer and the tests all read this one header and
// bytes.h. A field marked "overwritten" is not read from the file (loading, set-up or drawing writes it); a writer
// stores 0 there. A field marked "free" is read by nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/reloc.h"

namespace k3dfile {

inline constexpr reloc::layoutt layout = {.magic = "K3D!", .name = "K3D", .dataEndsAtTable = true,
                                          .alignedEntries = false};

inline constexpr std::int32_t maxVertices = 50000;        // the set-up's per-mesh vertex counter table
inline constexpr std::int32_t maxLights = 8;              // lights the renderers switch on; later ones are not used
inline constexpr int maxHierarchyDepth = 1000;            // nodes inside nodes, the root counting as one

// Node types. Only groups and meshes are transformed and drawn; the toolchain writes cameras and lights with the
// two values after them, and any other value is a node that is neither transformed nor drawn.
enum class nodeType : std::int32_t { group = 0, mesh = 1, camera = 2, light = 3 };

// Track kinds. Any other value gives no value (the rest value stands).
enum class trackKind : std::int32_t { tcb = 1, linear = 2 };

// What a node's track array holds, slot by slot: three tracks for groups and meshes, four for cameras.
enum class trackRole { position, rotation, scale, target, fov, roll };
inline constexpr trackRole nodeTracks[3] = {trackRole::position, trackRole::rotation, trackRole::scale};
inline constexpr trackRole cameraTracks[4] = {trackRole::position, trackRole::target, trackRole::fov, trackRole::roll};

// The key record a track of this role and kind is read with, or none: position, scale and target take TCB keys
// (kind 1) or bezier-kind keys (kind 2); rotation takes quaternion keys (kind 1); fov and roll take TCB keys with
// the value in component 0 (kind 1).
enum class keyKind { none, tcb, quaternion, bezier };

constexpr keyKind keysFor(trackRole role, std::int32_t kind)
{
    const bool tcb = kind == static_cast<std::int32_t>(trackKind::tcb);
    const bool linear = kind == static_cast<std::int32_t>(trackKind::linear);
    switch (role) {
    case trackRole::position:
    case trackRole::scale:
    case trackRole::target: return tcb ? keyKind::tcb : linear ? keyKind::bezier : keyKind::none;
    case trackRole::rotation: return tcb ? keyKind::quaternion : keyKind::none;
    case trackRole::fov:
    case trackRole::roll: return tcb ? keyKind::tcb : keyKind::none;
    }
    return keyKind::none;
}

// --- Records: size, then each field's data offset within the record ---

namespace scene {   // the root, 40 bytes at data offset 0
inline constexpr std::uint32_t size = 40;
inline constexpr std::uint32_t rootNode = 0;      // pointer to node; required
inline constexpr std::uint32_t materials = 4;     // pointer to numMaterials pointers to material (each may be null)
inline constexpr std::uint32_t unused8 = 8;       // free
inline constexpr std::uint32_t numMaterials = 12; // signed word
inline constexpr std::uint32_t contents = 16;     // pointer to contents; required
inline constexpr std::uint32_t camera = 20;       // overwritten: the movie player names the camera
inline constexpr std::uint32_t speed = 24;        // float, overwritten by the movie player
inline constexpr std::uint32_t startTime = 28;    // float, overwritten by the movie player
inline constexpr std::uint32_t frameOffset = 32;  // float, overwritten by the movie player
inline constexpr std::uint32_t length = 36;       // signed word: animation length in 1/160 frames
}  // namespace scene

namespace contents {   // 32 bytes
inline constexpr std::uint32_t size = 32;
inline constexpr std::uint32_t objects = 0;       // pointer to numObjects offsets of meshes (not listed)
inline constexpr std::uint32_t unused4 = 4;       // free
inline constexpr std::uint32_t cameras = 8;       // pointer to numCameras offsets of camera nodes (not listed)
inline constexpr std::uint32_t lights = 12;       // pointer to numLights offsets of light nodes (not listed)
inline constexpr std::uint32_t numObjects = 16;   // signed word
inline constexpr std::uint32_t unused20 = 20;     // free
inline constexpr std::uint32_t numCameras = 24;   // signed word
inline constexpr std::uint32_t numLights = 28;    // signed word
}  // namespace contents

namespace node {   // 164 bytes
inline constexpr std::uint32_t size = 164;
inline constexpr std::uint32_t enabled = 0;       // word; 0 skips the node and its descendants
inline constexpr std::uint32_t flags = 4;         // word; node* flags of k3d.h in the low byte
inline constexpr std::uint32_t name = 8;          // pointer to text, may be null
inline constexpr std::uint32_t type = 12;         // signed word, nodeType
inline constexpr std::uint32_t object = 16;       // pointer: mesh of a mesh node, camera or light of those nodes
inline constexpr std::uint32_t tracks = 20;       // pointer to 3 tracks (group, mesh) or 4 (camera); may be null
inline constexpr std::uint32_t rendererData = 24; // overwritten by the renderer
inline constexpr std::uint32_t rotation = 28;     // 4 floats: rest rotation quaternion w, x, y, z
inline constexpr std::uint32_t scale = 44;        // 3 floats: rest scale
inline constexpr std::uint32_t position = 56;     // 3 floats: rest position
inline constexpr std::uint32_t pivot = 68;        // 3 floats
inline constexpr std::uint32_t unused80 = 80;     // 3 words, free
inline constexpr std::uint32_t matrix = 92;       // 16 floats: groups and meshes overwrite it every frame;
                                                  // other nodes hand it as stored to their children
inline constexpr std::uint32_t numChildren = 156; // signed word
inline constexpr std::uint32_t children = 160;    // pointer to numChildren pointers to node
}  // namespace node

namespace object {   // a mesh, 64 bytes
inline constexpr std::uint32_t size = 64;
inline constexpr std::uint32_t faces = 0;         // pointer to numFaces x 3 signed words: vertex indices
inline constexpr std::uint32_t verts = 4;         // pointer to numVerts points
inline constexpr std::uint32_t fnormals = 8;      // pointer to numFaces points: face normals, or null when the
                                                  // mesh stores vertex normals (or has no faces)
inline constexpr std::uint32_t vnormals = 12;     // pointer to numVerts points, or null: made at set-up
inline constexpr std::uint32_t tfaces = 16;       // pointer to numFaces x 3 texture-coordinate indices, or null
inline constexpr std::uint32_t unused20 = 20;     // 3 words, free
inline constexpr std::uint32_t tverts = 32;       // pointer to (u, v) float pairs, or null; as many as indexed
inline constexpr std::uint32_t unused36 = 36;     // 3 words, free
inline constexpr std::uint32_t material = 48;     // signed word: index into the scene's materials
inline constexpr std::uint32_t unused52 = 52;     // free
inline constexpr std::uint32_t numFaces = 56;     // signed word
inline constexpr std::uint32_t numVerts = 60;     // signed word, 0 to maxVertices
}  // namespace object

namespace material {   // 72 bytes
inline constexpr std::uint32_t size = 72;
inline constexpr std::uint32_t unused0 = 0;       // 3 words, free
inline constexpr std::uint32_t ambient = 12;      // 4 floats: red, green, blue, alpha
inline constexpr std::uint32_t diffuse = 28;      // 4 floats
inline constexpr std::uint32_t color3 = 44;       // 4 floats
inline constexpr std::uint32_t unused60 = 60;     // free
inline constexpr std::uint32_t textures = 64;     // pointer to numTextures pointers to texture
inline constexpr std::uint32_t numTextures = 68;  // signed word; the second texture is the first one's alpha
}  // namespace material

namespace texture {   // 20 bytes
inline constexpr std::uint32_t size = 20;
inline constexpr std::uint32_t handle = 0;        // overwritten at set-up
inline constexpr std::uint32_t flags = 4;         // overwritten at set-up (1: a video clip)
inline constexpr std::uint32_t path = 8;          // pointer to text: the file, after its last backslash
inline constexpr std::uint32_t image = 12;        // overwritten at set-up
inline constexpr std::uint32_t clip = 16;         // overwritten at set-up
}  // namespace texture

namespace camera {   // 36 bytes
inline constexpr std::uint32_t size = 36;
inline constexpr std::uint32_t unused0 = 0;       // free
inline constexpr std::uint32_t position = 4;      // 3 floats: the eye
inline constexpr std::uint32_t target = 16;       // 3 floats: the point looked at
inline constexpr std::uint32_t roll = 28;         // float, radians
inline constexpr std::uint32_t fov = 32;          // float; x 43.60936687437331 = vertical field of view in degrees
}  // namespace camera

namespace light {   // 20 bytes
inline constexpr std::uint32_t size = 20;
inline constexpr std::uint32_t unused0 = 0;       // 2 words, free
inline constexpr std::uint32_t position = 8;      // 3 floats, world space
}  // namespace light

namespace track {   // 20 bytes; a node's tracks lie one after another
inline constexpr std::uint32_t size = 20;
inline constexpr std::uint32_t unused0 = 0;       // free
inline constexpr std::uint32_t prepared = 4;      // word: 1 once the spline preparation ran (a writer stores 0)
inline constexpr std::uint32_t kind = 8;          // signed word, trackKind
inline constexpr std::uint32_t keys = 12;         // pointer to numKeys keys of the record keysFor() names
inline constexpr std::uint32_t numKeys = 16;      // signed word; 0 or less gives no value
}  // namespace track

namespace tcbKey {   // 72 bytes: scalars (component 0), vectors (components 1-3), axis-angles
inline constexpr std::uint32_t size = 72;
inline constexpr std::uint32_t value = 0;         // 4 floats
inline constexpr std::uint32_t tangents = 16;     // 4 (in, out) float pairs, written by the preparation
inline constexpr std::uint32_t tension = 48;      // float
inline constexpr std::uint32_t continuity = 52;   // float
inline constexpr std::uint32_t bias = 56;         // float
inline constexpr std::uint32_t easeEnd = 60;      // float
inline constexpr std::uint32_t easeStart = 64;    // float
inline constexpr std::uint32_t time = 68;         // signed word: frame at 30 frames a second
}  // namespace tcbKey

namespace qtKey {   // 72 bytes: absolute rotations
inline constexpr std::uint32_t size = 72;
inline constexpr std::uint32_t value = 0;         // quaternion w, x, y, z
inline constexpr std::uint32_t inControl = 16;    // quaternion, written by the preparation
inline constexpr std::uint32_t outControl = 32;   // quaternion, written by the preparation
inline constexpr std::uint32_t tension = 48;
inline constexpr std::uint32_t continuity = 52;
inline constexpr std::uint32_t bias = 56;
inline constexpr std::uint32_t easeEnd = 60;
inline constexpr std::uint32_t easeStart = 64;
inline constexpr std::uint32_t time = 68;
}  // namespace qtKey

namespace bezKey {   // 44 bytes
inline constexpr std::uint32_t size = 44;
inline constexpr std::uint32_t value = 0;         // 4 floats
inline constexpr std::uint32_t unused16 = 16;     // 6 floats, free
inline constexpr std::uint32_t time = 40;
}  // namespace bezKey

namespace linKey {   // 20 bytes
inline constexpr std::uint32_t size = 20;
inline constexpr std::uint32_t value = 0;
inline constexpr std::uint32_t time = 16;
}  // namespace linKey

inline constexpr std::uint32_t pointSize = 12;    // x, y, z
inline constexpr std::uint32_t faceSize = 12;     // three signed words
inline constexpr std::uint32_t tvertSize = 8;     // u, v

constexpr std::uint32_t keySize(keyKind kind)
{
    switch (kind) {
    case keyKind::tcb: return tcbKey::size;
    case keyKind::quaternion: return qtKey::size;
    case keyKind::bezier: return bezKey::size;
    case keyKind::none: return 0;
    }
    return 0;
}

// The complete check of a K3D file: header, relocation table, and every record reachable from the scene (pointers
// listed and inside the block with room for their records, counts against their arrays, face and texture-face
// indices, material indices, node and track kinds, text termination, the vertex limit, the hierarchy a tree).
// False with a one-line description of the first problem in problem. The loader builds records only from files
// this accepts.
bool check(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize);

}  // namespace k3dfile
