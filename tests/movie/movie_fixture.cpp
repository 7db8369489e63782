// movie_fixture.cpp -- the recording renderer and the lossless bitmap maker the movie tests share.
#include "movie_fixture.h"

#include <zlib.h>

#include <cstdio>

#include "render/quad.h"
#include "scene/k3d.h"

namespace movietest {

// Stands in for a real renderer by writing what it is asked to draw into the shared recording,
// where tests read it back. Quads are copied field by field, so the record does not depend on the
// caller's quad staying alive. Texture, camera, viewport and depth buffer calls become lines of
// text in call order, and the remaining table entries do nothing or return a fixed value. A
// separate helper builds compressed one-colour bitmaps for the designs.
void recordQuad(quadt* quad)
{
    drawnt d{};
    for (int i = 0; i < 4; ++i) {
        d.x[i] = quad->points[i].x;
        d.y[i] = quad->points[i].y;
        d.u[i] = quad->texCoords[i][0];
        d.v[i] = quad->texCoords[i][1];
        d.color[i] = quad->color[i];
    }
    d.texture = quad->texture;
    recording().quads.push_back(d);
}

namespace {
hdct init(hwndt, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return {}; }
void nothing() {}
void resize(std::int32_t, std::int32_t) {}
// A node may have no name, and building a std::string from a null pointer is undefined, so it is
// recorded as an empty name.
void renderObject(nodet* node, scenet*) { recording().calls.push_back(std::string("RenderObject ") + (node->name ? node->name : "")); }
void addObject(nodet*) {}
void deleteTexture(imaget* image) { recording().calls.push_back("DeleteTexture " + std::to_string(image->texture)); }
void setCamera(camerat* camera)
{
    char text[100];
    // %g drops trailing zeros, so a position of 1, 2.5, 0 is recorded as "SetCamera 1 2.5 0".
    std::snprintf(text, sizeof text, "SetCamera %g %g %g", camera->position.x, camera->position.y, camera->position.z);
    recording().calls.emplace_back(text);
}
void getCameraMatrix(float*) {}
void getBuffer(std::int32_t, std::int32_t, std::int32_t, std::int32_t, void*) {}
std::int32_t showBuffer() { return 1; }
void renderImage(float, float, float, float, float, imaget*) {}
void setLight(lightt*, std::int32_t) {}
void setViewport(float x, float y, float w, float h)
{
    char text[100];
    std::snprintf(text, sizeof text, "setViewport %g %g %g %g", x, y, w, h);
    recording().calls.emplace_back(text);
}
void clearZBuffer() { recording().calls.emplace_back("ClearZBuffer"); }
void resetViewport() { recording().calls.emplace_back("resetViewport"); }
const char* query() { return "recording renderer"; }

renderert table = {
    .initSystem = init, .Close = nothing, .Resize = resize, .RenderObject = renderObject, .addObject = addObject,
    .AddTexture = addTexture, .DeleteTexture = deleteTexture, .SetCamera = setCamera,
    .GetCameraMatrix = getCameraMatrix, .GetBuffer = getBuffer, .ShowBuffer = showBuffer, .ClearBuffer = nothing,
    .ClearZBuffer = clearZBuffer, .RenderImage = renderImage, .SetLight = setLight, .renderQuad = recordQuad,
    .setViewport = setViewport, .resetViewport = resetViewport, .QueryRenderer = query,
};
}  // namespace

renderert* recordingRenderer() { return &table; }

std::vector<std::uint8_t> lossless32(int w, int h, std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {a, r, g, b});
    // compressBound gives the worst-case size, so the buffer is large enough even if the pixels do
    // not shrink.
    uLongf size = compressBound(static_cast<uLong>(pixels.size()));
    // Width and height are stored low byte first: a width of 300 becomes 44, 1.
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(dznformat::pixelKindt::argb32), static_cast<std::uint8_t>(w),
                                     static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(h),
                                     static_cast<std::uint8_t>(h >> 8)};
    constexpr std::size_t header = dznformat::lossless::headerSize;
    out.resize(header + size);
    // On entry size is the room after the header; compress replaces it with the length really
    // written, and the second resize trims the unused tail.
    compress(out.data() + header, &size, pixels.data(), static_cast<uLong>(pixels.size()));
    out.resize(header + size);
    return out;
}

}  // namespace movietest
