// gl_camera.cpp -- the 3D projection and view of a scene, and its lights.
#include "render/gl/gl_local.h"

#include <GL/glu.h>

#include <numbers>

#include "render/renderer_local.h"
#include "scene/k3d.h"

namespace gl {

namespace {
constexpr int lightCount = 8;
constexpr double degreesPerRadian = 180.0 / std::numbers::pi;
}  // namespace

// The aspect is the reference frame's, whatever the window's. The look-at keeps the world's z axis up on the screen;
// roll then turns the view about its own axis, whichever way the camera looks.
void k3d_SetCamera(camerat* camera)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(camera->fov * render::fovToDegrees, static_cast<double>(state.referenceWidth) / state.referenceHeight, 0.1f, 10000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(-camera->roll * degreesPerRadian, 0.0, 0.0, 1.0);
    gluLookAt(camera->position.x, camera->position.y, camera->position.z, camera->target.x, camera->target.y,
              camera->target.z, 0.0, 0.0, 1.0);
}

void k3d_GetCameraMatrix(float* m) { glGetFloatv(GL_MODELVIEW_MATRIX, m); }

// A positional light at (x, -z, -y), taken through the current model-view matrix, the camera's view. Ambient and
// specular colours keep the graphics system's defaults. (null, -1) switches every light and lighting off.
void k3d_SetLight(lightt* light, std::int32_t n)
{
    if (n == -1) {
        for (int i = 0; i < lightCount; ++i) glDisable(GL_LIGHT0 + i);
        glDisable(GL_LIGHTING);
        return;
    }
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(n);
    glEnable(id);
    glEnable(GL_LIGHTING);
    const GLfloat diffuse[] = {0.2f, 0.2f, 0.2f, 1.0f};
    glLightfv(id, GL_DIFFUSE, diffuse);
    const GLfloat position[] = {light->position.x, -light->position.z, -light->position.y, 1.0f};
    glLightfv(id, GL_POSITION, position);
}

}  // namespace gl
