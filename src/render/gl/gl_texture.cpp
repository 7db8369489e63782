// gl_texture.cpp -- texture upload at power-of-two sizes, with point-sampled reduced levels for scene textures.
#include "render/gl/gl_local.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/interfaces.h"
#include "image/image.h"
#include "render/renderer_local.h"

namespace gl {

namespace {

// The first reduced level of the largest texture, 1024 x 1024: every reduced level fits.
constexpr std::size_t levelScratchBytes = 512 * 512 * 4;

struct freeScratch {
    void operator()(std::uint32_t* block) const { std::free(block); }
};

// Pixel (x, y) of level k is pixel (x * 2^k, y * 2^k) of level 0: no averaging. Levels go down to 1 x 1, a dimension
// that reaches 1 staying there.
void uploadReducedLevels(const imaget* image, GLenum order)
{
    std::unique_ptr<std::uint32_t, freeScratch> level(static_cast<std::uint32_t*>(std::malloc(levelScratchBytes)));
    if (!level) return;
    const auto* base = static_cast<const std::uint32_t*>(image->raw.ptr);
    std::int32_t w = image->width, h = image->height;
    for (int k = 1; w > 1 || h > 1; ++k) {
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
        if (static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 > levelScratchBytes) return;
        render::sampleLevel(base, image->width, k, w, h, level.get(), static_cast<std::size_t>(w), false);
        glTexImage2D(GL_TEXTURE_2D, k, 4, w, h, 0, order, GL_UNSIGNED_BYTE, level.get());
    }
}

}  // namespace

// The record keeps its natural size while raw holds the picture resampled to powers of two.
void k3d_AddTexture(imaget* image, std::int32_t mipmap)
{
    const imaget entry = *image;
    interfaces.image->adjustTo2n(image);
    render::loadingStep();   // every texture made while the show loads advances the loading animation

    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum order = (image->format & imageBGRA) ? GL_BGRA : GL_RGBA;
    glTexImage2D(GL_TEXTURE_2D, 0, 4, image->width, image->height, 0, order, GL_UNSIGNED_BYTE, image->raw);
    render::noteTexture(name, image);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (!mipmap) {   // movie bitmaps and video frames; GL_CLAMP would fade their edges into the black border colour
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    } else {         // scene textures
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        uploadReducedLevels(image, order);
    }
    image->texture = name;
    image->width = entry.width;
    image->height = entry.height;
}

// The handle stays in the record.
void k3d_DeleteTexture(imaget* image)
{
    const GLuint name = image->texture;
    glDeleteTextures(1, &name);
    render::forgetTexture(name);
}

}  // namespace gl
