// gl_camera_test.cpp -- the camera's projection and view, and the lights.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gl_fixture.h"
#include "math/math.h"
#include "scene/k3d.h"

namespace {

using namespace gl_test;

using Camera = Drawing;

std::array<float, 16> matrix(GLenum which)
{
    std::array<float, 16> m{};
    glGetFloatv(which, m.data());
    return m;
}

// A camera 10 units in front of the origin along -y, looking along +y: with roll 0 the world's z is the screen's up;
// a roll of a quarter turn makes -x the up direction.
TEST_F(Camera, RollTurnsTheUpVectorInTheXZPlane)
{
    const struct {
        float roll;
        std::array<float, 3> right, up;   // the view matrix's first two rows
    } cases[] = {
        {0.0f, {1, 0, 0}, {0, 0, 1}},
        {std::numbers::pi_v<float> / 2, {0, 0, 1}, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        camerat camera{.unused0 = 0, .position = {0, -10, 0}, .target = {0, 0, 0}, .roll = c.roll, .fov = 1.0f};
        r->SetCamera(&camera);
        std::array<float, 16> m{};
        r->GetCameraMatrix(m.data());
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m[static_cast<std::size_t>(4 * i)], c.right[static_cast<std::size_t>(i)], 1e-6) << "roll " << c.roll;
            EXPECT_NEAR(m[static_cast<std::size_t>(4 * i + 1)], c.up[static_cast<std::size_t>(i)], 1e-6) << "roll " << c.roll;
        }
        EXPECT_NEAR(m[6], -1.0f, 1e-6) << "looking along +y";
        EXPECT_NEAR(m[14], -10.0f, 1e-5) << "the eye is 10 units away";
        EXPECT_EQ(m, matrix(GL_MODELVIEW_MATRIX));
    }
}

// Roll turns the picture about the view axis whichever way the camera looks: the view with roll r is the view with
// roll 0, whose basis is the math library's camera matrix, turned by -r in the view's x-y plane.
TEST_F(Camera, RollTurnsTheViewAboutItsAxisInEveryDirection)
{
    const struct {
        const char* looking;
        pointt position, target;
    } cases[] = {
        {"along x", {-28, 0, 2}, {0, 0, 2}},
        {"along x and down", {-10, 1, 5}, {10, 0, 3}},
        {"along -y", {0, 10, 0}, {0, 0, 0}},
        {"along +y", {0, -10, 0}, {0, 0, 0}},
        {"askew", {4, -14, 6}, {1, 2, -1}},
    };
    for (const auto& c : cases) {
        camerat camera{.unused0 = 0, .position = c.position, .target = c.target, .roll = 0, .fov = 1.0f};
        std::array<float, 16> level{}, basis{};
        r->SetCamera(&camera);
        r->GetCameraMatrix(level.data());
        interfaces.math->cameraMatrix(&camera, basis.data());
        for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(level[i], basis[i], 1e-5) << c.looking << ", element " << i;

        const float roll = 0.7f;
        camera.roll = roll;
        r->SetCamera(&camera);
        std::array<float, 16> rolled{};
        r->GetCameraMatrix(rolled.data());
        const float cs = std::cos(-roll), sn = std::sin(-roll);
        for (std::size_t row = 0; row < 4; ++row) {   // points are rows: p x level x turn
            const float x = level[4 * row], y = level[4 * row + 1];
            EXPECT_NEAR(rolled[4 * row], x * cs - y * sn, 1e-5) << c.looking << ", row " << row;
            EXPECT_NEAR(rolled[4 * row + 1], x * sn + y * cs, 1e-5) << c.looking << ", row " << row;
            EXPECT_NEAR(rolled[4 * row + 2], level[4 * row + 2], 1e-5) << c.looking << ", row " << row;
        }
    }
}

TEST_F(Camera, ProjectionUsesTheFovUnitAndTheReferenceAspect)
{
    r->Resize(800, 400);   // the window's own aspect is ignored
    const float fov = static_cast<float>(60.0 / 43.60936687437331);
    camerat camera{.unused0 = 0, .position = {0, -10, 0}, .target = {0, 0, 0}, .roll = 0, .fov = fov};
    r->SetCamera(&camera);
    const std::array<float, 16> p = matrix(GL_PROJECTION_MATRIX);
    const double f = 1.0 / std::tan(30.0 * std::numbers::pi / 180.0);
    EXPECT_NEAR(p[5], f, 1e-4);
    EXPECT_NEAR(p[0], f * 480.0 / 640.0, 1e-4);
    EXPECT_NEAR(p[10], -(10000.0 + 0.1) / (10000.0 - 0.1), 1e-5);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(Camera, LightsSitAtXMinusZMinusYInTheViewAndGoOffTogether)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -5);   // the view at the call moves the light
    lightt light{.unused0 = {0, 0}, .position = {1, 2, 3}};
    r->SetLight(&light, 2);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT2));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    std::array<float, 4> position{}, diffuse{}, ambient{};
    glGetLightfv(GL_LIGHT2, GL_POSITION, position.data());
    glGetLightfv(GL_LIGHT2, GL_DIFFUSE, diffuse.data());
    glGetLightfv(GL_LIGHT2, GL_AMBIENT, ambient.data());
    EXPECT_EQ(position, (std::array<float, 4>{1, -3, -2 - 5, 1}));
    EXPECT_EQ(diffuse, (std::array<float, 4>{0.2f, 0.2f, 0.2f, 1}));
    EXPECT_EQ(ambient, (std::array<float, 4>{0, 0, 0, 1})) << "the graphics system's default";

    r->SetLight(nullptr, -1);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i)) << i;

    glEnable(GL_LIGHTING);   // with no light on, only lighting goes off
    r->SetLight(nullptr, -1);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

}  // namespace
