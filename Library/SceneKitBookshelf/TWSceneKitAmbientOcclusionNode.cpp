/*
 * Draws up to four dark gradient bands inward from the edges of a unit square, using one strip
 * along x and one along y. Distances are set under a mutex, and the setter asks the main-thread
 * clock for a redraw. At draw time the hook calls renderNode, which has bandsForModelTransform
 * turn distances and model matrix into band transforms and then draws them between
 * prepareGLContext and restoreGLContext. Copies share the const strips but hold their own
 * distances.
 */
#include "TWSceneKitAmbientOcclusionNode.h"

#include "TWSceneKitLightweightGLGradient.h"

#include "AnimationClock.h"
#include "Dispatch.h"
#include "DrawContext.h"
#include "Transaction.h"

#include <utility>

namespace {
using GradientPointer = std::shared_ptr<const TWSceneKitLightweightGLGradient>;
using GradientPair = std::pair<GradientPointer, GradientPointer>;

// The x strip runs from the line x = 0 to x = 1 across y −0.5..0.5, the y strip from y = 0 to y = 1 across x.
GradientPair gradientPair(const QGradientStops &gradient)
{
    return {TWSceneKitLightweightGLGradient::initWithGradient(gradient, QVector3D(0, -0.5f, 0), QVector3D(0, 0.5f, 0),
                                                              QVector3D(1, -0.5f, 0), QVector3D(1, 0.5f, 0)),
            TWSceneKitLightweightGLGradient::initWithGradient(gradient, QVector3D(-0.5f, 0, 0), QVector3D(0.5f, 0, 0),
                                                              QVector3D(-0.5f, 1, 0), QVector3D(0.5f, 1, 0))};
}

// Every node with the default look shares one pair of strips.
const GradientPair &defaultGradientPair()
{
    // C++ runs this initialiser once even if two threads arrive together, so nodes made at the
    // same time still get the same pair.
    static const GradientPair shared = gradientPair(TWSceneKitAmbientOcclusionNode::defaultGradient());
    return shared;
}

void drawOcclusionBands(const scenegraph::DrawContext &context)
{
    // The hook is a plain function without a captured node, so it takes the node from the context;
    // for a node of another type the cast gives null and nothing is drawn.
    if (const auto *node = dynamic_cast<const TWSceneKitAmbientOcclusionNode *>(context.node))
        node->renderNode(context);
}
} // namespace

QGradientStops TWSceneKitAmbientOcclusionNode::defaultGradient()
{
    const auto black = [](float alpha) { return QColor::fromRgbF(0, 0, 0, alpha); };
    return {{0.0, black(0.5f)}, {0.2, black(0.3f)}, {0.5, black(0.1f)}, {1.0, black(0.0f)}};
}

TWSceneKitAmbientOcclusionNode::TWSceneKitAmbientOcclusionNode()
    : TWSceneKitAmbientOcclusionNode(defaultGradientPair().first, defaultGradientPair().second)
{}

TWSceneKitAmbientOcclusionNode::TWSceneKitAmbientOcclusionNode(GradientPointer xGradient, GradientPointer yGradient)
    : m_xGLGradient(std::move(xGradient)), m_yGLGradient(std::move(yGradient))
{
    setDrawHook(drawOcclusionBands);
}

std::shared_ptr<TWSceneKitAmbientOcclusionNode>
TWSceneKitAmbientOcclusionNode::initWithGradient(const QGradientStops &gradient)
{
    if (gradient.isEmpty())
        return nullptr;
    auto [xGradient, yGradient] = gradientPair(gradient);
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<TWSceneKitAmbientOcclusionNode>(
        new TWSceneKitAmbientOcclusionNode(std::move(xGradient), std::move(yGradient)));
}

TWSceneKitAmbientOcclusionNode::TWSceneKitAmbientOcclusionNode(const TWSceneKitAmbientOcclusionNode &other)
    : Node(other)
{
    {
        // Another thread may be setting the source's distances during the copy. The new node needs
        // no lock, as no other thread knows it yet.
        std::lock_guard lock(other.m_renderMutex);
        m_xGLGradient = other.m_xGLGradient;
        m_yGLGradient = other.m_yGLGradient;
        m_shadingDistances = other.m_shadingDistances;
    }
    // Actions are disabled so that the reset to identity is not animated.
    scenegraph::Transaction::begin();
    scenegraph::Transaction::setDisableActions(true);
    setTransform(QMatrix4x4());
    scenegraph::Transaction::commit();
}

std::shared_ptr<scenegraph::Node> TWSceneKitAmbientOcclusionNode::makeCopy() const
{
    return std::shared_ptr<Node>(new TWSceneKitAmbientOcclusionNode(*this));
}

QMarginsF TWSceneKitAmbientOcclusionNode::shadingDistances() const
{
    std::lock_guard lock(m_renderMutex);
    return m_shadingDistances;
}

void TWSceneKitAmbientOcclusionNode::setShadingDistances(const QMarginsF &distances)
{
    {
        // The lock ends before the redraw request, so the clock's code does not run with the mutex
        // held.
        std::lock_guard lock(m_renderMutex);
        m_shadingDistances = distances;
    }
    // The next frame shows it; the clock belongs to the main thread.
    if (foundation::isMainThread())
        scenegraph::AnimationClock::shared().setNeedsRedraw();
    else
        foundation::dispatchAsyncMain([] { scenegraph::AnimationClock::shared().setNeedsRedraw(); });
}

std::vector<TWSceneKitAmbientOcclusionNode::Band>
TWSceneKitAmbientOcclusionNode::bandsForModelTransform(const QMatrix4x4 &model) const
{
    // The node's world scale along its own x and y, so a band reaches d scene units whatever the scale.
    const float sx = model.column(0).toVector3D().length();
    const float sy = model.column(1).toVector3D().length();
    // The scales are divisors below, and a flat square has no area to darken.
    if (sx == 0.0f || sy == 0.0f)
        return {};
    GradientPointer xGradient, yGradient;
    QMarginsF distances;
    {
        std::lock_guard lock(m_renderMutex);
        xGradient = m_xGLGradient;
        yGradient = m_yGLGradient;
        distances = m_shadingDistances;
    }
    struct Edge {
        double distance;
        // Refers to the local pointers above, so an Edge must not outlive this call.
        const GradientPointer &gradient;
        QVector3D origin;
        QVector3D scale;
    };
    // Dividing by the world scale cancels it: with sx = 48 and a left distance of 2 the strip is
    // scaled by 2 / 48, which the model matrix turns back into 2 scene units.
    const float left = float(distances.left()), bottom = float(distances.bottom());
    const float right = float(distances.right()), top = float(distances.top());
    // Bands from the right and top edges are mirrored so that they, too, start at their edge.
    const Edge edges[] = {
        {distances.left(), xGradient, QVector3D(-0.5f, 0, 0), QVector3D(left / sx, 1, 1)},
        {distances.bottom(), yGradient, QVector3D(0, -0.5f, 0), QVector3D(1, bottom / sy, 1)},
        {distances.right(), xGradient, QVector3D(0.5f, 0, 0), QVector3D(-right / sx, 1, 1)},
        {distances.top(), yGradient, QVector3D(0, 0.5f, 0), QVector3D(1, -top / sy, 1)},
    };
    std::vector<Band> bands;
    for (const Edge &edge : edges) {
        // The negated comparison also skips a NaN distance.
        if (!(edge.distance > 0.0) || !edge.gradient)
            continue;
        Band band{edge.gradient, QMatrix4x4()};
        // Qt multiplies on the right, so a strip point is scaled first and then moved. For a right
        // band with right / sx = 0.25, x = 1 lands at 0.5 − 0.25 = 0.25.
        band.transform.translate(edge.origin);
        band.transform.scale(edge.scale);
        bands.push_back(std::move(band));
    }
    return bands;
}

void TWSceneKitAmbientOcclusionNode::renderNode(const scenegraph::DrawContext &context) const
{
    // Computed before GL is touched, so a node without distances costs no change of state.
    const std::vector<Band> bands = bandsForModelTransform(context.model);
    if (bands.empty())
        return;
    const auto state = TWSceneKitLightweightGLGradient::prepareGLContext();
    if (!state)
        return;
    const QMatrix4x4 modelViewProjection = context.projection * context.modelView();
    for (const Band &band : bands)
        band.gradient->drawInCurrentGLContext(*state, modelViewProjection * band.transform);
    TWSceneKitLightweightGLGradient::restoreGLContext(*state);
}
