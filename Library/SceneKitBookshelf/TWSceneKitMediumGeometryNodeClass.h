#pragma once

#include "LifetimeOwner.h"

#include <QtCore/QString>
#include <QtGui/QVector3D>

#include <functional>
#include <memory>

class TWManagedAbstractMedium;
class TWSceneKitMediumGeometryNode;
class TWSceneKitMediumNode;

// The class side of TWSceneKitMediumGeometryNode and its subclasses: the class operations that subclasses refine
// (their class objects derive from their superclass's class object and override), the class name the physical-format
// table names, and the maker of the class's nodes. Every geometry class has one class object for the life of the
// process, returned by its static classObject() and registered by name (TWSceneKitMediumGeometryNodeClassRegistry).
// Sizes are (width, height, depth) in inches. Any thread, except making nodes (main thread).
//
//     const TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass &TWSceneKitInsetBoxGeometryNode::classObject()
//     {
//         static const TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass insetBoxClass(
//             QStringLiteral("TWSceneKitInsetBoxGeometryNode"),
//             &TWSceneKitAbstractCoverAsFrontFaceGeometryNode::classObject(),
//             TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitInsetBoxGeometryNode>());
//         return insetBoxClass;
//     }
class TWSceneKitMediumGeometryNodeClass {
public:
    // Constructs a node of the class (construction only: the class object runs the node's first
    // handleChangeInMedium() itself). Null makes the class abstract: it makes no nodes.
    using NodeMaker = std::function<std::shared_ptr<TWSceneKitMediumGeometryNode>(TWSceneKitMediumNode &mediumNode)>;

    // `superclass` null: a root class, which is not a geometry class unless it is TWSceneKitMediumGeometryNode's.
    TWSceneKitMediumGeometryNodeClass(QString className, const TWSceneKitMediumGeometryNodeClass *superclass,
                                      NodeMaker nodeMaker);
    virtual ~TWSceneKitMediumGeometryNodeClass();
    TWSceneKitMediumGeometryNodeClass(const TWSceneKitMediumGeometryNodeClass &) = delete;
    TWSceneKitMediumGeometryNodeClass &operator=(const TWSceneKitMediumGeometryNodeClass &) = delete;

    // The maker of plain nodes of class Node (which must have a public constructor taking the item node).
    template <class Node> static NodeMaker nodeMaker();

    const QString &className() const { return m_className; }
    const TWSceneKitMediumGeometryNodeClass *superclass() const { return m_superclass; }
    // True for this class and every class derived from `other`.
    bool isSubclassOfClass(const TWSceneKitMediumGeometryNodeClass &other) const;
    // Whether the class is TWSceneKitMediumGeometryNode or derived from it.
    bool isGeometryClass() const;

    // ---- Class operations subclasses override ------------------------------------------------------------------

    // The size of the class's 3-D model; (0, 0, 0) for classes without one.
    virtual QVector3D modelDimensionsInInches() const;
    // The item's real-world size when drawn in this format; here the format's default size.
    virtual QVector3D realWorldDimensionsForAbstractMedium(const TWManagedAbstractMedium *medium,
                                                           const QString &physicalFormat) const;

    // ---- Making nodes ------------------------------------------------------------------------------------------

    // A new node of this class for the item node, set up and refreshed once (handleChangeInMedium); null for an
    // abstract class. Main thread.
    std::shared_ptr<TWSceneKitMediumGeometryNode>
    mediumGeometryNodeWithMediumNode(TWSceneKitMediumNode &mediumNode) const;

private:
    QString m_className;
    const TWSceneKitMediumGeometryNodeClass *m_superclass;
    NodeMaker m_nodeMaker;
};

template <class Node> TWSceneKitMediumGeometryNodeClass::NodeMaker TWSceneKitMediumGeometryNodeClass::nodeMaker()
{
    return [](TWSceneKitMediumNode &mediumNode) -> std::shared_ptr<TWSceneKitMediumGeometryNode> {
        return foundation::makeOwned<Node>(mediumNode);
    };
}
