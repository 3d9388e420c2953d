/*
 * Runs one node through a table of geometries and checks its extents and bounds. Boxes and planes
 * report their own sizes, a plane having no length, while text and a missing geometry count as
 * zero, so their minimum and maximum coincide.
 */
#include "TWNodeParametricGeometryProperties.h"

#include "BoxGeometry.h"
#include "Node.h"
#include "PlaneGeometry.h"
#include "TextGeometry.h"

#include <gtest/gtest.h>

TEST(TWNodeParametricGeometryProperties, ExtentsComeFromBoxAndPlaneSizes)
{
    struct Case {
        const char *name;
        std::shared_ptr<scenegraph::Geometry> geometry;
        double width, height, length;
    };
    const Case cases[] = {
        {"box", std::make_shared<scenegraph::BoxGeometry>(4.0f, 2.0f, 6.0f), 4, 2, 6},
        {"plane", std::make_shared<scenegraph::PlaneGeometry>(4.0f, 2.0f), 4, 2, 0},
        {"text", std::make_shared<scenegraph::TextGeometry>(QStringLiteral("A")), 0, 0, 0},
        {"none", nullptr, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scenegraph::Node node(c.geometry);
        node.setPosition({10.0f, 20.0f, 30.0f});
        QMatrix4x4 pivot;
        // The pivot is subtracted from the position, which puts the centre at 9, 18, 27. The box,
        // 4 wide, thus spans x from 7 to 11.
        pivot.translate(1.0f, 2.0f, 3.0f);
        node.setPivot(pivot);
        EXPECT_EQ(TW::simpleWidth(node), c.width);
        EXPECT_EQ(TW::simpleHeight(node), c.height);
        EXPECT_EQ(TW::simpleLength(node), c.length);
        EXPECT_EQ(TW::simpleMinX(node), 9 - c.width / 2);
        EXPECT_EQ(TW::simpleMaxX(node), 9 + c.width / 2);
        EXPECT_EQ(TW::simpleMinY(node), 18 - c.height / 2);
        EXPECT_EQ(TW::simpleMaxY(node), 18 + c.height / 2);
        EXPECT_EQ(TW::simpleMinZ(node), 27 - c.length / 2);
        EXPECT_EQ(TW::simpleMaxZ(node), 27 + c.length / 2);
    }
}
