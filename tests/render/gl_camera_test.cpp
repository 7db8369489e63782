// gl_camera_test.cpp -- the camera's projection and view, and the lights.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gl_fixture.h"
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
