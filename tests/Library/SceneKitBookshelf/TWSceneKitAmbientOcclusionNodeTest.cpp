/*
 * Checks where the shading bands of an ambient occlusion node land on a surface, how dark they
 * start and what a copy of the node keeps. Nothing is drawn: a test sets distances, hands
 * bandsForModelTransform() a model matrix and maps the returned gradient vertices through model
 * and band transform. The model stretches a unit square centred on the origin, while distances are
 * in its parent's units, so the expected rectangles hold only if the bands undo the scale. Bands
 * come in the order left, bottom, right, top, with unshaded sides left out, and the tests index
 * them by it.
 */
#include "TWSceneKitAmbientOcclusionNode.h"
#include "TWSceneKitLightweightGLGradient.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// The scale is the surface's size: a unit square centred on the origin becomes x by y units around
// (100, 50).
QMatrix4x4 scaled(float x, float y)
{
    QMatrix4x4 model;
    model.translate(100, 50, -3); // placement must not matter
    model.scale(x, y, 1);
    return model;
}

// The area a band covers, in the units of the model transform's parent.
QRectF coveredRect(const TWSceneKitAmbientOcclusionNode::Band &band, const QMatrix4x4 &model)
{
    // The limits start far outside the tested surfaces, so the first vertex replaces them all.
    // Taking minimum and maximum makes the result independent of how a band's transform turns the
    // gradient.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const QVector3D &vertex : band.gradient->vertices()) {
        const QVector3D point = (model * band.transform).map(vertex);
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    // QRectF's top is the smallest y here, although y points up in the scene, so a band at the
    // lower edge has the smaller top.
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

// Where the darkest end of a band (the gradient's location 0) lies.
QVector3D startOf(const TWSceneKitAmbientOcclusionNode::Band &band, const QMatrix4x4 &model)
{
    // The first two vertices span the gradient's starting edge, so their mean is the midpoint of
    // that edge.
    const auto &vertices = band.gradient->vertices();
    return (model * band.transform).map((vertices[0] + vertices[1]) / 2);
}

// Needs a tolerance because the vertices pass through float matrices, and floats near 100 are
// spaced almost 1e-5 apart.
void expectRectNear(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-4);
    EXPECT_NEAR(actual.right(), expected.right(), 1e-4);
    EXPECT_NEAR(actual.top(), expected.top(), 1e-4);
    EXPECT_NEAR(actual.bottom(), expected.bottom(), 1e-4);
}
} // namespace

TEST(TWSceneKitAmbientOcclusionNodeTest, NewNodeDrawsNothing)
{
    TWSceneKitAmbientOcclusionNode node;
    EXPECT_EQ(node.shadingDistances(), QMarginsF());
    // The hook is present even with nothing to shade. The zero distances alone leave the list
    // empty, since the 40 × 10 surface is not flat.
    EXPECT_TRUE(node.hasDrawHook());
    EXPECT_TRUE(node.bandsForModelTransform(scaled(40, 10)).empty());
}

TEST(TWSceneKitAmbientOcclusionNodeTest, DefaultGradientFadesFromHalfBlackToClear)
{
    const QGradientStops stops = TWSceneKitAmbientOcclusionNode::defaultGradient();
    const std::pair<double, double> expected[] = {{0.0, 0.5}, {0.2, 0.3}, {0.5, 0.1}, {1.0, 0.0}};
    ASSERT_EQ(stops.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(stops[i].first, expected[i].first);
        // The tolerance is finer than one 8-bit step: an alpha rounded to 128/255 = 0.502 would
        // miss 0.5.
        EXPECT_NEAR(stops[i].second.alphaF(), expected[i].second, 1e-3);
        // rgb() reports full alpha whatever the colour's own is, so the mask leaves red, green and
        // blue to compare with black.
        EXPECT_EQ(stops[i].second.rgb() & 0xffffff, 0u);
    }
}

TEST(TWSceneKitAmbientOcclusionNodeTest, BandsReachTheirDistanceInwardWhateverTheScale)
{
    struct Case {
        QMarginsF distances; // left, top, right, bottom
        QSizeF size;
        std::vector<QRectF> expected; // relative to the node's centre, in drawing order
    };
    const Case cases[] = {
        // Left and right only, on a 40 × 10 surface: 2 in wide, full height.
        {QMarginsF(2, 0, 2, 0), QSizeF(40, 10), {QRectF(-20, -5, 2, 10), QRectF(18, -5, 2, 10)}},
        // Bottom and top, on a tall narrow surface.
        {QMarginsF(0, 1, 0, 3), QSizeF(4, 30), {QRectF(-2, -15, 4, 3), QRectF(-2, 14, 4, 1)}},
        // All four: order left, bottom, right, top.
        {QMarginsF(1, 2, 3, 4),
         QSizeF(20, 20),
         {QRectF(-10, -10, 1, 20), QRectF(-10, -10, 20, 4), QRectF(7, -10, 3, 20), QRectF(-10, 8, 20, 2)}},
        // A negative distance draws nothing.
        {QMarginsF(-1, 0, 0, 0), QSizeF(10, 10), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " x " << c.size.height());
        TWSceneKitAmbientOcclusionNode node;
        node.setShadingDistances(c.distances);
        // In the first case 2 of 40 units is 0.05 of the unit square, so the left band spans x
        // from -20 to -18 and the right one from 18 to 20, before the shift by 100.
        const QMatrix4x4 model = scaled(float(c.size.width()), float(c.size.height()));
        const auto bands = node.bandsForModelTransform(model);
        // The loop reads both lists with one index, so their sizes must agree first; this also
        // proves that zero and negative sides left no entry.
        ASSERT_EQ(bands.size(), c.expected.size());
        for (size_t i = 0; i < bands.size(); ++i)
            expectRectNear(coveredRect(bands[i], model), c.expected[i].translated(100, 50));
    }
}

TEST(TWSceneKitAmbientOcclusionNodeTest, EachBandIsDarkestAtItsEdge)
{
    TWSceneKitAmbientOcclusionNode node;
    node.setShadingDistances(QMarginsF(2, 2, 2, 2));
    const QMatrix4x4 model = scaled(40, 10);
    const auto bands = node.bandsForModelTransform(model);
    ASSERT_EQ(bands.size(), 4u);
    // Covered rectangles can't show which way a band fades. The right band covers x from 118 to
    // 120 and must start at 120, so it runs against the left one, which starts at 80.
    EXPECT_NEAR(startOf(bands[0], model).x(), 100 - 20, 1e-4); // left
    EXPECT_NEAR(startOf(bands[1], model).y(), 50 - 5, 1e-4);   // bottom
    EXPECT_NEAR(startOf(bands[2], model).x(), 100 + 20, 1e-4); // right
    EXPECT_NEAR(startOf(bands[3], model).y(), 50 + 5, 1e-4);   // top
}

TEST(TWSceneKitAmbientOcclusionNodeTest, FlatNodeDrawsNothing)
{
    // With an extent of 0, a reach of 2 is no finite fraction of the surface, so one flat axis
    // empties the whole list, including the bands on the other axis.
    TWSceneKitAmbientOcclusionNode node;
    node.setShadingDistances(QMarginsF(2, 2, 2, 2));
    EXPECT_TRUE(node.bandsForModelTransform(scaled(0, 10)).empty());
    EXPECT_TRUE(node.bandsForModelTransform(scaled(10, 0)).empty());
}

TEST(TWSceneKitAmbientOcclusionNodeTest, CopyDarkensLikeItsOriginalUntilChanged)
{
    auto original = std::make_shared<TWSceneKitAmbientOcclusionNode>();
    original->setShadingDistances(QMarginsF(2, 0, 2, 0));
    original->setName(QStringLiteral("back"));
    original->setRenderingOrder(7);
    original->setOpacity(0.5f);
    original->setPosition(QVector3D(1, 2, 3));
    // Position and scale make the original's transform differ from the identity, otherwise the
    // check on the copy's transform would prove nothing.
    original->setScale(QVector3D(40, 10, 1));
    QMatrix4x4 pivot;
    pivot.translate(0, 1, 0);
    original->setPivot(pivot);

    // The cast fails if copy() yields a plain node, which would keep the name and opacity but lose
    // the shading.
    const auto copy = std::dynamic_pointer_cast<TWSceneKitAmbientOcclusionNode>(original->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->shadingDistances(), original->shadingDistances());
    EXPECT_EQ(copy->name(), QStringLiteral("back"));
    EXPECT_EQ(copy->renderingOrder(), 7);
    EXPECT_EQ(copy->opacity(), 0.5f);
    EXPECT_EQ(copy->pivot(), pivot);
    // The copy's owner places it.
    EXPECT_EQ(copy->transform(), QMatrix4x4());

    // Both nodes get the same model, so differences between the bands could only come from the
    // nodes themselves.
    const QMatrix4x4 model = scaled(40, 10);
    const auto originalBands = original->bandsForModelTransform(model);
    const auto copyBands = copy->bandsForModelTransform(model);
    ASSERT_EQ(copyBands.size(), originalBands.size());
    for (size_t i = 0; i < copyBands.size(); ++i) {
        EXPECT_EQ(copyBands[i].gradient, originalBands[i].gradient); // shared, not rebuilt
        EXPECT_EQ(copyBands[i].transform, originalBands[i].transform);
    }

    // The distances belong to each node although the gradient is shared: changing the copy leaves
    // the original's two sides alone, and one shaded side gives one band.
    copy->setShadingDistances(QMarginsF(0, 3, 0, 0));
    EXPECT_EQ(original->shadingDistances(), QMarginsF(2, 0, 2, 0));
    EXPECT_EQ(copy->bandsForModelTransform(model).size(), 1u);
}

TEST(TWSceneKitAmbientOcclusionNodeTest, OwnGradientIsUsedAndAnEmptyOneRefused)
{
    EXPECT_FALSE(TWSceneKitAmbientOcclusionNode::initWithGradient({}));
    const auto node = TWSceneKitAmbientOcclusionNode::initWithGradient({{0.0, Qt::red}, {1.0, Qt::blue}});
    ASSERT_TRUE(node);
    node->setShadingDistances(QMarginsF(1, 0, 0, 0));
    // The identity model is a 1 × 1 surface, which is not flat, so the single left distance yields
    // exactly one band.
    const auto bands = node->bandsForModelTransform(QMatrix4x4());
    ASSERT_EQ(bands.size(), 1u);
    // Two stops make four vertices, a pair for each stop, and the first pair carries the first
    // stop's colour.
    EXPECT_EQ(bands[0].gradient->vertexCount(), 4);
    EXPECT_EQ(bands[0].gradient->colors()[0], QVector4D(1, 0, 0, 1));
}
