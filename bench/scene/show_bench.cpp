// show_bench.cpp -- CPU time of one k3d_showScene call on a busy scene: 200 mesh nodes with 50000 vertices in all,
// under 20 animated groups, every node with TCB position, rotation and scale tracks of 8 keys, an animated camera,
// 4 lights, 40 blended or wireframe meshes to sort and 10 environment-mapped meshes whose texture coordinates are
// recomputed every frame. The renderer's slots are pointed at a recorder that only stores each call (the node and
// its matrix, the camera, the lights), so the figure is the engine's own work without the graphics driver's. The
// show time advances by 1/60 s each call, so every track is evaluated at a new time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/interfaces.h"
#include "core/showclock.h"
#include "math/math.h"
#include "render/renderer.h"
#include "scene/k3d.h"
#include "support/engine.h"

namespace {

// --- The recorder ---
struct drawCallt {
    nodet* node;
    float matrix[16];
};
// The 200 mesh nodes made by build() fit with room to spare as long as numCalls goes back to 0
// before each call of k3d_showScene.
constexpr int maxCalls = 1024;
drawCallt calls[maxCalls];
int numCalls;
camerat* lastCamera;
lightt* lastLights[8];
// With the translation in elements 12 to 14, a world point (x, y, z) becomes (x, z, -y - 60), so
// world z is up on screen. The matrix is fixed: it does not follow the animated camera passed to
// setCamera.
float view[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, -60, 1};   // a camera 60 units back along -y

void renderObject(nodet* node, scenet*)
{
    // Calls past the end of the array are dropped uncounted, so numCalls stays a valid count of
    // the stored entries.
    if (numCalls == maxCalls) return;
    calls[numCalls].node = node;
    // The matrix is copied, so an entry keeps the values of its call even if the node's matrix
    // changes later. The count goes up only here, after the node was stored at the same index.
    std::memcpy(calls[numCalls++].matrix, node->matrix, sizeof node->matrix);
}
void setCamera(camerat* camera) { lastCamera = camera; }
void getCameraMatrix(float* m) { std::memcpy(m, view, sizeof view); }
void setLight(lightt* light, std::int32_t n)
{
    if (n >= 0 && n < 8) lastLights[n] = light;
}
// Four slots have functions and the rest are null, so an engine path that starts to use another
// slot needs a recorder function here first.
renderert recorder = {.initSystem = nullptr, .Close = nullptr, .Resize = nullptr, .RenderObject = renderObject,
                      .addObject = nullptr, .AddTexture = nullptr, .DeleteTexture = nullptr, .SetCamera = setCamera,
                      .GetCameraMatrix = getCameraMatrix, .GetBuffer = nullptr, .ShowBuffer = nullptr,
                      .ClearBuffer = nullptr, .ClearZBuffer = nullptr, .RenderImage = nullptr, .SetLight = setLight,
                      .renderQuad = nullptr, .setViewport = nullptr, .resetViewport = nullptr, .QueryRenderer = nullptr};

// --- The scene ---
constexpr int groups = 20, meshesPerGroup = 10, vertsPerMesh = 250;   // 200 meshes, 50000 vertices
constexpr int gridW = 10, gridH = vertsPerMesh / gridW;
// Two triangles per grid cell: 2 * 9 * 24 = 432 for the 10 by 25 grid, or 1296 indices per mesh.
constexpr int facesPerMesh = 2 * (gridW - 1) * (gridH - 1);
constexpr int keysPerTrack = 8;

// The vectors own all the data, and the nodes, objects, tracks and contents point into them and
// into the struct's own members. Resizing a vector after build() has taken addresses, or copying
// the struct, would leave pointers to the wrong storage.
struct busyScenet {
    std::vector<pointt> verts, normals;
    std::vector<std::int32_t> faces;
    std::vector<float> tverts;
    std::vector<objt> objects;
    std::vector<nodet> nodes;
    std::vector<nodet*> childPointers;
    std::vector<trackt> tracks;
    std::vector<tcbKeyt> vectorKeys;
    std::vector<qtKeyt> rotationKeys;
    std::vector<lightt> lights;
    std::vector<nodet*> lightNodes, cameraNodes;
    materialt material{};
    materialt* materials[1] = {&material};
    camerat camera{};
    contentst contents{};
    scenet scene{};
    char cameraName[9] = "Camera01";
};

// Three tracks (position, rotation, scale) of keysPerTrack keys starting at track index `at`.
void animate(busyScenet& b, std::size_t at, std::size_t& vectorKey, std::size_t& rotationKey, float seed)
{
    // The vector keys of one call lie in two runs, eight for position and then eight for scale,
    // while the rotation keys have their own array. Key times run from 0 to 140 in steps of 20.
    for (int k = 0; k < keysPerTrack; ++k) {
        tcbKeyt& p = b.vectorKeys[vectorKey + k];
        p = {};
        p.value[1] = 3 * std::sin(seed + k), p.value[2] = 2 * std::cos(seed * 2 + k), p.value[3] = std::sin(k * 0.5f);
        p.time = 20 * k;
        tcbKeyt& s = b.vectorKeys[vectorKey + keysPerTrack + k];
        s = {};
        s.value[1] = s.value[2] = s.value[3] = 1 + 0.2f * std::sin(seed + 3 * k);
        s.time = 20 * k;
        s.easeStart = 0.2f;
        qtKeyt& q = b.rotationKeys[rotationKey + k];
        q = {};
        // Angle first, then the axis, which has unit length: 0.48² + 0.6² + 0.64² = 1. The
        // conversion works in place, so aa holds the quaternion when it is copied into the key.
        float aa[4] = {0.5f * k + seed, 0.48f, 0.6f, 0.64f};
        interfaces.math->qtConvertToQuater(aa);
        std::memcpy(q.value, aa, sizeof aa);
        q.time = 20 * k;
    }
    b.tracks[at] = {.unused0 = 0, .prepared = 0, .kind = trackTCB, .keys = &b.vectorKeys[vectorKey], .numKeys = keysPerTrack};
    // The kind is trackTCB here too although the keys are qtKeyt, so it does not tell the key
    // types apart; the order of the three tracks has to be kept.
    b.tracks[at + 1] = {.unused0 = 0, .prepared = 0, .kind = trackTCB, .keys = &b.rotationKeys[rotationKey], .numKeys = keysPerTrack};
    b.tracks[at + 2] = {.unused0 = 0, .prepared = 0, .kind = trackTCB, .keys = &b.vectorKeys[vectorKey + keysPerTrack],
                        .numKeys = keysPerTrack};
    // Both cursors are references, so the next call gets key ranges of its own.
    vectorKey += 2 * keysPerTrack;
    rotationKey += keysPerTrack;
}

// All sizes are set before any address is taken. On a repeated call they already fit, so the
// storage stays where it is and the nodes, tracks and keys are rewritten in place.
void build(busyScenet& b)
{
    const int meshes = groups * meshesPerGroup;
    b.verts.resize(static_cast<std::size_t>(meshes) * vertsPerMesh);
    b.normals.resize(b.verts.size());
    b.tverts.resize(2 * b.verts.size());
    b.faces.resize(static_cast<std::size_t>(meshes) * facesPerMesh * 3);
    b.objects.resize(meshes);
    // In this order: the root, 20 groups, 200 meshes, the camera and 4 lights, 226 in all. The
    // index sums below depend on it.
    b.nodes.resize(1 + groups + meshes + 1 + 4);
    // The root's 20 group pointers come first, then ten mesh pointers for each group.
    b.childPointers.resize(groups + meshes);
    b.tracks.resize(3 * (groups + meshes) + 4);
    // Each animated node takes 16 vector keys; the last 16 are the camera's position and target.
    b.vectorKeys.resize(2 * keysPerTrack * (groups + meshes) + 2 * keysPerTrack);
    b.rotationKeys.resize(keysPerTrack * (groups + meshes));
    std::size_t vectorKey = 0, rotationKey = 0, track = 0;

    for (int m = 0; m < meshes; ++m) {
        objt& o = b.objects[m];
        pointt* v = &b.verts[static_cast<std::size_t>(m) * vertsPerMesh];
        pointt* n = &b.normals[static_cast<std::size_t>(m) * vertsPerMesh];
        for (int i = 0; i < vertsPerMesh; ++i) {
            // The angle runs from 0 to 5.4, short of a full turn, and the radius from 1 to 7, so
            // the mesh is an open cone with a gap.
            const float a = (i % gridW) * 0.6f, c = (i / gridW) * 0.25f;
            v[i] = {std::cos(a) * (1 + c), std::sin(a) * (1 + c), c};
            n[i] = {std::cos(a), std::sin(a), 0};
        }
        std::int32_t* f = &b.faces[static_cast<std::size_t>(m) * facesPerMesh * 3];
        for (int y = 0; y + 1 < gridH; ++y)
            for (int x = 0; x + 1 < gridW; ++x) {
                const std::int32_t i = y * gridW + x;
                // The cell at 0 gives triangles 0, 1, 11 and 0, 11, 10. The last cell starts at
                // 238 and reaches vertex 249, the last one.
                const std::int32_t quad[6] = {i, i + 1, i + gridW + 1, i, i + gridW + 1, i + gridW};
                std::memcpy(f, quad, sizeof quad);
                f += 6;
            }
        o = {};
        o.faces = &b.faces[static_cast<std::size_t>(m) * facesPerMesh * 3];
        o.verts = v;
        o.vnormals = n;
        // Texture faces share the vertex indices, so each vertex has exactly one coordinate pair
        // in the mesh's own part of tverts.
        o.tfaces = o.faces;
        o.tverts = &b.tverts[2 * static_cast<std::size_t>(m) * vertsPerMesh];
        o.numFaces = facesPerMesh;
        o.numVerts = vertsPerMesh;
    }

    auto rest = [](nodet& n, std::int32_t type, pointt position) {
        // Clears the whole node, so rest() has to run before tracks, children, flags or object are
        // set.
        n = {};
        n.enabled = 1;
        n.type = type;
        n.rotation[0] = 1;
        n.scale = {1, 1, 1};
        n.position = position;
    };
    nodet& root = b.nodes[0];
    rest(root, nodeGroup, {0, 0, 0});
    root.numChildren = groups;
    root.children = &b.childPointers[0];
    for (int g = 0; g < groups; ++g) {
        nodet& group = b.nodes[1 + g];
        rest(group, nodeGroup, {static_cast<float>(g % 5) * 8 - 16, static_cast<float>(g / 5) * 8, 0});
        group.tracks = &b.tracks[track];
        animate(b, track, vectorKey, rotationKey, static_cast<float>(g));
        track += 3;
        group.numChildren = meshesPerGroup;
        group.children = &b.childPointers[groups + g * meshesPerGroup];
        b.childPointers[g] = &group;
        for (int i = 0; i < meshesPerGroup; ++i) {
            const int m = g * meshesPerGroup + i;
            nodet& mesh = b.nodes[1 + groups + m];
            rest(mesh, nodeMesh, {static_cast<float>(i % 3) * 2, static_cast<float>(i / 3), 0});
            mesh.object = &b.objects[m];
            if (m % 5 == 0) mesh.flags = nodeBlended;             // 40 deferred and sorted
            // These are meshes 7, 27, 47 and so on. None is a multiple of 5, so this never
            // overwrites the blended flag set above.
            if (m % 20 == 7) mesh.flags = nodeEnvMapped;          // 10 environment-mapped
            mesh.tracks = &b.tracks[track];
            animate(b, track, vectorKey, rotationKey, static_cast<float>(m) * 0.37f);
            track += 3;
            b.childPointers[groups + m] = &mesh;
        }
    }

    // The camera: position and target tracks of their own.
    nodet& cameraNode = b.nodes[1 + groups + meshes];
    // The camera and light nodes are not among the root's children; the scene refers to them
    // through the lists in contents.
    rest(cameraNode, -1, {0, 0, 0});
    cameraNode.name = b.cameraName;
    b.camera = {.unused0 = 0, .position = {0, -60, 10}, .target = {0, 10, 0}, .roll = 0, .fov = 1};
    cameraNode.object = &b.camera;
    cameraNode.tracks = &b.tracks[track];
    // Pass 0 writes the position keys and pass 1 the target keys. At key 0 they equal the camera's
    // initial values, (0, -60, 10) and (0, 10, 0).
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < keysPerTrack; ++k) {
            tcbKeyt& key = b.vectorKeys[vectorKey + k];
            key = {};
            key.value[1] = t ? std::sin(0.3f * k) : 10 * std::sin(0.2f * k);
            key.value[2] = t ? 10 : -60;
            key.value[3] = t ? 0 : 10;
            key.time = 20 * k;
        }
        b.tracks[track + t] = {.unused0 = 0, .prepared = 0, .kind = trackTCB, .keys = &b.vectorKeys[vectorKey], .numKeys = keysPerTrack};
        vectorKey += keysPerTrack;
    }
    b.tracks[track + 2] = b.tracks[track + 3] = {};
    b.cameraNodes = {&cameraNode};

    b.lights.resize(4);
    for (int i = 0; i < 4; ++i) {
        b.lights[i] = {.unused0 = {}, .position = {static_cast<float>(i) * 10 - 15, -20, 10}};
        nodet& light = b.nodes[1 + groups + meshes + 1 + i];
        rest(light, -1, {0, 0, 0});
        light.object = &b.lights[i];
        b.lightNodes.push_back(&light);
    }

    b.contents.cameras = b.cameraNodes.data();
    b.contents.numCameras = 1;
    b.contents.lights = b.lightNodes.data();
    b.contents.numLights = 4;
    // The camera is given by name, from the same buffer as the camera node's name. The 140 in
    // length equals the time of the last key, 20 * 7.
    b.scene = {.rootNode = &root, .materials = b.materials, .unused8 = 0, .numMaterials = 1, .contents = &b.contents,
               .camera = b.cameraName, .speed = 1, .startTime = -1, .frameOffset = 0, .length = 160 * 140};
}

void showScene(benchmark::State& state)
{
    testing_support::startEngine({.renderer = &recorder});
    // Static, so the node, camera and light pointers left in the recorder stay valid after the
    // function returns.
    static busyScenet busy;
    build(busy);
    showclock::set(0);
    std::int64_t drawn = 0;
    for (auto _ : state) {
        // Without this reset the 1024 entries would fill up after a few calls, and the recorder
        // would then store nothing more.
        numCalls = 0;
        k3d_showScene(&busy.scene);
        drawn += numCalls;
        showclock::set(showclock::now() + 1.0f / 60);
        // Makes the compiler treat the recorder's stores as read, so they cannot be optimised
        // away.
        benchmark::ClobberMemory();
    }
    // Divided by the number of iterations, this shows how many meshes reached the renderer per
    // call, a check that the timed work really covers the scene.
    state.counters["meshes_per_call"] = benchmark::Counter(static_cast<double>(drawn), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(showScene)->Unit(benchmark::kMicrosecond);
