/*
 * Checks the mapping between object and window coordinates and the projection matrices that Camera
 * supplies. A point goes through model-view, projection and viewport to a window position and back
 * again, and the result must match the start. Failures are reported in two ways, through NaN
 * coordinates and through the optional ok flag. The camera tests then compare whole matrices for
 * different ways of setting the projection.
 */
#include "Projection.h"
#include "Camera.h"

#include <QtCore/QRect>
#include <QtGui/QMatrix4x4>
#include <gtest/gtest.h>

#include <cmath>

using namespace scenegraph;

TEST(ProjectionTest, ProjectAndUnprojectRoundTrip)
{
    Camera camera;
    camera.setYFov(40);
    camera.setZNear(3);
    camera.setZFar(1200);
    const QMatrix4x4 projection = camera.projectionTransform(2.0);
    QMatrix4x4 modelView;
    // Puts the points 20 to 70 units in front of the eye, between the near plane at 3 and the far
    // plane at 1200. The aspect of 2 matches the 800 × 400 viewport.
    modelView.translate(0, 0, -50);
    const QRect viewport(0, 0, 800, 400);
    bool ok = false;
    // The centre of view lands in the middle of the viewport.
    const QVector3D centre = project(QVector3D(0, 0, 0), modelView, projection, viewport, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(centre.x(), 400.0f, 1e-3f);
    EXPECT_NEAR(centre.y(), 200.0f, 1e-3f);
    for (const QVector3D &point : {QVector3D(3, -2, 1), QVector3D(-10, 4, -20), QVector3D(0.5f, 0.5f, 30)}) {
        const QVector3D window = project(point, modelView, projection, viewport, &ok);
        ASSERT_TRUE(ok);
        const QVector3D back = unproject(window, modelView, projection, viewport, &ok);
        ASSERT_TRUE(ok);
        EXPECT_NEAR(back.x(), point.x(), 1e-2f);
        EXPECT_NEAR(back.y(), point.y(), 1e-2f);
        EXPECT_NEAR(back.z(), point.z(), 1e-2f);
    }
    // +y is up in window coordinates.
    EXPECT_GT(project(QVector3D(0, 1, 0), modelView, projection, viewport).y(), 200.0f);
}

TEST(ProjectionTest, FailuresAreReportedAsNaN)
{
    const QRect viewport(0, 0, 100, 100);
    bool ok = true;
    // A point in the eye's plane has w = 0.
    QMatrix4x4 perspective;
    perspective.perspective(60, 1, 1, 10);
    EXPECT_TRUE(std::isnan(project(QVector3D(1, 1, 0), QMatrix4x4(), perspective, viewport, &ok).x()));
    EXPECT_FALSE(ok);
    // A singular matrix cannot be inverted.
    QMatrix4x4 flat;
    flat.scale(1, 0, 1);
    // Set back to true before the call, so that a false afterwards must have been written by
    // unproject itself.
    ok = true;
    EXPECT_TRUE(std::isnan(unproject(QVector3D(1, 1, 0.5f), flat, perspective, viewport, &ok).z()));
    EXPECT_FALSE(ok);
    ok = true;
    // A default QRect has zero width and height, so window coordinates cannot be scaled back.
    unproject(QVector3D(1, 1, 0.5f), QMatrix4x4(), perspective, QRect(), &ok);
    EXPECT_FALSE(ok);
}

TEST(CameraTest, HorizontalFieldOfViewRulesWhenSet)
{
    Camera camera;
    camera.setYFov(30);
    const QMatrix4x4 byY = camera.projectionTransform(2.0);
    // tan(x/2) = aspect · tan(y/2): the same projection from the horizontal angle.
    camera.setXFov(2.0 * qRadiansToDegrees(std::atan(2.0 * std::tan(qDegreesToRadians(15.0)))));
    // With tan 15° ≈ 0.268 and aspect 2 the horizontal angle set above is 2 · atan(0.536) ≈ 56.4°,
    // which describes the same frustum as 30° vertically.
    const QMatrix4x4 byX = camera.projectionTransform(2.0);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(byX.constData()[i], byY.constData()[i], 1e-4f);
    // An unusable aspect ratio falls back to square rather than NaN.
    const QMatrix4x4 odd = camera.projectionTransform(std::nan(""));
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(std::isnan(odd.constData()[i]));
    QMatrix4x4 fixed;
    fixed.ortho(-1, 1, -1, 1, 0, 1);
    camera.setProjectionTransform(fixed);
    // A matrix set directly is returned as it is, so the aspect of 3 has no influence.
    EXPECT_EQ(camera.projectionTransform(3.0), fixed);
}
