/*
 * Implements the scene tree: parent links, transforms, drawing attributes, bounds, copying and ray
 * hits. Animatable setters read the presentation value, store the model value, drop cached world
 * transforms where the transform is affected, and then call animateImplicitly. Model world
 * transforms are cached per node and cleared down the subtree, while presentation transforms are
 * recomputed up to the root on each call. Insertions go through attach and removals through
 * detachChild, which keep the child list, the parent pointer and the cache consistent.
 */
#include "Node.h"

#include "AnimationClock.h"
#include "Geometry.h"
#include "HitTestResult.h"
#include "Scene.h"

#include <QtCore/QtMath>
#include <QtGui/QMatrix3x3>

#include <algorithm>
#include <cmath>

namespace scenegraph {

namespace {
const QString positionKey = QStringLiteral("position");
const QString orientationKey = QStringLiteral("orientation");
const QString scaleKey = QStringLiteral("scale");
const QString opacityKey = QStringLiteral("opacity");
const QString transformKey = QStringLiteral("transform");

// Each call multiplies on the right, giving T·R·S, so a point is scaled first and moved last. With
// position (1, 0, 0), no rotation and scale 2, the point (1, 0, 0) maps to (3, 0, 0).
QMatrix4x4 compose(const QVector3D &position, const QQuaternion &orientation, const QVector3D &scale)
{
    QMatrix4x4 m;
    m.translate(position);
    m.rotate(orientation);
    m.scale(scale);
    return m;
}

// A pivot that cannot be inverted is treated as identity, so the node is drawn as if it had no
// pivot.
QMatrix4x4 inversePivot(const QMatrix4x4 &pivot)
{
    if (pivot.isIdentity())
        return pivot;
    bool invertible = false;
    const QMatrix4x4 inverse = pivot.inverted(&invertible);
    return invertible ? inverse : QMatrix4x4();
}
} // namespace

Node::Node() = default;

Node::Node(std::shared_ptr<Geometry> geometry) : m_geometry(std::move(geometry)) {}

// Parent, scene, children and the world cache are left at their defaults, so a copy starts
// detached with a dirty cache. Geometry, light and camera are shared pointers and stay shared. The
// enable_shared_from_this base does not take over the other node's ownership.
Node::Node(const Node &other)
    : Animatable(other), std::enable_shared_from_this<Node>(other), m_name(other.m_name), m_position(other.m_position),
      m_orientation(other.m_orientation), m_scale(other.m_scale), m_pivot(other.m_pivot),
      m_renderingOrder(other.m_renderingOrder), m_opacity(other.m_opacity), m_hidden(other.m_hidden),
      m_geometry(other.m_geometry), m_light(other.m_light), m_camera(other.m_camera), m_drawHook(other.m_drawHook)
{}

Node::~Node()
{
    // Children may outlive this node through other owners, and their raw parent pointer would then
    // dangle.
    for (const auto &child : m_children)
        child->m_parent = nullptr;
}

void Node::addChildNode(const std::shared_ptr<Node> &child)
{
    attach(child, int(m_children.size()));
}

void Node::insertChildNode(const std::shared_ptr<Node> &child, int index)
{
    attach(child, index);
}

void Node::attach(const std::shared_ptr<Node> &child, int index)
{
    // isAncestorOf excludes the node itself, hence the separate test against this. A cycle would
    // make the walks up to the root endless.
    if (!child || child.get() == this || child->isAncestorOf(this))
        return;                         // a node cannot hold itself or an ancestor
    std::shared_ptr<Node> keep = child; // removing from the old parent may drop the last owner
    if (keep->m_parent)
        keep->m_parent->detachChild(keep.get());
    // Clamped after the child has left its old parent. When a child moves within the same node,
    // the index therefore refers to the list without it. An index of -1 inserts at the front, and
    // one past the end appends.
    index = std::clamp(index, 0, int(m_children.size()));
    m_children.insert(m_children.begin() + index, keep);
    keep->m_parent = this;
    // The child's cached world transform was computed under its former position in the tree.
    keep->invalidateWorldTransform();
    AnimationClock::shared().setNeedsRedraw();
}

void Node::replaceChildNode(const std::shared_ptr<Node> &oldChild, const std::shared_ptr<Node> &newChild)
{
    if (!oldChild || oldChild->m_parent != this || oldChild == newChild)
        return;
    // The parent check above guarantees a match. The index is taken before the removal so that the
    // new child lands in the old one's place.
    const auto it = std::find(m_children.begin(), m_children.end(), oldChild);
    const int index = int(it - m_children.begin());
    oldChild->removeFromParentNode();
    insertChildNode(newChild, index);
}

void Node::detachChild(const Node *child)
{
    const auto it = std::find_if(m_children.begin(), m_children.end(),
                                 [child](const std::shared_ptr<Node> &node) { return node.get() == child; });
    if (it == m_children.end())
        return;
    (*it)->m_parent = nullptr;
    (*it)->invalidateWorldTransform();
    // Comes after the last use of the child, because erasing may release its final owner and
    // destroy it.
    m_children.erase(it);
    AnimationClock::shared().setNeedsRedraw();
}

void Node::removeFromParentNode()
{
    if (m_parent)
        m_parent->detachChild(this);
}

std::shared_ptr<Node> Node::childNodeWithName(const QString &name, bool recursively) const
{
    // All direct children are compared before any is searched deeper, so a direct child wins over
    // a grandchild under an earlier sibling. The recursion repeats this order at each level.
    for (const auto &child : m_children)
        if (child->m_name == name)
            return child;
    if (recursively) {
        for (const auto &child : m_children)
            if (auto found = child->childNodeWithName(name, true))
                return found;
    }
    return nullptr;
}

Scene *Node::scene() const
{
    // Only a root carries m_scene, so the lookup climbs to the top; a detached subtree yields the
    // null pointer of its own root.
    const Node *node = this;
    while (node->m_parent)
        node = node->m_parent;
    return node->m_scene;
}

bool Node::isAncestorOf(const Node *node) const
{
    // Starts at the parent, so a node is not its own ancestor, and a null node gives false.
    for (const Node *ancestor = node ? node->m_parent : nullptr; ancestor; ancestor = ancestor->m_parent)
        if (ancestor == this)
            return true;
    return false;
}

void Node::setPosition(const QVector3D &position)
{
    const QVariant old = presentationPosition();
    m_position = position;
    invalidateWorldTransform();
    animateImplicitly(positionKey, old, position);
}

void Node::setOrientation(const QQuaternion &orientation)
{
    const QVariant old = presentationOrientation();
    // Stored normalised, and the stored value rather than the argument is passed on as the
    // animation's end.
    m_orientation = orientation.normalized();
    invalidateWorldTransform();
    animateImplicitly(orientationKey, old, m_orientation);
}

QVector4D Node::rotation() const
{
    QVector3D axis;
    float degrees = 0.0f;
    m_orientation.getAxisAndAngle(&axis, &degrees);
    // An identity orientation has no axis. Reporting z with angle 0 keeps the axis usable by
    // callers that need a direction.
    if (axis.isNull())
        axis = QVector3D(0.0f, 0.0f, 1.0f);
    return QVector4D(axis, qDegreesToRadians(degrees));
}

void Node::setRotation(const QVector4D &axisAngle)
{
    const QVector3D axis = axisAngle.toVector3D();
    // A zero axis means no rotation, whatever the angle. Otherwise radians become degrees for Qt:
    // (0, 1, 0, π/2) turns 90 degrees about y.
    setOrientation(axis.isNull() ? QQuaternion()
                                 : QQuaternion::fromAxisAndAngle(axis, qRadiansToDegrees(axisAngle.w())));
}

void Node::setScale(const QVector3D &scale)
{
    const QVariant old = presentationScale();
    m_scale = scale;
    invalidateWorldTransform();
    animateImplicitly(scaleKey, old, scale);
}

void Node::setPivot(const QMatrix4x4 &pivot)
{
    m_pivot = pivot;
    invalidateWorldTransform();
    // The pivot is not animatable, so the redraw is requested directly.
    presentationDidChange();
}

QMatrix4x4 Node::transform() const
{
    return compose(m_position, m_orientation, m_scale);
}

void Node::setTransform(const QMatrix4x4 &transform)
{
    const QVector3D position = transform.column(3).toVector3D();
    QVector3D columns[3] = {transform.column(0).toVector3D(), transform.column(1).toVector3D(),
                            transform.column(2).toVector3D()};
    // The length of each basis column is the scale along that axis. Lengths carry no sign, so
    // mirroring has to be recovered separately below.
    QVector3D scale(columns[0].length(), columns[1].length(), columns[2].length());
    // A mirroring transform keeps its handedness in the x scale.
    if (QVector3D::dotProduct(QVector3D::crossProduct(columns[0], columns[1]), columns[2]) < 0.0f)
        scale.setX(-scale.x());
    QQuaternion orientation;
    // Dividing by a scale near zero would give a meaningless rotation, so a flattened transform
    // keeps its scale but gets the identity orientation.
    if (!qFuzzyIsNull(scale.x()) && !qFuzzyIsNull(scale.y()) && !qFuzzyIsNull(scale.z())) {
        QMatrix3x3 rotation;
        for (int column = 0; column < 3; ++column) {
            // Dividing by the signed scale leaves a proper rotation even for a mirrored input.
            // Scaling by (1, -3, 1) gives scale (-1, 3, 1) with columns (-1, 0, 0), (0, -1, 0) and
            // (0, 0, 1), which is a half turn about z.
            const QVector3D axis = columns[column] / scale[column];
            for (int row = 0; row < 3; ++row)
                rotation(row, column) = axis[row];
        }
        orientation = QQuaternion::fromRotationMatrix(rotation);
    }
    // Goes through the setters, so each part may animate implicitly and the world cache is
    // invalidated.
    setPosition(position);
    setOrientation(orientation);
    setScale(scale);
}

QMatrix4x4 Node::localTransform() const
{
    return transform() * inversePivot(m_pivot);
}

QMatrix4x4 Node::worldTransform() const
{
    if (m_worldDirty) {
        // Asking the parent first cleans every ancestor on the way, so a clean node never sits
        // below a dirty one. invalidateWorldTransform depends on this.
        m_world = m_parent ? m_parent->worldTransform() * localTransform() : localTransform();
        m_worldDirty = false;
    }
    return m_world;
}

QVector3D Node::convertPositionToNode(const QVector3D &position, const Node *node) const
{
    const QVector3D world = worldTransform().map(position);
    // A null node stands for world space, here and in the reverse conversion.
    return node ? node->worldTransform().inverted().map(world) : world;
}

QVector3D Node::convertPositionFromNode(const QVector3D &position, const Node *node) const
{
    const QVector3D world = node ? node->worldTransform().map(position) : position;
    return worldTransform().inverted().map(world);
}

QVector3D Node::presentationPosition() const
{
    return presentationValue(positionKey, m_position).value<QVector3D>();
}

QQuaternion Node::presentationOrientation() const
{
    return presentationValue(orientationKey, m_orientation).value<QQuaternion>();
}

QVector3D Node::presentationScale() const
{
    return presentationValue(scaleKey, m_scale).value<QVector3D>();
}

float Node::presentationOpacity() const
{
    return presentationValue(opacityKey, m_opacity).toFloat();
}

QMatrix4x4 Node::presentationTransform() const
{
    // Skips three animation lookups and a matrix lookup for the common still node.
    if (!hasAnimations())
        return transform();
    const QMatrix4x4 composed = compose(presentationPosition(), presentationOrientation(), presentationScale());
    // An animation of the whole transform takes precedence over the separately animated parts,
    // whose composition is only the base value.
    return presentationValue(transformKey, composed).value<QMatrix4x4>();
}

QMatrix4x4 Node::presentationLocalTransform() const
{
    return presentationTransform() * inversePivot(m_pivot);
}

QMatrix4x4 Node::presentationWorldTransform() const
{
    // Not cached, because running animations change the result over time without touching the
    // model values.
    const QMatrix4x4 local = presentationLocalTransform();
    return m_parent ? m_parent->presentationWorldTransform() * local : local;
}

void Node::setRenderingOrder(int order)
{
    m_renderingOrder = order;
    AnimationClock::shared().setNeedsRedraw();
}

void Node::setOpacity(float opacity)
{
    const QVariant old = presentationOpacity();
    m_opacity = opacity;
    animateImplicitly(opacityKey, old, opacity);
}

float Node::effectiveOpacity() const
{
    // Multiplies model opacities up to the root: 0.5 under a parent of 0.5 gives 0.25.
    float opacity = m_opacity;
    for (const Node *ancestor = m_parent; ancestor; ancestor = ancestor->m_parent)
        opacity *= ancestor->m_opacity;
    return opacity;
}

void Node::setHidden(bool hidden)
{
    m_hidden = hidden;
    AnimationClock::shared().setNeedsRedraw();
}

bool Node::isHiddenInTree() const
{
    for (const Node *node = this; node; node = node->m_parent)
        if (node->m_hidden)
            return true;
    return false;
}

void Node::setGeometry(std::shared_ptr<Geometry> geometry)
{
    m_geometry = std::move(geometry);
    AnimationClock::shared().setNeedsRedraw();
}

void Node::setLight(std::shared_ptr<Light> light)
{
    m_light = std::move(light);
    AnimationClock::shared().setNeedsRedraw();
}

void Node::setCamera(std::shared_ptr<Camera> camera)
{
    m_camera = std::move(camera);
    AnimationClock::shared().setNeedsRedraw();
}

void Node::setDrawHook(DrawHook hook)
{
    m_drawHook = std::move(hook);
    AnimationClock::shared().setNeedsRedraw();
}

BoundingBox Node::boundingBox() const
{
    // Without geometry the union starts from a default box. Hidden children are included, since
    // m_hidden is not consulted.
    BoundingBox box = m_geometry ? m_geometry->boundingBox() : BoundingBox();
    for (const auto &child : m_children)
        box.unite(child->boundingBoxInParent());
    return box;
}

BoundingBox Node::boundingBoxInParent() const
{
    return boundingBox().transformed(localTransform());
}

std::shared_ptr<Node> Node::clone() const
{
    std::shared_ptr<Node> result = makeCopy();
    // Recursion through clone calls the virtual makeCopy for each descendant, so subclass nodes
    // keep their type, and addChildNode sets the new parent links.
    for (const auto &child : m_children)
        result->addChildNode(child->clone());
    return result;
}

std::shared_ptr<Node> Node::copy() const
{
    return makeCopy();
}

std::shared_ptr<Node> Node::makeCopy() const
{
    // The copy constructor is protected and out of reach for make_shared, so the node is created
    // with new.
    return std::shared_ptr<Node>(new Node(*this));
}

std::vector<HitTestResult> Node::hitTest(const QVector3D &origin, const QVector3D &direction) const
{
    std::vector<HitTestResult> results;
    // A zero direction defines no ray and yields an empty result.
    if (!direction.isNull())
        hitTestInto(origin, direction, results);
    // The stable sort keeps nodes at equal distance in tree order, parents before their children.
    std::stable_sort(results.begin(), results.end(),
                     [](const HitTestResult &a, const HitTestResult &b) { return a.distance < b.distance; });
    return results;
}

void Node::hitTestInto(const QVector3D &origin, const QVector3D &direction, std::vector<HitTestResult> &results) const
{
    // Returning here drops the whole subtree. Ancestors above the node where the test began are
    // not checked.
    if (m_hidden)
        return;
    if (m_geometry) {
        bool invertible = false;
        // Uses presentation transforms, so hits match where animated nodes appear. A node scaled
        // to zero on some axis has no inverse and cannot be hit.
        const QMatrix4x4 toLocal = presentationWorldTransform().inverted(&invertible);
        if (invertible) {
            // The ray parameter is the same in both spaces, since the mapping is affine.
            const float t = m_geometry->boundingBox().intersectRay(toLocal.map(origin), toLocal.mapVector(direction));
            // A negative parameter means the ray misses the box.
            if (t >= 0.0f) {
                // The direction need not have unit length, so t is not itself a distance. From the
                // origin along (0, 0, -2), t = 3 gives the point (0, 0, -6) at distance 6.
                const QVector3D point = origin + direction * t;
                results.push_back(HitTestResult{const_cast<Node *>(this), (point - origin).length(), point});
            }
        }
    }
    for (const auto &child : m_children)
        child->hitTestInto(origin, direction, results);
}

void Node::invalidateWorldTransform()
{
    // Stopping early keeps repeated setter calls cheap: after the first one, the subtree is not
    // walked again until some world transform has been read.
    if (m_worldDirty)
        return; // its subtree is dirty already
    m_worldDirty = true;
    for (const auto &child : m_children)
        child->invalidateWorldTransform();
}

void Node::presentationDidChange()
{
    AnimationClock::shared().setNeedsRedraw();
}

} // namespace scenegraph
