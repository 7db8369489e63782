// gl_image.cpp -- 2D drawing in the 640 x 480 reference frame: screen rectangles and the movie player's quads.
#include "render/gl/gl_local.h"

#include "image/image.h"
#include "render/quad.h"
#include "render/renderer_local.h"

namespace gl {

namespace {

// A frustum whose near plane, one unit in front of the eye, is the reference frame with y downwards: a point
// (x, y, 0) moved by the translation lands on pixel (x, y). Both matrices are pushed.
void beginReferenceFrame()
{
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glFrustum(0.0, state.referenceWidth, state.referenceHeight, 0.0, 1.0, 100.0);
}

// Depth test and depth writes back on, both matrices popped, the model-view matrix selected.
void endReferenceFrame()
{
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void flatState(GLuint texture)
{
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace

// alpha >= 0 blends the picture with that opacity; a negative alpha (or not a number) draws it opaque. The first row
// of the picture's data runs along the top edge.
void k3d_RenderImage(float x, float y, float w, float h, float alpha, imaget* image)
{
    beginReferenceFrame();
    const bool blended = alpha >= 0.0f;
    if (blended) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1.0f, 1.0f, 1.0f, alpha);
    } else {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    flatState(image->texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x, y);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(x + w, y);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(x + w, y + h);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(x, y + h);
    glEnd();
    if (blended) glDisable(GL_BLEND);
    endReferenceFrame();
}

// The colour's alpha picks the blending: exactly -1.0 none; 1.0 the picture as premultiplied colour over the frame;
// anything else the picture scaled by alpha and added. The factors are set in every case.
void k3d_renderQuad(quadt* quad)
{
    beginReferenceFrame();
    const float a = quad->color[3];
    const bool opaque = render::opaqueQuad(a);
    if (opaque) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    } else if (a == 1.0f) {
        // An opaque picture composited at alpha 1 gives its own colour: blending would only read the frame.
        if (!render::isOpaque(quad->texture)) glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    }
    glColor4f(quad->color[0], quad->color[1], quad->color[2], a);
    flatState(quad->texture);
    // Adding the picture scaled by zero leaves every pixel as it was: only the state is set. Faded-out glows are
    // common in movies and cost as much to rasterise as visible ones.
    if (opaque || a != 0.0f) {
        glBegin(GL_QUADS);
        for (int i = 0; i < 4; ++i) {
            glTexCoord2fv(quad->texCoords[i]);
            glVertex2f(quad->points[i].x, quad->points[i].y);
        }
        glEnd();
    }
    if (!opaque) glDisable(GL_BLEND);
    endReferenceFrame();
}

}  // namespace gl
