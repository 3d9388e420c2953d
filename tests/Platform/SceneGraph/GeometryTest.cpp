/*
 * Checks the generated meshes (box, plane, floor and extruded text) by reading their raw vertex
 * data, together with how Geometry handles sources and materials and how Material copies itself
 * and decides on blending. The mesh tests fetch a source by its Semantic, look up entries through
 * an element's indices, and compare them with values worked out from the dimensions. Winding is
 * judged by one shared helper, which the box, plane, floor and text tests call with the direction
 * a face should look.
 */
#include "BoxGeometry.h"
#include "FloorGeometry.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "PlaneGeometry.h"
#include "Program.h"
#include "TextGeometry.h"

#include <gtest/gtest.h>

using namespace scenegraph;

namespace {
// Reads one entry of a tightly packed three-component source. The index is widened before the
// multiplication, so on a 64-bit build the product cannot wrap. It must be below the source's
// vertex count, because nothing is checked here.
QVector3D vec3(const GeometrySource &source, quint32 index)
{
    const size_t i = size_t(index) * 3;
    return QVector3D(source.data[i], source.data[i + 1], source.data[i + 2]);
}

QVector2D vec2(const GeometrySource &source, quint32 index)
{
    const size_t i = size_t(index) * 2;
    return QVector2D(source.data[i], source.data[i + 1]);
}

// Every triangle of the element winds counter-clockwise as seen along `outward`.
void expectFacing(const Geometry &geometry, const GeometryElement &element, const QVector3D &outward)
{
    const auto positions = geometry.source(Semantic::Vertex);
    // Written as i + 2 < size() so that an incomplete last triangle is skipped and an empty list
    // ends the loop at once; size() - 2 would wrap around there.
    for (size_t i = 0; i + 2 < element.indices.size(); i += 3) {
        const QVector3D a = vec3(*positions, element.indices[i]), b = vec3(*positions, element.indices[i + 1]),
                        c = vec3(*positions, element.indices[i + 2]);
        const QVector3D normal = QVector3D::crossProduct(b - a, c - a);
        // The cross product is as long as twice the triangle's area. A triangle squeezed to almost
        // nothing has no usable direction, so it is passed over.
        if (normal.lengthSquared() > 1e-12f)
            EXPECT_GT(QVector3D::dotProduct(normal, outward), 0.0f);
    }
}
} // namespace

TEST(BoxGeometryTest, SixFacesInOrderWithTexturesUprightFromOutside)
{
    // Corners are named as seen from outside, so left and right swap between opposite faces: the
    // front runs from x = -1 to 1, the back from x = 1 to -1.
    struct Face {
        QVector3D normal;
        QVector3D topLeft; // the corner where u = v = 0
        QVector3D bottomRight;
    };
    // A 2 × 4 × 6 box: half extents 1, 2, 3.
    const Face faces[6] = {
        {{0, 0, 1}, {-1, 2, 3}, {1, -2, 3}},    // front
        {{1, 0, 0}, {1, 2, 3}, {1, -2, -3}},    // right
        {{0, 0, -1}, {1, 2, -3}, {-1, -2, -3}}, // back
        {{-1, 0, 0}, {-1, 2, -3}, {-1, -2, 3}}, // left
        {{0, 1, 0}, {-1, 2, -3}, {1, 2, 3}},    // top
        {{0, -1, 0}, {-1, -2, 3}, {1, -2, -3}}, // bottom
    };
    for (float chamfer : {0.0f, 0.5f}) {
        SCOPED_TRACE(chamfer);
        BoxGeometry box(2, 4, 6, chamfer);
        ASSERT_EQ(box.elements().size(), 6u);
        const auto positions = box.source(Semantic::Vertex);
        const auto normals = box.source(Semantic::Normal);
        const auto uvs = box.source(Semantic::TexCoord);
        ASSERT_TRUE(positions && normals && uvs);
        for (int f = 0; f < 6; ++f) {
            SCOPED_TRACE(f);
            const GeometryElement &element = *box.elements()[size_t(f)];
            expectFacing(box, element, faces[f].normal);
            // Without these flags the corner checks below would pass unnoticed if no vertex
            // carried those texture coordinates.
            bool sawTopLeft = false, sawBottomRight = false;
            for (quint32 index : element.indices) {
                const QVector2D uv = vec2(*uvs, index);
                EXPECT_GE(uv.x(), -1e-5f);
                EXPECT_LE(uv.x(), 1.0f + 1e-5f);
                EXPECT_GE(uv.y(), -1e-5f);
                EXPECT_LE(uv.y(), 1.0f + 1e-5f);
                EXPECT_NEAR(vec3(*normals, index).length(), 1.0f, 1e-4f);
                // Without a chamfer the corners sit exactly on the box; with one they lie inside it.
                if (uv.distanceToPoint(QVector2D(0, 0)) < 1e-5f) {
                    sawTopLeft = true;
                    // With a radius of 0.5 the rounding comes as near as 0.5 · (√3 − 1) ≈ 0.37 to
                    // the sharp corner, so the looser limit of 0.5 leaves it some room.
                    if (chamfer == 0.0f)
                        EXPECT_LT(vec3(*positions, index).distanceToPoint(faces[f].topLeft), 1e-5f);
                    else
                        EXPECT_LT(vec3(*positions, index).distanceToPoint(faces[f].topLeft), 0.5f);
                }
                if (uv.distanceToPoint(QVector2D(1, 1)) < 1e-5f) {
                    sawBottomRight = true;
                    if (chamfer == 0.0f)
                        EXPECT_LT(vec3(*positions, index).distanceToPoint(faces[f].bottomRight), 1e-5f);
                }
            }
            EXPECT_TRUE(sawTopLeft && sawBottomRight);
        }
        // Nothing pokes out of the box; a chamfer keeps the faces' middles in place.
        const BoundingBox bounds = box.Geometry::boundingBox();
        // Half of the first size, 2, and below it half of the third, 6. Both must hold with the
        // chamfer as well.
        EXPECT_NEAR(bounds.max.x(), 1.0f, 1e-4f);
        EXPECT_NEAR(bounds.min.z(), -3.0f, 1e-4f);
    }
}

TEST(BoxGeometryTest, ChamferedEdgesAreRoundAndSizeChangesRebuild)
{
    BoxGeometry box(2, 2, 2, 0.5f);
    box.setChamferSegmentCount(8);
    const auto positions = box.source(Semantic::Vertex);
    // Every vertex lies on the rounded box: at distance r from the inner box of half extent 0.5.
    for (quint32 i = 0; i < quint32(positions->vertexCount()); ++i) {
        const QVector3D p = vec3(*positions, i);
        // Clamping each coordinate finds the nearest point of the inner box. A vertex at (1, 0.5,
        // 0.5) clamps to (0.5, 0.5, 0.5), which is 0.5 away as required.
        const QVector3D clamped(std::clamp(p.x(), -0.5f, 0.5f), std::clamp(p.y(), -0.5f, 0.5f),
                                std::clamp(p.z(), -0.5f, 0.5f));
        EXPECT_NEAR(p.distanceToPoint(clamped), 0.5f, 1e-4f);
    }
    // Taken before the resize, so that the comparison can show that the number changed with the
    // mesh.
    const quint64 revision = box.meshRevision();
    box.setWidth(4.0f);
    EXPECT_NE(box.meshRevision(), revision);
    // Naming Geometry:: calls the base version without virtual dispatch, so any override in
    // BoxGeometry is bypassed. A width of 4 puts the side at x = 2.
    EXPECT_NEAR(box.Geometry::boundingBox().max.x(), 2.0f, 1e-4f);
    // A radius beyond half the smallest side is limited to it.
    box.setChamferRadius(10.0f);
    // The sides are now 4, 2 and 2, so the radius stops at 1 and the top stays at y = 1.
    EXPECT_NEAR(box.Geometry::boundingBox().max.y(), 1.0f, 1e-4f);
}

TEST(PlaneGeometryTest, PlaneFacesPlusZWithImageCoordinates)
{
    for (float radius : {0.0f, 1.0f}) {
        SCOPED_TRACE(radius);
        PlaneGeometry plane(4, 2, radius);
        ASSERT_EQ(plane.elements().size(), 1u);
        expectFacing(plane, *plane.elements()[0], QVector3D(0, 0, 1));
        const auto positions = plane.source(Semantic::Vertex);
        const auto uvs = plane.source(Semantic::TexCoord);
        for (quint32 i = 0; i < quint32(positions->vertexCount()); ++i) {
            const QVector3D p = vec3(*positions, i);
            const QVector2D uv = vec2(*uvs, i);
            // u runs from 0 at x = -2 to 1 at x = 2. It depends on the position alone, so rounding
            // the corners cuts the image off there and does not squeeze it.
            EXPECT_NEAR(uv.x(), (p.x() + 2.0f) / 4.0f, 1e-5f);
            EXPECT_NEAR(uv.y(), (1.0f - p.y()) / 2.0f, 1e-5f); // v = 0 at the top
        }
        const BoundingBox bounds = plane.Geometry::boundingBox();
        EXPECT_NEAR(bounds.max.x(), 2.0f, 1e-5f);
        EXPECT_NEAR(bounds.min.y(), -1.0f, 1e-5f);
    }
    // Rounded corners cut the corner points off.
    PlaneGeometry rounded(4, 2, 1.0f);
    const auto positions = rounded.source(Semantic::Vertex);
    // With radius 1 the arc of this corner is centred on (1, 0), and its nearest point to (2, 1)
    // is √2 − 1 ≈ 0.41 away, just over the limit.
    for (quint32 i = 0; i < quint32(positions->vertexCount()); ++i)
        EXPECT_GT(vec3(*positions, i).distanceToPoint(QVector3D(2, 1, 0)), 0.4f);
}

TEST(FloorGeometryTest, FloorLiesInTheGroundPlaneFacingUp)
{
    FloorGeometry floor(100);
    expectFacing(floor, *floor.elements()[0], QVector3D(0, 1, 0));
    EXPECT_FLOAT_EQ(floor.boundingBox().size().y(), 0.0f);
    // The constructor's argument is the full side length, not a half extent.
    EXPECT_FLOAT_EQ(floor.boundingBox().size().x(), 100.0f);
}

TEST(GeometryTest, SourcesAreReplacedBySemanticAndChannelAndMaterialsRepeat)
{
    Geometry geometry({GeometrySource::make(Semantic::Vertex, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}),
                       GeometrySource::make(Semantic::TexCoord, 2, {0, 0, 1, 0, 0, 1})},
                      {GeometryElement::make({0, 1, 2}), GeometryElement::make({2, 1, 0})});
    const quint64 revision = geometry.meshRevision();
    geometry.setSource(GeometrySource::make(Semantic::TexCoord, 2, {5, 5, 5, 5, 5, 5}, 1));
    geometry.setSource(GeometrySource::make(Semantic::Vertex, 3, {0, 0, 0, 2, 0, 0, 0, 2, 0}));
    // Two sources at the start plus one: the new texture coordinates went to channel 1 and were
    // added, while the new vertices took the place of the old ones.
    EXPECT_EQ(geometry.sources().size(), 3u);
    EXPECT_FLOAT_EQ(geometry.source(Semantic::TexCoord, 0)->data[2], 1.0f);
    EXPECT_FLOAT_EQ(geometry.source(Semantic::TexCoord, 1)->data[0], 5.0f);
    // The 2 comes from the replaced vertices; bounds kept from the first set would still say 1.
    EXPECT_FLOAT_EQ(geometry.boundingBox().max.x(), 2.0f);
    EXPECT_NE(geometry.meshRevision(), revision);
    EXPECT_EQ(geometry.source(Semantic::Color), nullptr);

    EXPECT_EQ(geometry.materialForElement(1), nullptr);
    auto red = std::make_shared<Material>();
    geometry.setMaterials({red});
    // The list holds one material, yet element 1 finds it too, so a short list does not leave
    // later elements without one.
    EXPECT_EQ(geometry.materialForElement(1), red);
}

TEST(MaterialTest, CopyIsIndependentAndBlendingFollowsContents)
{
    Material material;
    EXPECT_FALSE(material.needsBlending());
    material.diffuse().setColor(QColor(255, 0, 0, 128));
    EXPECT_TRUE(material.needsBlending());
    // Opaque again, so that the next check depends on the transparency alone.
    material.diffuse().setColor(Qt::red);
    material.setTransparency(0.5f);
    EXPECT_TRUE(material.needsBlending());
    material.setTransparency(1.0f);
    material.diffuse().setWrapS(WrapMode::Mirror);
    material.diffuse().setMipFilter(FilterMode::Linear);

    const auto copy = material.copy();
    EXPECT_EQ(copy->diffuse().presentationColor(), QColor(Qt::red));
    EXPECT_EQ(copy->diffuse().wrapS(), WrapMode::Mirror);
    EXPECT_EQ(copy->diffuse().mipFilter(), FilterMode::Linear);
    // The original stays red only if the copy has a diffuse property of its own.
    copy->diffuse().setColor(Qt::green);
    EXPECT_EQ(material.diffuse().presentationColor(), QColor(Qt::red));

    auto program = std::make_shared<Program>();
    program->setOpaque(false);
    material.setProgram(program);
    EXPECT_TRUE(material.needsBlending());
    // The program, unlike the properties, is shared: both materials point to the same object.
    EXPECT_EQ(material.copy()->program(), program);

    // Numbers read as grey; an image as white (the image supplies the colour).
    MaterialProperty number(0.5f);
    EXPECT_NEAR(number.presentationColor().redF(), 0.5, 0.01);
    QImage image(2, 2, QImage::Format_RGB32);
    MaterialProperty textured(image);
    EXPECT_TRUE(textured.hasImage());
    EXPECT_EQ(textured.presentationColor(), QColor(Qt::white));
}

TEST(TextGeometryTest, TextIsExtrudedAboveTheBaselineWithFacesOutward)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(20);
    TextGeometry text(QStringLiteral("Ob"), font, 3.0f);
    // As the checks below show, element 0 faces +z, element 1 faces −z and element 2 holds the
    // walls between them.
    ASSERT_EQ(text.elements().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(text.elements()[i]->indices.empty()) << i;
    const BoundingBox box = text.boundingBox();
    EXPECT_NEAR(box.min.z(), 0.0f, 1e-5f);
    EXPECT_NEAR(box.max.z(), 3.0f, 1e-5f);
    EXPECT_GT(box.max.y(), 10.0f); // capitals stand above the baseline, y up
    // Neither letter has a descender, so only a small overshoot of the round shapes below the
    // baseline is allowed for.
    EXPECT_GT(box.min.y(), -2.0f);
    EXPECT_GE(box.min.x(), -1.0f);
    expectFacing(text, *text.elements()[0], QVector3D(0, 0, 1));
    expectFacing(text, *text.elements()[1], QVector3D(0, 0, -1));

    // The front covers the letters' area: the hole of the O is left open. The O's outline centre is empty.
    const auto positions = text.source(Semantic::Vertex);
    const GeometryElement &front = *text.elements()[0];
    const float oCentreX = box.min.x() + 0.25f * box.size().x(); // roughly the middle of the O
    const QVector2D centre(oCentreX, box.max.y() / 2.0f);
    int covering = 0;
    for (size_t i = 0; i + 2 < front.indices.size(); i += 3) {
        const QVector3D a = vec3(*positions, front.indices[i]), b = vec3(*positions, front.indices[i + 1]),
                        c = vec3(*positions, front.indices[i + 2]);
        // Gives twice the signed area of p, q and the centre, which is positive when the centre
        // lies left of the line from p to q. With p = (0, 0), q = (2, 0) and the centre at (1, 1)
        // it is 2 · 1 − 0 · 1 = 2. Three positive results put the centre inside a
        // counter-clockwise triangle, the winding expectFacing has already checked for the front.
        const auto side = [&](const QVector3D &p, const QVector3D &q) {
            return (q.x() - p.x()) * (centre.y() - p.y()) - (q.y() - p.y()) * (centre.x() - p.x());
        };
        if (side(a, b) > 0 && side(b, c) > 0 && side(c, a) > 0)
            ++covering;
    }
    EXPECT_EQ(covering, 0);

    // Walls wind as their normals point, and the leftmost wall faces left (away from the solid).
    const auto normals = text.source(Semantic::Normal);
    const GeometryElement &sides = *text.elements()[2];
    quint32 leftmost = sides.indices.front();
    for (size_t i = 0; i + 2 < sides.indices.size(); i += 3) {
        const QVector3D a = vec3(*positions, sides.indices[i]), b = vec3(*positions, sides.indices[i + 1]),
                        c = vec3(*positions, sides.indices[i + 2]);
        // Unlike expectFacing, this makes no exception for degenerate triangles: a wall triangle
        // without area gives 0 and fails.
        EXPECT_GT(QVector3D::dotProduct(QVector3D::crossProduct(b - a, c - a), vec3(*normals, sides.indices[i])), 0.0f);
        for (quint32 index : {sides.indices[i], sides.indices[i + 1], sides.indices[i + 2]})
            if (vec3(*positions, index).x() < vec3(*positions, leftmost).x())
                leftmost = index;
    }
    // The solid lies to the right of its leftmost vertex, so a normal with positive x here would
    // point into the letter.
    EXPECT_LT(vec3(*normals, leftmost).x(), 0.0f);

    text.setString(QString());
    EXPECT_TRUE(text.boundingBox().isEmpty());
}
