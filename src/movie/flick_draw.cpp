// flick_draw.cpp -- drawing one shape layer: a bitmap-filled quadrilateral in the 640 x 480 reference frame.
#include "movie/flick_local.h"

#include <cmath>

#include "clip/dv.h"
#include "core/interfaces.h"
#include "core/showclock.h"
#include "image/image.h"
#include "render/quad.h"
#include "render/renderer.h"
#include "scene/k3d.h"

namespace {

constexpr float framePixels = 1.6f;     // reference-frame pixels per movie unit
constexpr float fillUnit = 32.0f;       // bitmap pixels per unit of the fill matrix's bitmap space
constexpr std::int32_t drawablePoints = 5;   // four corners and the first again

}  // namespace

namespace {

// The quad of a bitmap-filled shape: its corners through the layer's matrix, the fill's bitmap space mapped to
// texture coordinates.
void drawQuad(const layert* layer, const objectt* object, const imaget* bitmap, const flickColort& color)
{
    if (object->numPoints != drawablePoints || bitmap->width <= 0 || bitmap->height <= 0) return;

    // F maps movie space back to the fill's bitmap space. A degenerate product has no inverse: nothing to draw.
    flickMatrixt fill;
    flick_matrixMul(&layer->matrix, &object->fillMatrix, &fill);
    const float det = fill.a * fill.d - fill.b * fill.c;
    if (det == 0.0f || !std::isfinite(det)) return;
    flick_matrixInvert(&fill);

    quadt quad{};
    for (int i = 0; i < 4; ++i) {
        const flickPointt p = {flick_getX(&layer->matrix, &object->points[i]), flick_getY(&layer->matrix, &object->points[i])};
        quad.points[i] = {p.x * framePixels, p.y * framePixels, 0.0f};
        quad.texCoords[i][0] = flick_getX(&fill, &p) * fillUnit / static_cast<float>(bitmap->width);
        quad.texCoords[i][1] = flick_getY(&fill, &p) * fillUnit / static_cast<float>(bitmap->height);
    }
    quad.texture = bitmap->texture;
    quad.color[0] = color.red;
    quad.color[1] = color.green;
    quad.color[2] = color.blue;
    quad.color[3] = color.alpha;
    interfaces.renderer->renderQuad(&quad);
}

// The clip's frame for the show clock, uploaded for this one quad, drawn without blending, and deleted again.
void showVideo(const layert* layer, const objectt* object, flickColort color)
{
    auto* clip = static_cast<clipt*>(object->bitmap);
    if (!clip) return;
    dv_followClock(clip, showclock::now());   // direct call: the clock rule belongs to the clip, not to a table
    interfaces.renderer->AddTexture(&clip->image, 0);
    color.alpha = -1.0f;
    drawQuad(layer, object, &clip->image, color);
    interfaces.renderer->DeleteTexture(&clip->image);
}

// The depth buffer is cleared so the scene draws over whatever the movie drew before it; the layer's colour is
// not used.
void showScene(const layert* layer, const objectt* object)
{
    auto* scene = static_cast<scenet*>(object->bitmap);
    if (!scene) return;
    const flick::viewportt v = flick::sceneViewport(layer, object);
    interfaces.renderer->ClearZBuffer();
    interfaces.renderer->setViewport(v.x, v.y, v.w, v.h);
    k3d_showScene(scene);   // direct call: the scene engine has no table
    interfaces.renderer->resetViewport();
}

}  // namespace

namespace flick {

viewportt sceneViewport(const layert* layer, const objectt* object)
{
    const flickPointt corner = {object->xMin, object->yMin};
    const float x = flick_getX(&layer->matrix, &corner), y = flick_getY(&layer->matrix, &corner);
    const float w = object->xMax - object->xMin, h = object->yMax - object->yMin;
    return {x * framePixels, y * framePixels, w * framePixels, h * framePixels};
}

}  // namespace flick

void flick_showShape(layert* layer)
{
    if (layer->objectType != commandPlaceShape) return;
    const auto* object = static_cast<const objectt*>(layer->object);
    if (!object) return;
    const flickColort color = layer->flags & layerHasColor ? layer->color : flickColort{1.0f, 1.0f, 1.0f, 1.0f};
    if (object->kind == kindVideoSurface) return showVideo(layer, object, color);
    if (object->kind == kindSceneViewport) return showScene(layer, object);
    const auto* bitmap = static_cast<const imaget*>(object->bitmap);
    if (bitmap) drawQuad(layer, object, bitmap, color);
}
