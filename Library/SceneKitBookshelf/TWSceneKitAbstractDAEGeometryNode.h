#pragma once

#include "TWSceneKitMediumGeometryNode.h"

#include <QtCore/QRectF>
#include <QtCore/QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace scenegraph {
class Node;
}

// The class side of the plastic cases drawn from 3-D models: which model file and which of its parts carry the
// cover, the cover colour and the shared reflections, the model's template (loaded once per class) and the
// measurements taken from it. Every model class has one class object for the life of the process. Measurements and
// the template behind them may be asked for from any thread; the templates that items clone belong to the main
// thread.
class TWSceneKitAbstractDAEGeometryNodeClass : public TWSceneKitMediumGeometryNodeClass {
public:
    // What a concrete model class names. Model files are "<daeBasename>.mesh" in the resources' Bookshelf/Models
    // folder; part names are those of the direct children of the model's root.
    struct ModelParts {
        QString daeBasename;
        QString coverNodeName;
        // Part name and the level of the shared reflections it is bound to, in binding order.
        std::vector<std::pair<QString, unsigned>> reflectiveIntensityByNodeName;
        QStringList nodeNamesForConstantCoverColorMaterialAndDefaultReflectiveIntensity;
        QStringList nodeNamesForConstantCoverDarkerColorMaterialAndDefaultReflectiveIntensity;
    };

    TWSceneKitAbstractDAEGeometryNodeClass(QString className, const TWSceneKitMediumGeometryNodeClass *superclass,
                                           NodeMaker nodeMaker, ModelParts modelParts);
    ~TWSceneKitAbstractDAEGeometryNodeClass() override;

    const QString &daeBasename() const { return m_modelParts.daeBasename; }
    const QString &coverNodeName() const { return m_modelParts.coverNodeName; }
    const std::vector<std::pair<QString, unsigned>> &reflectiveIntensityByNodeName() const
    {
        return m_modelParts.reflectiveIntensityByNodeName;
    }
    const QStringList &nodeNamesForConstantCoverColorMaterialAndDefaultReflectiveIntensity() const
    {
        return m_modelParts.nodeNamesForConstantCoverColorMaterialAndDefaultReflectiveIntensity;
    }
    const QStringList &nodeNamesForConstantCoverDarkerColorMaterialAndDefaultReflectiveIntensity() const
    {
        return m_modelParts.nodeNamesForConstantCoverDarkerColorMaterialAndDefaultReflectiveIntensity;
    }

    // The model's size: _templateNodeDimensions().
    QVector3D modelDimensionsInInches() const override;

    // A new template from the model file: a root turned so that the model's front faces +z and its z axis points up,
    // holding one node per part that has geometry; opaque parts draw in the opaque order, clear ones after them from
    // back to front; the reflective parts are bound to the shared reflections. Null (and logged) when the file is
    // missing or unreadable. The file is parsed once per process; every template gets nodes and geometries of its
    // own that share the vertex data.
    virtual std::shared_ptr<scenegraph::Node> loadTemplateNode() const;

    // The template the measurements are taken from, loaded once per class; null without a model.
    std::shared_ptr<scenegraph::Node> _templateNode() const;
    // The template items clone, loaded once per class into the process-wide table of clonable templates (keyed by
    // class name); null without a model. Main thread.
    std::shared_ptr<scenegraph::Node> clonableTemplateNode() const;

    // Rectangles (x, y, width, height) in model inches across x and z (up), and the size (width, height, depth);
    // each computed once per class; zero without a model. They raise like getParentRelativeBoundingBox.
    // The model's front: the template root's bounding box.
    QRectF _frontOfMediumGeometryRectInInches() const;
    // The cover part's bounding box in the root's coordinates.
    QRectF _coverRectInInches() const;
    // The extents of the root's bounding box along x, z and y.
    QVector3D _templateNodeDimensions() const;

    // The node's own bounding box moved by its position (its rotation and scale are not applied). Raises
    // foundation::Exception NSGenericException "Unable to get bounding box of node <name>" for a null node or one
    // without a bounding box.
    static void getParentRelativeBoundingBox(QVector3D *min, QVector3D *max, const scenegraph::Node *node);

private:
    struct Storage;

    ModelParts m_modelParts;
    std::shared_ptr<Storage> m_storage;
};

// A plastic case drawn from a 3-D model: each item clones its class's template once, puts the cover material on the
// cover part and the cover colours on the back, spine and edge parts (on geometry copies of its own, so the template
// and other items are untouched), stands the model's front on z = 0, and crops the cover image to the part of the
// case front that the model's cover part shows. Made by its class object and owned by the item node. Main thread.
class TWSceneKitAbstractDAEGeometryNode : public TWSceneKitMediumGeometryNode {
public:
    using TWSceneKitMediumGeometryNode::TWSceneKitMediumGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
    // This node's class object.
    const TWSceneKitAbstractDAEGeometryNodeClass &modelClass() const;

    void handleChangeInMedium() override;
    // The base behaviour, then the cover lit with Phong shading at shininess 1.
    void applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation) override;
    QRectF calculateNormalizedCoverImageCropRect() const override;
    // The size of normalizedRectForCoverDecorations().
    QSizeF coverImageProportionOfXYDimensions() const override;
    // The cover part's rectangle inside the model's front, in unit coordinates of the front (y up).
    QRectF normalizedRectForCoverDecorations() const override;

    // The item's clone of the model; null before the first handleChangeInMedium() and without a model.
    const std::shared_ptr<scenegraph::Node> &daeGeometryNode() const { return _daeGeometryNode; }

    // The crop rule on plain values: `baseRect` the base crop (unit coordinates, y down), the cover image's pixel
    // size, the model's front and cover rectangles (inches, y up). A surplus of width is cut on the left and one of
    // height at the bottom before the cover rectangle is mapped; `xboxOneRule` maps without trimming and enlarges as
    // that case needs. The base rectangle for an empty pixel size or area.
    static QRectF normalizedCoverImageCropRect(const QRectF &baseRect, const QSizeF &coverPixelSize,
                                               const QRectF &frontRect, const QRectF &coverRect, bool xboxOneRule);

protected:
    // The normal map of the cases' wavy plastic (the image "bluray_wavy_plastic_normal") at that bump enhancer, made
    // once per enhancer; null when the image is missing.
    static QImage plasticNormalMap(double bumpEnhancer);

private:
    std::shared_ptr<scenegraph::Node> _daeGeometryNode;
};
