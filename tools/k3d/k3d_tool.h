// k3d_tool.h -- the K3D toolchain: scene descriptions and the record form in JSON, model import.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "k3d/k3d_model.h"

namespace k3dtool {

using jsont = nlohmann::ordered_json;

// --- The record form: every field of every record, as `quaver k3d dump` prints it ---

jsont toRecords(const scenet& scene);
std::string printRecords(const jsont& records);   // arrays of numbers on one line
scenet fromRecords(const jsont& records);         // throws errort
bool isRecordForm(const jsont& document);

// --- Scene descriptions: materials, meshes inline, generated or from model files, nodes, cameras, lights, tracks ---

// Compiles a description; model and texture paths are relative to baseDir. Warnings (a texture the player cannot
// decode) go to warnings. Throws errort naming the part of the description at fault.
scenet compile(const jsont& description, const std::filesystem::path& baseDir, std::vector<std::string>* warnings);

// --- Generated meshes ---

// The mesh a {"primitive": "box" | "sphere" | "torus" | "cylinder" | "plane" | "icosahedron", sizes...} entry
// describes, centred on the origin, with texture coordinates. Throws errort naming what and the problem.
mesht primitive(const jsont& entry, const std::string& what);

// --- Import ---

// The triangles of every mesh of an OBJ, glTF or other file assimp reads, in one mesh with texture coordinates
// from the first channel. Throws errort.
mesht importMesh(const std::filesystem::path& path);

// A 3D Studio file through lib3ds: meshes (in their nodes' space), materials with texture names, the node
// hierarchy with pivots and TCB tracks (rotations made absolute), target cameras and lights. Throws errort.
scenet import3ds(const std::filesystem::path& path, std::vector<std::string>* warnings);

// --- What the player leaves out ---

// One warning for a scene with more lights than the player switches on, naming the lights it leaves out.
void warnAboutLights(const scenet& scene, std::vector<std::string>* warnings);

// --- Off-screen rendering with the real engine ---

struct rendert {
    std::string camera;                                       // the camera node to view through
    std::vector<std::pair<std::string, float>> times;         // (text naming the picture, show time in seconds)
    float speed = 1, offset = 0;                              // the placement's speed factor and frame offset
    int width = 640, height = 480;
    std::int32_t rendererKind = 32;                           // video.h: rendererOpenGL or rendererDirect3D
};

// Starts the engine off-screen, loads and sets up the scene (textures from its folder), places it as a movie's
// scene object would, its clock starting at the first time, and draws it at each time in order in the whole frame
// after clearing both buffers, handing each picture as PNG bytes to write. Throws errort for a scene the engine
// refuses or a camera it lacks, before the engine starts.
void render(const std::filesystem::path& file, const rendert& how,
            const std::function<void(const std::string& text, const std::vector<std::uint8_t>& png)>& write);

// The quaternion (w, x, y, z) the player turns a point with by angle radians, right-handed, about axis.
vec4 turn(const vec3& axis, float angle);

}  // namespace k3dtool
