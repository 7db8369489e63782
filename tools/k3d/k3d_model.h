// k3d_model.h -- a K3D scene as the toolchain sees it: records with indices for pointers, written in one layout.
//
// The writer lays a scene out as: the scene record, the contents record, the material array and each material
// with its texture array, textures and paths; each mesh with its arrays; each node (in the order of nodes) with
// its name, object, track array and keys, and child array; the contents' three tables; then the relocation table,
// its entries in ascending order. Padding is zero and every record starts on a 4-byte boundary. The reader takes
// any file the player accepts; a file in another layout reads fine but writes back in this one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace k3dtool {

// A problem with an input, reported as "quaver k3d: <file>: <what()>".
struct errort : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using vec3 = std::array<float, 3>;
using vec4 = std::array<float, 4>;

// One key of any kind. extra holds the tangents (TCB), the in and out control quaternions (rotations) or the six
// unread floats (bezier kind); tension to easeStart exist in TCB and rotation keys only.
struct keyt {
    std::int32_t time = 0;
    vec4 value{};
    std::array<float, 8> extra{};
    float tension = 0, continuity = 0, bias = 0, easeEnd = 0, easeStart = 0;
};

struct trackt {
    std::uint32_t unused0 = 0, prepared = 0;
    std::int32_t kind = 0;           // 1 TCB, 2 linear; others give no value
    std::int32_t numKeys = 0;        // as stored; keys holds them when the track's role and kind read them
    std::vector<keyt> keys;
};

struct textureRecordt {   // a material's texture record (the engine's own is ::texturet)
    std::optional<std::string> path;
    std::uint32_t handle = 0, flags = 0, image = 0, clip = 0;   // words a writer stores as 0
};

struct materialt {
    std::array<std::uint32_t, 3> unused0{};
    vec4 ambient{}, diffuse{}, color3{};
    std::uint32_t unused60 = 0;
    std::vector<std::optional<textureRecordt>> textures;
};

struct mesht {
    std::vector<std::array<std::int32_t, 3>> faces;
    std::vector<vec3> verts;
    std::vector<vec3> fnormals;                       // one per face, or none (a null pointer)
    std::optional<std::vector<vec3>> vnormals;        // kept as stored; none: made at set-up
    std::optional<std::vector<std::array<std::int32_t, 3>>> tfaces;
    std::optional<std::vector<std::array<float, 2>>> tverts;
    std::int32_t material = 0;
    std::array<std::uint32_t, 3> unused20{}, unused36{};
    std::uint32_t unused52 = 0;
};

struct camerat {
    std::uint32_t unused0 = 0;
    vec3 position{}, target{};
    float roll = 0, fov = 0;
};

struct lightt {
    std::array<std::uint32_t, 2> unused0{};
    vec3 position{};
};

struct nodet {
    std::uint32_t enabled = 1, flags = 0;
    std::optional<std::string> name;
    std::int32_t type = 0;
    std::int32_t mesh = -1;                 // index in meshes for a mesh node
    std::optional<camerat> camera;          // a camera node's object
    std::optional<lightt> light;            // a light node's object
    std::optional<std::vector<trackt>> tracks;   // 3 (group, mesh) or 4 (camera) when present
    std::uint32_t rendererData = 0;
    vec4 rotation{1, 0, 0, 0};
    vec3 scale{1, 1, 1}, position{}, pivot{};
    std::array<std::uint32_t, 3> unused80{};
    std::array<float, 16> matrix{};
    std::vector<std::int32_t> children;     // indices in nodes
};

struct scenet {
    std::vector<std::optional<materialt>> materials;
    std::vector<mesht> meshes;
    std::vector<nodet> nodes;               // nodes[root] is the root
    std::int32_t root = 0;
    std::vector<std::int32_t> objects;      // the contents' tables: indices in meshes, nodes, nodes
    std::vector<std::int32_t> cameras;
    std::vector<std::int32_t> lights;
    std::int32_t length = 0;                // 1/160 frames
    std::uint32_t unused8 = 0, camera = 0;  // words a writer stores as 0
    float speed = 0, startTime = 0, frameOffset = 0;
    std::uint32_t contentsUnused4 = 0, contentsUnused20 = 0;
    std::uint32_t reserved = 0;             // the relocation table's reserved word
};

// Throws errort when an index in the model is out of range.
std::vector<std::uint8_t> write(const scenet& scene);

// Reads a file the player accepts; throws errort with the player's own description of the first problem.
scenet read(const std::vector<std::uint8_t>& file);

// Drops the texture coordinates after the last one the faces index (the file stores no count, so a reader finds
// only as many as are indexed).
void trimTexCoords(mesht& mesh);

// Face normals of a mesh from its vertices (unit length; 0 for a degenerate face).
std::vector<vec3> faceNormals(const mesht& mesh);

}  // namespace k3dtool
