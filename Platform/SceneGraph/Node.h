#pragma once

#include "Animatable.h"
#include "BoundingBox.h"

#include <QtGui/QMatrix4x4>
#include <QtGui/QQuaternion>
#include <QtGui/QVector3D>
#include <QtGui/QVector4D>

#include <functional>
#include <memory>
#include <vector>

namespace scenegraph {

class Camera;
class Geometry;
class Light;
class Scene;
struct DrawContext;
struct HitTestResult;

// One element of the scene tree: a transform relative to its parent, optional geometry, light and camera, and
// drawing attributes. The local transform is T·R·S·pivot⁻¹. Position, orientation, scale, opacity and the
// transform are animatable; their presentation values are what is drawn. Parents own their children; a node
// knows its parent weakly. Main thread only.
class Node : public Animatable, public std::enable_shared_from_this<Node> {
public:
    Node();
    explicit Node(std::shared_ptr<Geometry> geometry);
    ~Node() override;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // Tree
    Node *parent() const { return m_parent; }
    const std::vector<std::shared_ptr<Node>> &childNodes() const { return m_children; }
    void addChildNode(const std::shared_ptr<Node> &child);
    void insertChildNode(const std::shared_ptr<Node> &child, int index);
    void replaceChildNode(const std::shared_ptr<Node> &oldChild, const std::shared_ptr<Node> &newChild);
    void removeFromParentNode();
    // The first child (or, recursively, descendant in depth-first order) with that name.
    std::shared_ptr<Node> childNodeWithName(const QString &name, bool recursively = false) const;
    // The scene whose tree this node is in, or nullptr.
    Scene *scene() const;
    bool isAncestorOf(const Node *node) const;

    // Transform parts
    QVector3D position() const { return m_position; }
    void setPosition(const QVector3D &position);
    QQuaternion orientation() const { return m_orientation; }
    void setOrientation(const QQuaternion &orientation);
    // Axis (x, y, z) and angle (w, radians).
    QVector4D rotation() const;
    void setRotation(const QVector4D &axisAngle);
    void setRotation(const QVector3D &axis, float angle) { setRotation(QVector4D(axis, angle)); }
    QVector3D scale() const { return m_scale; }
    void setScale(const QVector3D &scale);
    QMatrix4x4 pivot() const { return m_pivot; }
    void setPivot(const QMatrix4x4 &pivot);
    // T·R·S. Setting it replaces position, orientation and scale with its decomposition.
    QMatrix4x4 transform() const;
    void setTransform(const QMatrix4x4 &transform);
    // transform()·pivot⁻¹: maps this node's coordinates into its parent's.
    QMatrix4x4 localTransform() const;
    // Model values, cached until this node or an ancestor changes.
    QMatrix4x4 worldTransform() const;
    QVector3D convertPositionToNode(const QVector3D &position, const Node *node) const;
    QVector3D convertPositionFromNode(const QVector3D &position, const Node *node) const;

    // Presentation values (the running animations applied)
    QVector3D presentationPosition() const;
    QQuaternion presentationOrientation() const;
    QVector3D presentationScale() const;
    float presentationOpacity() const;
    QMatrix4x4 presentationTransform() const;
    QMatrix4x4 presentationLocalTransform() const;
    QMatrix4x4 presentationWorldTransform() const;

    // Drawing attributes
    int renderingOrder() const { return m_renderingOrder; }
    void setRenderingOrder(int order);
    float opacity() const { return m_opacity; }
    void setOpacity(float opacity);
    // This node's opacity times its ancestors' (model values).
    float effectiveOpacity() const;
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    // Hidden itself or through an ancestor.
    bool isHiddenInTree() const;

    std::shared_ptr<Geometry> geometry() const { return m_geometry; }
    void setGeometry(std::shared_ptr<Geometry> geometry);
    std::shared_ptr<Light> light() const { return m_light; }
    void setLight(std::shared_ptr<Light> light);
    std::shared_ptr<Camera> camera() const { return m_camera; }
    void setCamera(std::shared_ptr<Camera> camera);

    // Custom drawing in place of the geometry, called during the node's turn in the draw list.
    using DrawHook = std::function<void(const DrawContext &)>;
    DrawHook drawHook() const { return m_drawHook; }
    void setDrawHook(DrawHook hook);
    bool hasDrawHook() const { return bool(m_drawHook); }

    // Box of the geometry and the children, in this node's coordinates (model values).
    BoundingBox boundingBox() const;
    // The same in the parent's coordinates.
    BoundingBox boundingBoxInParent() const;

    // A copy of this node and its subtree; geometry, lights, cameras and materials are shared.
    std::shared_ptr<Node> clone() const;
    // A copy of this node alone, without children.
    std::shared_ptr<Node> copy() const;

    // Nodes whose geometry boxes the ray (world space) meets, nearest first; hidden nodes are skipped.
    std::vector<HitTestResult> hitTest(const QVector3D &origin, const QVector3D &direction) const;

protected:
    Node(const Node &other);
    // Subclasses return a copy of their own type so clones keep it.
    virtual std::shared_ptr<Node> makeCopy() const;
    void presentationDidChange() override;

private:
    friend class Scene;
    void attach(const std::shared_ptr<Node> &child, int index);
    void detachChild(const Node *child);
    void invalidateWorldTransform();
    void hitTestInto(const QVector3D &origin, const QVector3D &direction, std::vector<HitTestResult> &results) const;

    QString m_name;
    Node *m_parent = nullptr;
    Scene *m_scene = nullptr; // set on a scene's root only
    std::vector<std::shared_ptr<Node>> m_children;

    QVector3D m_position;
    QQuaternion m_orientation;
    QVector3D m_scale{1.0f, 1.0f, 1.0f};
    QMatrix4x4 m_pivot;
    mutable QMatrix4x4 m_world;
    mutable bool m_worldDirty = true;

    int m_renderingOrder = 0;
    float m_opacity = 1.0f;
    bool m_hidden = false;
    std::shared_ptr<Geometry> m_geometry;
    std::shared_ptr<Light> m_light;
    std::shared_ptr<Camera> m_camera;
    DrawHook m_drawHook;
};

} // namespace scenegraph
