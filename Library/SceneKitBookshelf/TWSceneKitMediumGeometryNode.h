#pragma once

#include "LifetimeOwner.h"
#include "Node.h"
#include "TWSceneKitMediumGeometryNodeClass.h"
#include "TWSceneKitMediumNodeProtocol.h"

#include <QtCore/QMutex>
#include <QtCore/QRectF>
#include <QtCore/QSet>
#include <QtCore/QSizeF>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <memory>
#include <optional>

class BKKeyValueObserver;
class TWManagedAbstractMedium;
class TWSceneKitMediumNode;
namespace scenegraph {
class Material;
}

// The geometry child of an item node on the 3-D shelf: the base of every case, book and box the shelf draws. It
// holds the three materials every geometry shares (the cover image, the cover's plain edge colour and a darker shade
// of it), the part of the cover image that is shown, and draws a placeholder cover with the item's title and
// creators when there is no cover image. Subclasses build their nodes in handleChangeInMedium() and override the
// instance operations below; their class operations live on their class object (TWSceneKitMediumGeometryNodeClass).
//
// The class operations here answer questions about physical formats: the format table "Physical Formats.plist"
// (which class draws a format, its default size and crop flags), the per-media-type rules of
// "localizedPhysicalFormatRulesByMediaType.plist" that choose an item's format, and the item keys whose changes
// need a new format or new geometry. They may be called from any thread; the tables are built on first use.
//
// Nodes are made by their class object (mediumGeometryNodeWithMediumNode) and owned by their item node, which they
// refer to weakly. Main thread, except atomicNormalizedCoverImageCropRect(), which any thread may read.
class TWSceneKitMediumGeometryNode : public scenegraph::Node,
                                     public foundation::LifetimeOwner,
                                     public TWSceneKitMediumNodeProtocol {
public:
    // Text drawing attributes of the placeholder cover.
    struct TextAttributes {
        QFont font;
        QColor color;
        bool operator==(const TextAttributes &other) const = default;
    };
    enum StringDrawingOption {
        UsesLineFragmentOrigin = 0x1,
        TruncatesLastVisibleLine = 0x2,
    };

    // Sets the node up for the item node: copies the template cover material and makes the two colour materials.
    // The class object then runs handleChangeInMedium() once.
    explicit TWSceneKitMediumGeometryNode(TWSceneKitMediumNode &mediumNode);
    ~TWSceneKitMediumGeometryNode() override;

    static const TWSceneKitMediumGeometryNodeClass &classObject();
    // The class object that made this node (TWSceneKitMediumGeometryNode's for a node made otherwise).
    const TWSceneKitMediumGeometryNodeClass &geometryClass() const;

    // ---- Instance operations subclasses override ---------------------------------------------------------------

    // Recomputes the crop rectangle and the two colour materials from the item. Subclasses call it.
    void handleChangeInMedium() override;
    // Shows the image, cropped to atomicNormalizedCoverImageCropRect() and flattened onto white, on the cover
    // material; without an image (or with one that cannot be cropped) draws the placeholder cover and follows the
    // item's title and creators until an image comes. Subclasses call it first.
    void applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation) override;
    // The part of the cover image to show, in unit coordinates of the image (y down from the top): the item's area
    // of interest when the format crops white, else the whole image.
    virtual QRectF calculateNormalizedCoverImageCropRect() const;
    // The share of the displayed width and height the cover image covers: (1, 1).
    virtual QSizeF coverImageProportionOfXYDimensions() const;
    // Where on the front face decorations (loan badge, drop highlight) go, in unit coordinates: (0, 0, 1, 1).
    virtual QRectF normalizedRectForCoverDecorations() const;
    // How far behind the front face the item's shadow starts, in displayed inches: 0.
    virtual double shadowInsetFromFace() const;
    // The level of the scene's shared reflective contents on the cover: 0 (none).
    virtual unsigned coverReflectiveContentsIntensity() const;

    // ---- Accessors ---------------------------------------------------------------------------------------------

    // The owning item node; null once it is gone.
    std::shared_ptr<TWSceneKitMediumNode> mediumNode() const;
    // Any thread.
    QRectF atomicNormalizedCoverImageCropRect() const;
    void setAtomicNormalizedCoverImageCropRect(const QRectF &rect);
    const std::shared_ptr<scenegraph::Material> &coverMaterial() const { return m_coverMaterial; }
    const std::shared_ptr<scenegraph::Material> &constantCoverColorMaterial() const
    {
        return m_constantCoverColorMaterial;
    }
    const std::shared_ptr<scenegraph::Material> &constantCoverDarkerColorMaterial() const
    {
        return m_constantCoverDarkerColorMaterial;
    }
    // Whether the placeholder cover is shown and follows the item's title and creators.
    bool isFollowingPlaceholderTexts() const;

    // ---- Physical formats (any thread) -------------------------------------------------------------------------

    static QSet<QString> availablePhysicalFormats();
    static QString localizedNameForPhysicalFormat(const QString &physicalFormat);
    // Null for a format not in the table.
    static const TWSceneKitMediumGeometryNodeClass *
    mediumGeometryNodeSubclassForPhysicalFormat(const QString &physicalFormat);
    // The format's own size, else its class's model size; (0, 0, 0) for a format not in the table.
    static QVector3D defaultRealWorldDimensionsInInchesForPhysicalFormat(const QString &physicalFormat);
    // False for a format not in the table.
    static bool shouldCropWhiteAroundCoverImageForPhysicalFormat(const QString &physicalFormat);
    static bool shouldCropCoverImageBasedOnCornersForPhysicalFormat(const QString &physicalFormat);
    // Media type -> list of rule dictionaries, as the resource holds them.
    static QVariantMap localizedPhysicalFormatRulesByMediaType();
    // The item's physical format; always a name in the table.
    static QString evaluatePhysicalFormatRulesWithMedium(const TWManagedAbstractMedium *medium);

    static QSet<QString> abstractMediumKeysAffectingGeometry();
    static QSet<QString> abstractMediumModeledPropertyNamesAffectingPhysicalFormat();
    static QSet<QString> abstractMediumModeledPropertyNamesAffectingGeometry();

    static int baseRenderOrderForOpaqueMaterials() { return 0; }
    static int baseRenderOrderForPartiallyTransparentMaterials() { return 500; }

    // ---- Placeholder cover -------------------------------------------------------------------------------------

    static QColor placeholderCoverConstantColor();
    // The attributes with the largest font size between the two (searched by halving) at which the string fits the
    // size; the attributes unchanged when the sizes are 2 points or less apart; none without a string or a size.
    static std::optional<TextAttributes> modifiedAttributesToFitString(const QString &string,
                                                                       const TextAttributes &attributes,
                                                                       int stringDrawingOptions, double minFontSize,
                                                                       double maxFontSize, const QSizeF &toFitInSize);
    // The placeholder cover of the item at the given size in points (a null image for an empty size).
    static QImage placeholderCoverImage(const TWManagedAbstractMedium *medium, const QSizeF &sizeInPoints);
    // The image as the cover material shows it: a copy without transparency, drawn over white; the image itself
    // when it is opaque. Copies are remembered for as long as both images are in use.
    static graphics::ImageRef opaqueCoverImage(const graphics::ImageRef &image);

protected:
    // The item shown, through the item node; null without one.
    std::shared_ptr<TWManagedAbstractMedium> abstractMedium() const;
    // The item node's physical format; empty without an item node.
    QString physicalFormat() const;

private:
    friend class TWSceneKitMediumGeometryNodeClass;

    void redrawPlaceholderCover();
    void startFollowingPlaceholderTexts();
    void stopFollowingPlaceholderTexts();

    std::weak_ptr<TWSceneKitMediumNode> m_mediumNode;
    const TWSceneKitMediumGeometryNodeClass *m_geometryClass = nullptr;
    std::shared_ptr<scenegraph::Material> m_coverMaterial;
    std::shared_ptr<scenegraph::Material> m_constantCoverColorMaterial;
    std::shared_ptr<scenegraph::Material> m_constantCoverDarkerColorMaterial;
    mutable QMutex m_cropRectLock;
    QRectF m_atomicNormalizedCoverImageCropRect;
    std::shared_ptr<BKKeyValueObserver> m_placeholderTitleObserver;
    std::shared_ptr<BKKeyValueObserver> m_placeholderCreatorsObserver;
};
