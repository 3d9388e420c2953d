#pragma once

#include "../DataModel/DataModelTestSupport.h"
#include "Image.h"
#include "LifetimeOwner.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWSceneKitMediumGeometryNode.h"
#include "TWSceneKitMediumGeometryNodeClass.h"
#include "TWSceneKitMediumNode.h"

#include <QtGui/QImage>

// Items in a temporary library and item nodes of a chosen real-world size, so a geometry class can be built for
// them directly, whatever format the item would otherwise get.
//
//     BookAndBoxItems items;
//     auto book = items.geometry<TWSceneKitSoftcoverBookGeometryNode>(QVector3D(6, 9, 1));
//     items.resize(*book, QVector3D(6, 9, 2));
struct BookAndBoxItems {
    std::shared_ptr<TWManagedAbstractMedium> insertItem(const QVariantMap &values = {}) const
    {
        return std::dynamic_pointer_cast<TWManagedAbstractMedium>(
            library.insert(TWManagedPhysicalMedium::classObject().entityName(), values));
    }

    // A new node of the geometry class on a new item node whose real-world size is `dimensions`.
    template <class Geometry> std::shared_ptr<Geometry> geometry(const QVector3D &dimensions)
    {
        auto itemNode = foundation::makeOwned<TWSceneKitMediumNode>(insertItem({{"type", "Book"}}));
        itemNode->setRealWorldDimensions(dimensions);
        itemNodes.push_back(itemNode);
        return std::dynamic_pointer_cast<Geometry>(Geometry::classObject().mediumGeometryNodeWithMediumNode(*itemNode));
    }

    // Gives the node's item node a new real-world size and refreshes the node.
    static void resize(TWSceneKitMediumGeometryNode &node, const QVector3D &dimensions)
    {
        node.mediumNode()->setRealWorldDimensions(dimensions);
        node.handleChangeInMedium();
    }

    static graphics::ImageRef coverImage(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        return graphics::Image::create(image);
    }

    TemporaryLibrary library;
    // The geometry nodes refer to their item nodes weakly.
    std::vector<std::shared_ptr<TWSceneKitMediumNode>> itemNodes;
};
