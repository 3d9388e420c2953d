#pragma once

#include "LifetimeOwner.h"
#include "Node.h"
#include "TWSceneKitMediumNodeProtocol.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QVector3D>

#include <atomic>
#include <limits>
#include <memory>

class BKKeyValueObserver;
class TWManagedAbstractMedium;
class TWSceneKitMediumGeometryNode;
namespace scenegraph {
class Material;
}

// The scene-graph node of one catalogue item on the 3-D shelf. It turns the item's real-world size into a display
// size, owns the geometry child that draws the item's physical format (rebuilt when the format needs another
// class), places itself from its positioning properties, and carries the item's decorations: the shadows it casts
// on the shelf back and the plank below, the selection indicator with its pop, the loan badge and the highlight
// shown while an image is dragged over it. Made with foundation::makeOwned<TWSceneKitMediumNode>(item) and held by
// the covers style (one per item) or by a photographer. Main thread, except concurrentCopyPlainCoverCGImage() and
// the atomic node properties (mediumGeometryChildNode and the shadow planes), which any thread may read.
class TWSceneKitMediumNode : public scenegraph::Node,
                             public foundation::LifetimeOwner,
                             public TWSceneKitMediumNodeProtocol {
public:
    static constexpr unsigned NotFound = std::numeric_limits<unsigned>::max();

    // Stores the item (which must not be null), computes its dimensions; builds no geometry child yet.
    explicit TWSceneKitMediumNode(std::shared_ptr<TWManagedAbstractMedium> medium);
    ~TWSceneKitMediumNode() override;

    // The item's real-world size in its format, from the format's geometry class; (0, 0, 0) without one.
    static QVector3D realWorldDimensionsForAbstractMedium(const TWManagedAbstractMedium *medium,
                                                          const QString &physicalFormat);
    // Real size up to 13 in on both front axes, then growing ever more slowly towards 16 in; displayed depth at
    // most 2.5 in. Returns the per-axis scale.
    static QVector3D displayScaleFactorForRealWorldDimensions(const QVector3D &realWorldDimensions);

    // ---- The item and its geometry ----------------------------------------------------------------------------

    const std::shared_ptr<TWManagedAbstractMedium> &abstractMedium() const { return m_abstractMedium; }
    // The item's physical format, evaluated on first read after recomputeDimensions().
    QString cachedPhysicalFormat() const;
    // Any thread.
    std::shared_ptr<TWSceneKitMediumGeometryNode> mediumGeometryChildNode() const;
    QVector3D realWorldDimensions() const { return m_realWorldDimensions; }
    void setRealWorldDimensions(const QVector3D &dimensions) { m_realWorldDimensions = dimensions; }
    QVector3D scaleToReduceDimensionsForDisplay() const { return m_scaleToReduceDimensionsForDisplay; }
    // Also scales the geometry child.
    void setScaleToReduceDimensionsForDisplay(const QVector3D &scale);
    QVector3D displayDimensions() const { return m_realWorldDimensions * m_scaleToReduceDimensionsForDisplay; }

    // Re-evaluates the format and the sizes and lifts the node by half the displayed height; does not rebuild the
    // geometry (callers follow it with handleChangeInMedium()).
    void recomputeDimensions();
    // Builds the geometry child when there is none.
    void makeMediumGeometryChildNode();
    // Removes the geometry child from the scene graph and drops it.
    void purgeMediumGeometryChildNode();
    // Rebuilds the geometry child when the format needs another class (else refreshes it), then the decorations.
    void handleChangeInMedium() override;
    // Builds the geometry child if needed and hands it the image.
    void applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation) override;

    // ---- Decorations ------------------------------------------------------------------------------------------

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool showsLoanStatus() const { return m_showsLoanStatus; }
    void setShowsLoanStatus(bool shows);
    bool showDropToReplaceCoverDecoration() const { return m_showDropToReplaceCoverDecoration; }
    void setShowDropToReplaceCoverDecoration(bool show);
    // The pop of the selection indicator; only while selected.
    void flashSelectionIndicator();

    // ---- Placement --------------------------------------------------------------------------------------------

    double positionX() const { return m_positionX; }
    void setPositionX(double positionX);
    // Used as the y translation; setting it does not re-place the node.
    double baselineZ() const { return m_baselineZ; }
    void setBaselineZ(double baselineZ) { m_baselineZ = baselineZ; }
    double horizontalRotationForLookingAtCursor() const { return m_horizontalRotation; }
    void setHorizontalRotationForLookingAtCursor(double radians);
    double verticalRotationForLookingAtCursor() const { return m_verticalRotation; }
    void setVerticalRotationForLookingAtCursor(double radians);
    // Clamped to 0...1.
    double scaleFactor() const { return m_scaleFactor; }
    void setScaleFactor(double scaleFactor);
    // x of what is on screen now (the running animations applied).
    double presentationPositionX() const;

    unsigned shelfNumberFromTop() const { return m_shelfNumberFromTop; }
    void setShelfNumberFromTop(unsigned shelfNumber);
    unsigned previousShelfNumberFromTop() const { return m_previousShelfNumberFromTop; }
    unsigned indexInMediumNodes() const { return m_indexInMediumNodes; }
    void setIndexInMediumNodes(unsigned index) { m_indexInMediumNodes = index; }
    double layoutPositionX() const { return m_layoutPositionX; }
    void setLayoutPositionX(double x) { m_layoutPositionX = x; }
    double animationStartingPositionX() const { return m_animationStartingPositionX; }
    void setAnimationStartingPositionX(double x) { m_animationStartingPositionX = x; }

    // ---- Shadows ----------------------------------------------------------------------------------------------

    // Null stores the shared hidden material.
    const std::shared_ptr<scenegraph::Material> &shelfBackShadowMaterial() const { return m_shelfBackShadowMaterial; }
    void setShelfBackShadowMaterial(std::shared_ptr<scenegraph::Material> material);
    const std::shared_ptr<scenegraph::Material> &lowerPlankShadowMaterial() const { return m_lowerPlankShadowMaterial; }
    void setLowerPlankShadowMaterial(std::shared_ptr<scenegraph::Material> material);
    const std::shared_ptr<scenegraph::Material> &shelfBackAmbientShadowMaterial() const
    {
        return m_shelfBackAmbientShadowMaterial;
    }
    void setShelfBackAmbientShadowMaterial(std::shared_ptr<scenegraph::Material> material);
    const std::shared_ptr<scenegraph::Material> &lowerPlankAmbientShadowMaterial() const
    {
        return m_lowerPlankAmbientShadowMaterial;
    }
    void setLowerPlankAmbientShadowMaterial(std::shared_ptr<scenegraph::Material> material);

    // Any thread.
    std::shared_ptr<scenegraph::Node> faceShadowParentNode() const;
    std::shared_ptr<scenegraph::Node> shelfBackShadowPlaneNode() const;
    std::shared_ptr<scenegraph::Node> lowerPlankShadowPlaneNode() const;
    std::shared_ptr<scenegraph::Node> shelfBackAmbientShadowPlaneNode() const;
    std::shared_ptr<scenegraph::Node> lowerPlankAmbientShadowPlaneNode() const;

    // The fully transparent material standing in for a missing shadow material; one for the process.
    static const std::shared_ptr<scenegraph::Material> &hiddenMaterial();

    // ---- Cover sizes ------------------------------------------------------------------------------------------

    // The part of a displayed node of that size the cover image covers; zero without a geometry child.
    QSizeF sizeOfCoverImageAtMediumNodeDisplaySize(const QSizeF &displaySize) const;
    // The size of the shown part of the item's cover when the cover is scaled to fit a square of `maxDimension`;
    // zero without a geometry child or a known cover size.
    QSizeF displayedCoverImageSizeForImageWithMaxDimension(unsigned maxDimension) const;
    // Any thread: the item's full cover image.
    graphics::ImageRef concurrentCopyPlainCoverCGImage() const;

    // The nodes of the decorations, for the scene and for tests; null while not shown.
    std::shared_ptr<scenegraph::Node> selectionIndicatorNode() const { return m_selectionIndicatorNode; }
    std::shared_ptr<scenegraph::Node> outBadgeNode() const { return m_outBadgeNode; }
    std::shared_ptr<scenegraph::Node> dropToReplaceCoverDecorationNode() const
    {
        return m_dropToReplaceCoverDecorationNode;
    }

private:
    void updateSelectionIndicatorAndShadow();
    void updateLoanDecoration();
    void updateDropToReplaceCoverDecoration();
    void createShadowAtZPosition(double z, bool isHighlight);
    void applyAllPositioningPropertiesToTransform();
    void setShadowMaterial(std::shared_ptr<scenegraph::Material> &slot, std::shared_ptr<scenegraph::Material> material,
                           const std::shared_ptr<scenegraph::Node> &planeNode);
    // The cover rectangle of the decorations, centred on the node, in displayed inches.
    QRectF coverDecorationRect() const;

    std::shared_ptr<TWManagedAbstractMedium> m_abstractMedium;
    mutable QString m_cachedPhysicalFormat;
    std::shared_ptr<TWSceneKitMediumGeometryNode> m_mediumGeometryChildNode; // atomic access
    QVector3D m_realWorldDimensions;
    QVector3D m_scaleToReduceDimensionsForDisplay{1.0f, 1.0f, 1.0f};

    bool m_selected = false;
    bool m_showsLoanStatus = false;
    bool m_showDropToReplaceCoverDecoration = false;
    double m_positionX = 0.0;
    double m_baselineZ = 0.0;
    double m_horizontalRotation = 0.0;
    double m_verticalRotation = 0.0;
    double m_scaleFactor = 1.0;
    unsigned m_shelfNumberFromTop = NotFound;
    unsigned m_previousShelfNumberFromTop = NotFound;
    unsigned m_indexInMediumNodes = 0;
    double m_layoutPositionX = 0.0;
    double m_animationStartingPositionX = 0.0;

    std::shared_ptr<scenegraph::Material> m_shelfBackShadowMaterial;
    std::shared_ptr<scenegraph::Material> m_lowerPlankShadowMaterial;
    std::shared_ptr<scenegraph::Material> m_shelfBackAmbientShadowMaterial;
    std::shared_ptr<scenegraph::Material> m_lowerPlankAmbientShadowMaterial;
    // Atomic access.
    std::shared_ptr<scenegraph::Node> m_faceShadowParentNode;
    std::shared_ptr<scenegraph::Node> m_shelfBackShadowPlaneNode;
    std::shared_ptr<scenegraph::Node> m_lowerPlankShadowPlaneNode;
    std::shared_ptr<scenegraph::Node> m_shelfBackAmbientShadowPlaneNode;
    std::shared_ptr<scenegraph::Node> m_lowerPlankAmbientShadowPlaneNode;

    std::shared_ptr<scenegraph::Node> m_selectionIndicatorNode;
    std::shared_ptr<scenegraph::Node> m_selectionIndicatorParentNodeForFindIndicator;
    std::shared_ptr<BKKeyValueObserver> m_loanDueDateObserver;
    std::shared_ptr<scenegraph::Node> m_outBadgeNode;
    QVariant m_outBadgeDueDate;
    std::shared_ptr<scenegraph::Node> m_dropToReplaceCoverDecorationNode;
};
