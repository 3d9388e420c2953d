/*
 * Walks a chain of superclass pointers to answer class questions, and makes geometry nodes through
 * the stored maker. Defaults here serve classes that override nothing. A new node gets its class
 * pointer, then one refresh, and only then reaches the caller.
 */
#include "TWSceneKitMediumGeometryNodeClass.h"

#include "TWSceneKitMediumGeometryNode.h"

TWSceneKitMediumGeometryNodeClass::TWSceneKitMediumGeometryNodeClass(
    QString className, const TWSceneKitMediumGeometryNodeClass *superclass, NodeMaker nodeMaker)
    : m_className(std::move(className)), m_superclass(superclass), m_nodeMaker(std::move(nodeMaker))
{}

TWSceneKitMediumGeometryNodeClass::~TWSceneKitMediumGeometryNodeClass() = default;

bool TWSceneKitMediumGeometryNodeClass::isSubclassOfClass(const TWSceneKitMediumGeometryNodeClass &other) const
{
    // Starts at this class itself, so a class counts as its own subclass. Addresses are compared,
    // not names, which needs exactly one object per class. A root's null superclass ends the walk.
    for (const TWSceneKitMediumGeometryNodeClass *cls = this; cls; cls = cls->m_superclass)
        if (cls == &other)
            return true;
    return false;
}

bool TWSceneKitMediumGeometryNodeClass::isGeometryClass() const
{
    return isSubclassOfClass(TWSceneKitMediumGeometryNode::classObject());
}

QVector3D TWSceneKitMediumGeometryNodeClass::modelDimensionsInInches() const
{
    return {};
}

QVector3D TWSceneKitMediumGeometryNodeClass::realWorldDimensionsForAbstractMedium(const TWManagedAbstractMedium *,
                                                                                  const QString &physicalFormat) const
{
    return TWSceneKitMediumGeometryNode::defaultRealWorldDimensionsInInchesForPhysicalFormat(physicalFormat);
}

std::shared_ptr<TWSceneKitMediumGeometryNode>
TWSceneKitMediumGeometryNodeClass::mediumGeometryNodeWithMediumNode(TWSceneKitMediumNode &mediumNode) const
{
    if (!m_nodeMaker)
        return nullptr;
    auto node = m_nodeMaker(mediumNode);
    // A maker may also return null, and the caller then gets null with no refresh run.
    if (!node)
        return nullptr;
    // Set before the first refresh, which subclasses may read it in.
    node->m_geometryClass = this;
    node->handleChangeInMedium();
    return node;
}
