// dzn.h -- the DZN toolchain: movie descriptions and the record form in JSON, pictures, off-screen rendering.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dzn/dzn_model.h"

namespace dzn {

using jsont = nlohmann::ordered_json;

// --- The record form: every field of every record, as `quaver dzn dump` prints it ---

jsont toRecords(const designt& design);
std::string printRecords(const jsont& records);   // one line per record where it fits
designt fromRecords(const jsont& records);   // throws errort
bool isRecordForm(const jsont& document);

// Bytes as lower-case hex digits, and back (what names the bytes in messages; throws errort). The record forms
// print bitmap data so, and texts that JSON strings cannot carry as {"hex": "..."}.
std::string hex(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> unhex(const std::string& text, const char* what);

// --- Movie descriptions: bitmaps from picture files, shapes, sprites, keyframed layers ---

// Compiles a description; picture paths are relative to baseDir. Warnings (a bitmap the player will skip) go to
// warnings. Throws errort naming the part of the description at fault.
designt compile(const jsont& description, const std::filesystem::path& baseDir, std::vector<std::string>* warnings);

// --- Pictures ---

struct picturet {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;   // top row first
    bool fromJpeg = false;            // the source was a JPEG file: a photo
};

picturet loadPicture(const std::filesystem::path& path);   // PNG, JPEG or TGA; throws errort

enum class encodingt { automatic, jpeg, jpegAlpha, mapped, lossless16, lossless32 };
encodingt encodingByName(const std::string& name);   // throws errort

// The bitmap format (2 to 5) and its encoded data.
struct encodedt {
    std::uint32_t format;
    std::vector<std::uint8_t> data;
};
encodedt encode(const picturet& picture, encodingt encoding, int quality);
encodingt chooseEncoding(const picturet& picture);

// --- Off-screen rendering with the real player ---

// Starts the player off-screen, loads and prepares the movie, plays it through flick_showDZN at each frame number
// in order (the show clock at frame / 25 seconds) and hands each drawn frame, as PNG bytes, to write with the
// frame's text. rendererKind is the video system's (32 OpenGL, 16 Direct3D 8). Files the movie names (clips) are
// read from members. Throws errort for a movie the player refuses, before the player starts.
void render(std::vector<std::uint8_t> movie, const std::vector<std::pair<std::string, float>>& frames, int width,
            int height, std::int32_t rendererKind, const std::function<void(const std::string& text, const std::vector<std::uint8_t>& png)>& write,
            const std::filesystem::path& members = {});

}  // namespace dzn
