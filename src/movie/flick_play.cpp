// flick_play.cpp -- timeline playback: the look-ahead pass, the playback pass, replaying missed frames.
//
// Every call works out two states of each layer: the current frame's (matrix, color) and the following frame's
// (nextMatrix, nextColor), then moves the first toward the second by the fractional frame position and draws.
#include "movie/flick_local.h"

#include <cmath>
#include <cstring>

#include "core/showclock.h"

namespace {

constexpr flickMatrixt identity = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// The whole frame k and the fraction frac of a timeline's position; k = -1 when the position names no frame
// (a negative or non-finite clock).
struct positiont {
    int k;
    float frac;
};

// A one-frame timeline is at frame 0 whatever its clock says. Otherwise the clock splits into
// whole and fractional parts: 3.25 in a ten-frame timeline gives k = 3 and frac = 0.25.
positiont position(const moviet* movie)
{
    if (movie->numFrames == 1) return {0, 0.0f};
    const float t = movie->currentFrame;
    // The range test is negated as a whole so that a NaN clock, which fails both comparisons, also
    // ends up here.
    if (!(t >= 0.0f && t < static_cast<float>(movie->numFrames))) return {-1, 0.0f};
    const float frac = std::fmod(t, 1.0f);
    return {static_cast<int>(t - frac), frac};
}

// The depth indexes the array directly, so it must lie between 0 and MAX_LAYERS - 1.
layert* layerAt(moviet* movie, std::int32_t depth) { return &movie->layers[depth]; }

// The layer a sprite placement writes: it takes the sprite's timeline, unless the placement (id -1) moves the sprite
// already there.
layert* spriteLayer(moviet* movie, const placeSpritet* spr)
{
    layert* layer = layerAt(movie, spr->depth);
    layer->type = commandPlaceSprite;
    if (spr->id != -1) {
        layer->object = spr->sMovie;
        // An objectType of 0 makes timeline() return null, so both passes stop at a sprite without
        // a timeline.
        layer->objectType = spr->sMovie ? commandPlaceSprite : 0;
    }
    // Cleared on each placement; place() sets the colour flag again if this placement or its
    // parent brings a colour.
    layer->flags = 0;
    return layer;
}

// Applies a placement's matrix and colour transform to a layer's target pair (matrix and color, or nextMatrix
// and nextColor).
void place(layert* layer, flickMatrixt* targetMatrix, flickColort* targetColor, const flickMatrixt* matrix,
           const colorTransformt* color, const flickMatrixt* parentMatrix, const flickColort* parentColor)
{
    // With a matrix of its own the placement needs a non-null parent, since the product reads it.
    // Without one it takes the parent's matrix, unless that is all zero or the identity; then the
    // target keeps what an earlier placement left there.
    if (matrix) flick_matrixMul(parentMatrix, matrix, targetMatrix);
    else if (parentMatrix && !is_null(parentMatrix) && !is_ident(parentMatrix)) *targetMatrix = *parentMatrix;
    if (color) {
        flick_getColor(targetColor, color);
        layer->flags |= layerHasColor;
    }
    // The parent's colour replaces the placement's own; the two are not multiplied.
    if (parentColor) {
        *targetColor = *parentColor;
        layer->flags |= layerHasColor;
    }
}

// The object pointer is untyped, so objectType has to be checked before the cast. Other layers
// give null, which both passes accept and return from.
moviet* timeline(const layert* layer)
{
    return layer->objectType == commandPlaceSprite ? static_cast<moviet*>(layer->object) : nullptr;
}

}  // namespace

// --- Matrices and colours ---

void flick_matrixMul(const flickMatrixt* p, const flickMatrixt* m, flickMatrixt* out)
{
    // The product is built in a local first, so out may be the same matrix as p or m. The result
    // applies m, then p: with p scaling by 2 and moving by 10, and m moving by 5, tx becomes 2 * 5
    // + 10 = 20.
    const flickMatrixt r = {
        p->a * m->a + p->b * m->c,          p->a * m->b + p->b * m->d,
        p->c * m->a + p->d * m->c,          p->c * m->b + p->d * m->d,
        p->a * m->tx + p->b * m->ty + p->tx, p->c * m->tx + p->d * m->ty + p->ty,
    };
    *out = r;
}

float flick_getX(const flickMatrixt* m, const flickPointt* p) { return m->a * p->x + m->b * p->y + m->tx; }
float flick_getY(const flickMatrixt* m, const flickPointt* p) { return m->c * p->x + m->d * p->y + m->ty; }

void flick_matrixInvert(flickMatrixt* m)
{
    // The determinant divides each coefficient, so the matrix must not be singular.
    const float det = m->a * m->d - m->b * m->c;
    const float a = m->d / det, b = -(m->b / det), c = -(m->c / det), d = m->a / det;
    // The translation is carried through the coefficients just inverted, so it has to come after
    // them. A scale of 2 with tx = 10 inverts to a scale of 0.5 with tx = -5.
    const float tx = -(a * m->tx + b * m->ty), ty = -(c * m->tx + d * m->ty);
    *m = {a, b, c, d, tx, ty};
}

bool is_null(const flickMatrixt* m)
{
    // Walks the matrix as six consecutive floats starting at a, so the struct must hold those six
    // fields first and without gaps.
    const float* v = &m->a;
    // The sign bit is tested as well, so a matrix containing -0.0 does not count as null.
    for (int i = 0; i < 6; ++i)
        if (std::signbit(v[i]) || v[i] != 0.0f) return false;
    return true;
}

bool is_ident(const flickMatrixt* m)
{
    // Exact comparison: a matrix that is off by a rounding error is not the identity.
    return m->a == 1.0f && m->b == 0.0f && m->c == 0.0f && m->d == 1.0f && m->tx == 0.0f && m->ty == 0.0f;
}

void flick_getColor(flickColort* out, const colorTransformt* ct)
{
    constexpr double unit = 0.00392156862745098;   // 1 / 255
    // Adds the scaled addend to the multiplier and clamps to 0..1. A multiplier of 0.5 with an
    // addend of 51 gives 0.5 + 0.2 = 0.7.
    auto component = [](float multiplier, std::int32_t addend) {
        const float v = static_cast<float>(multiplier + addend * unit);
        return v > 1.0f ? 1.0f : v < 0.0f ? 0.0f : v;
    };
    out->red = component(ct->redMul, ct->redAdd);
    out->green = component(ct->greenMul, ct->greenAdd);
    out->blue = component(ct->blueMul, ct->blueAdd);
    out->alpha = component(ct->alphaMul, ct->alphaAdd);
}

// Blends in place: t = 0 leaves c as it is, t = 1 brings it to the target.
void flick_colorInterpolate(flickColort* c, const flickColort* target, float t)
{
    c->red += (target->red - c->red) * t;
    c->green += (target->green - c->green) * t;
    c->blue += (target->blue - c->blue) * t;
    c->alpha += (target->alpha - c->alpha) * t;
}

void flick_matrixInterpolate(flickMatrixt* m, const flickMatrixt* target, float t)
{
    // An all-zero matrix marks a state that was never placed; blending with it would shrink the
    // layer toward nothing, so the matrix is left alone.
    if (t == 0.0f || !m || !target || is_null(m) || is_null(target)) return;
    // The blend overwrites its own start value: a going from 1 to 2 at t = 0.25 is stored as 1.25.
    // Blending afresh therefore needs the layer placed again first.
    m->a += (target->a - m->a) * t;
    m->b += (target->b - m->b) * t;
    m->c += (target->c - m->c) * t;
    m->d += (target->d - m->d) * t;
    m->tx += (target->tx - m->tx) * t;
    m->ty += (target->ty - m->ty) * t;
}

// --- The two passes ---

void flick_traceMovieFrame(moviet* movie, const flickMatrixt* parentMatrix, const flickColort* parentColor)
{
    if (!movie || !movie->layers) return;
    const positiont at = position(movie);
    if (at.k < 0) return;
    // An offset of 1 reads the following frame, an offset of 0 the current one.
    int k = at.k + flick::state.traceOffset;
    if (k > movie->numFrames) return;
    // On the last frame there is no following one, so the last frame serves as its own target and
    // the layers hold still. With ten frames and a clock of 9.5, k is 9 + 1 = 10 and becomes 9.
    if (k == movie->numFrames) k = movie->numFrames - 1;
    if (movie->numFrames == 1) k = 0;
    // Placements write the next state here. Removals are skipped, because the layer still has to
    // be drawn during the current frame.
    for (commandt* node = movie->frames[k].first; node; node = node->next) {
        if (node->type == commandPlaceShape) {
            const placeObjectt* shape = node->data.shape;
            layert* layer = layerAt(movie, shape->depth);
            layer->type = commandPlaceShape;
            layer->flags = 0;
            place(layer, &layer->nextMatrix, &layer->nextColor, shape->matrix, shape->color, parentMatrix, parentColor);
        } else if (node->type == commandPlaceSprite) {
            const placeSpritet* spr = node->data.spr;
            layert* layer = spriteLayer(movie, spr);
            place(layer, &layer->nextMatrix, &layer->nextColor, spr->matrix, spr->color, parentMatrix, nullptr);
        }
    }
    // Goes over the layers rather than the commands, so a sprite placed in an earlier frame has
    // its own timeline traced too.
    for (int depth = 0; depth < MAX_LAYERS; ++depth) {
        layert* layer = layerAt(movie, depth);
        if (layer->type != commandPlaceSprite) continue;
        flick_traceMovieFrame(timeline(layer), &layer->nextMatrix,
                              layer->flags & layerHasColor ? &layer->nextColor : nullptr);
    }
}

void flick_showMovieFrame(moviet* movie, const flickMatrixt* parentMatrix, const flickColort* parentColor)
{
    if (!movie || !movie->layers) return;
    const positiont at = position(movie);
    const float frac = movie->numFrames == 1 ? 0.0f : at.frac;
    // A position that names no frame plays no commands, but the layers are still walked with what
    // they hold and the clock is still set at the end.
    for (commandt* node = at.k < 0 ? nullptr : movie->frames[at.k].first; node; node = node->next) {
        if (node->type == commandRemove) {
            // A removal clears the type alone; matrices, colours and object stay in the layer
            // until something overwrites them.
            layerAt(movie, node->data.depth)->type = 0;
        } else if (node->type == commandPlaceShape) {
            const placeObjectt* shape = node->data.shape;
            layert* layer = layerAt(movie, shape->depth);
            layer->type = commandPlaceShape;
            layer->object = shape->object;
            layer->objectType = shape->object ? commandPlaceShape : 0;
            layer->flags = 0;
            place(layer, &layer->matrix, &layer->color, shape->matrix, shape->color, parentMatrix, parentColor);
        } else if (node->type == commandPlaceSprite) {
            const placeSpritet* spr = node->data.spr;
            layert* layer = spriteLayer(movie, spr);
            place(layer, &layer->matrix, &layer->color, spr->matrix, spr->color, parentMatrix, parentColor);
        }
    }
    // Depth 0 first: higher depths cover lower ones.
    for (int depth = 0; depth < MAX_LAYERS; ++depth) {
        layert* layer = layerAt(movie, depth);
        if (layer->type == commandPlaceSprite) {
            // During a replay the matrices stay at their whole-frame values, while the nested
            // timeline below is still played so that its layers keep up.
            if (flick::state.drawEnabled) {
                flick_matrixInterpolate(&layer->matrix, &layer->nextMatrix, frac);
                flick_colorInterpolate(&layer->color, &layer->nextColor, frac);
            }
            // The blended matrix becomes the parent of the nested timeline, so the blend must come
            // first.
            flick_showMovieFrame(timeline(layer), &layer->matrix, layer->flags & layerHasColor ? &layer->color : nullptr);
        } else if (layer->type == commandPlaceShape && flick::state.drawEnabled) {
            flick_matrixInterpolate(&layer->matrix, &layer->nextMatrix, frac);
            flick_colorInterpolate(&layer->color, &layer->nextColor, frac);
            flick_showShape(layer);
        } else if (layer->type == commandPlaceShape) {
            // Replayed frames draw nothing, but their shape layers are still handed on here, after
            // flick_rewindMovie has set replayTime.
            flick::startObjectClock(layer);
        }
    }
    // The commands above ran for the position stored by the previous call; this stores the one the
    // next call will play. Each timeline wraps at its own length: ten frames at a show time of
    // 23.5 give 3.5.
    movie->currentFrame = std::fmod(flick::state.showTime, static_cast<float>(movie->numFrames));
}

void flick_rewindMovie(moviet* movie, float distance)
{
    // Replay starts at the whole frame after the last position: 3.25 gives 4.
    flick::state.showTime = std::floor(movie->currentFrame + 1.0f);
    if (flick::state.showTime > static_cast<float>(movie->numFrames)) return;
    // A jump too far for an int replays as far as one reaches; the main timeline has ended long before.
    const float steps = std::floor(distance);
    const int n = steps < 2147483520.0f ? static_cast<int>(steps) : 2147483520;
    flick::state.drawEnabled = 0;
    // Skipped frames may place or remove layers that later frames build on, so they are played in
    // order. From 3.25, the first step plays frame 3 and moves the clock to 4, the second plays
    // frame 4 and moves it to 5.
    for (int i = 0; n >= 0 && i <= n; ++i) {
        flick::state.traceOffset = 1;
        // Tracing comes before showing, because showing moves the clock that tracing reads.
        flick_traceMovieFrame(movie, &identity, nullptr);
        flick::state.traceOffset = 0;
        flick::state.replayTime = static_cast<float>(showclock::movieSeconds(flick::state.showTime));
        flick_showMovieFrame(movie, &identity, nullptr);
        flick::state.showTime += 1.0f;
    }
    flick::state.drawEnabled = 1;
}

void flick::restartPlayback(designt* design)
{
    if (!design || !design->movies) return;
    for (std::int32_t i = 0; i < design->numMovies; ++i) {
        moviet* movie = design->movies[i];
        if (!movie || !movie->layers) continue;
        // Zeroing empties the layers in one go: type 0 is what a removal leaves, and an all-zero
        // matrix is one that interpolation skips until it is placed.
        std::memset(static_cast<void*>(movie->layers.ptr), 0, MAX_LAYERS * sizeof(layert));
        movie->currentFrame = 0.0f;
    }
}

// Returns 1 when there is no design or the frame lies past the main timeline's end, else 0; a
// frame equal to numFrames still gives 0. The design's first movie is the main timeline and must
// exist.
std::int32_t flick_showDZN(designt* design, float frame)
{
    if (!design) return 1;
    moviet* main = design->movies[0];
    flick::state.showTime = frame;
    if (frame == 0.0f) {
        flick::state.traceOffset = 0;   // the look-ahead starts from frame 0 itself
        flick_traceMovieFrame(main, &identity, nullptr);
    }
    flick::state.traceOffset = 1;
    flick_traceMovieFrame(main, &identity, nullptr);
    // A gap of more than one frame means some were missed. From 3.25, a call for 3.75 goes
    // straight on, while a call for 6.5 replays first.
    if (frame - main->currentFrame > 1.0f) flick_rewindMovie(main, frame - main->currentFrame);
    // The replay advances showTime, so it is put back before the pass that copies it into the
    // timelines' clocks.
    flick::state.showTime = frame;
    flick::state.drawEnabled = 1;
    flick_showMovieFrame(main, &identity, nullptr);
    return static_cast<float>(main->numFrames) < frame ? 1 : 0;
}
