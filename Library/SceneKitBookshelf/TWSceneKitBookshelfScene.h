#pragma once

#include "KeyValueObject.h"
#include "Scene.h"
#include "TextGeometry.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <limits>
#include <memory>
#include <set>
#include <vector>

class JQWorkManager;
class QObject;
class TWSceneKitAmbientOcclusionNode;
class TWSceneKitBookshelfSceneViewInterface;
class TWSceneKitLightingAndAppearanceParameters;
class TWSceneKitMediumGeometryNode;
class TWSceneKitMediumNode;
class TWSceneKitShelfFullOfBooksProxy;
class TWSceneKitShelfNode;
class TWSceneKitWoodBox;
class TWSceneKitWoodPlane;
class TWSceneKitWoodText;
class TWSceneKitWoodTexturePackage;
namespace scenegraph {
class FloorGeometry;
class Material;
class Node;
class PlaneGeometry;
} // namespace scenegraph

// The scene of one bookcase on the 3-D shelf: the wooden frame and its surroundings, the item nodes of the shown
// shelf distributed over shelves, the shelf nodes of the shelves in view (pooled and reused), the selection and the
// keyboard moves over it, picking by layout rectangles, the item that stays steady on screen across a relayout, and
// the background loading of full-quality covers for the items on screen. Made by the covers style for its view with
// initWithSceneView(), held by std::shared_ptr (the view shows it). Key-value observable keys: "selectionIndexes",
// "woodTexturePackage", "height", "width". Main thread only; the cover loader works on its own queue.
//
// Coordinates are inches: x to the right with 0 on the centre line, y up with 0 at the top of the bookcase (shelves
// lie below it), z towards the viewer with 0 at the front of the frame.
class TWSceneKitBookshelfScene : public scenegraph::Scene,
                                 public foundation::KeyValueObject,
                                 public std::enable_shared_from_this<TWSceneKitBookshelfScene> {
public:
    // An item index or shelf index that does not exist.
    static constexpr unsigned NotFound = std::numeric_limits<unsigned>::max();
    // Item indexes in ascending order, without repeats (the array controller's form of a selection).
    using IndexSet = QList<int>;
    using MediumNodeList = std::vector<std::shared_ptr<TWSceneKitMediumNode>>;
    using ShelfProxyList = std::vector<std::shared_ptr<TWSceneKitShelfFullOfBooksProxy>>;

    // Posted (object: the scene) after each pass over the shelves in view.
    static const QString DidUpdateNotification; // "TWSceneKitBookshelfSceneDidUpdate"
    // User defaults the scene reads.
    static const QString DisableReflectiveFloorDefaultsKey; // "TWSceneKitBookshelfDisableReflectiveFloor"

    // Builds the bookcase for the view in the finish and makes itself the view's scene. The view is held weakly.
    static std::shared_ptr<TWSceneKitBookshelfScene>
    initWithSceneView(TWSceneKitBookshelfSceneViewInterface *sceneView,
                      std::shared_ptr<TWSceneKitWoodTexturePackage> woodTexturePackage,
                      std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> sceneKitAppearance);
    ~TWSceneKitBookshelfScene() override;

    // Null once the view is gone.
    TWSceneKitBookshelfSceneViewInterface *sceneView() const;
    const std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> &sceneKitAppearance() const
    {
        return m_sceneKitAppearance;
    }

    // ---- Finish, wall and crown ----------------------------------------------------------------------------------

    const std::shared_ptr<TWSceneKitWoodTexturePackage> &woodTexturePackage() const { return m_woodTexturePackage; }
    // Rebuilds the frame for the finish, keeps the item of interest steady and marks a layout as needed.
    void setWoodTexturePackage(std::shared_ptr<TWSceneKitWoodTexturePackage> package);
    QColor wallColor() const { return m_wallColor; }
    void setWallColor(const QColor &color);
    // Null: no lettering.
    QString crownString() const { return m_crownString; }
    void setCrownString(const QString &crownString);

    // ---- Size and depth planes -----------------------------------------------------------------------------------

    double width() const { return m_width; }
    // Ignored when within 0.01 in of the stored width; otherwise marks a layout as needed.
    void setWidth(double width);
    double height() const { return m_height; }
    // Ignored when within 0.01 in of the stored height; otherwise reruns the vertical sizing.
    void setHeight(double height);
    double frontOfBookshelfZ() const;
    double backOfBookshelfZ() const;
    double mediumFrontPlaneZ() const;

    // Horizontal field of view (degrees) for a vertical one and a view size; NaN unless both sides are finite and
    // positive.
    static double xFovForYFov(double yFov, QSizeF viewSize);
    // Inches visible across a field of view (degrees) at a distance, allowing for a rounded front edge; NaN under
    // 1 degree.
    static double inchesVisibleAtDistance(double distance, double chamferRadius, double fov);
    // Inches of bookcase visible at the front plane, across and from top to bottom; NaN without a view or camera.
    double visibleWidthOfBookshelfInSceneView() const;
    double visibleHeightOfBookshelfInSceneView() const;

    // ---- Items and layout ----------------------------------------------------------------------------------------

    const MediumNodeList &mediumNodes() const { return m_mediumNodes; }
    // Numbers the nodes, shows the selection on them, forgets the item of interest and marks a layout as needed.
    void setMediumNodes(const MediumNodeList &mediumNodes);
    // The item index of the node whose item has that UUID, or NotFound.
    unsigned indexOfMedumNodeWithManagedMediumUUID(const QString &uuidString) const;
    // The items of these nodes were edited: recomputes sizes, rebuilds geometry and reloads covers as needed.
    void managedObjectsChangedForMediumNodes(const MediumNodeList &mediumNodes);

    // The shelves of the current layout, top first.
    const ShelfProxyList &shelfFullOfBooksProxies() const { return m_shelfFullOfBooksProxies; }
    // The width items are laid out in: the bookcase width less the side insets and margins.
    double shelfInnerLayoutWidth() const;
    // A counted lock that freezes the width layouts use (live resizes, gestures).
    void lockShelfInnerLayoutWidth();
    void unlockShelfInnerLayoutWidth();
    bool isShelfInnerLayoutWidthLocked() const { return m_fullLayoutInhibit > 0; }
    double shelfInnerLayoutWidthFrozenDuringLiveResizeHysteresis() const
    {
        return m_shelfInnerLayoutWidthFrozenDuringLiveResizeHysteresis;
    }

    bool needsRedoHorizontalGeometryAndLayoutBooks() const { return m_needsRedoHorizontalGeometryAndLayoutBooks; }
    // Setting it asks the view for a layout pass.
    void setNeedsRedoHorizontalGeometryAndLayoutBooks(bool needs);
    // The pending layout: frame width, shelves, and the camera kept on the item of interest.
    void redoHorizontalGeometryAndLayoutBooks();
    // Distributes the items over shelves of inner width `width`.
    void _layoutBooksWithWidth(double width);
    // The shelf at a height (clamped to the first and last shelves); NotFound without shelves.
    unsigned _closestShelfIndexToYPosition(double y) const;
    bool _mediumNodeHasValidLayout(const TWSceneKitMediumNode *mediumNode) const;
    // In the x–y plane at the item front plane; the null rectangle for a node without a valid layout.
    QRectF layoutRectOfMediumNode(const TWSceneKitMediumNode *mediumNode) const;
    QRectF _layoutRectOfValidatedMediumNode(const TWSceneKitMediumNode &mediumNode) const;

    // ---- Frame ---------------------------------------------------------------------------------------------------

    void _redoHorizontalGeometry();
    void _redoVerticalGeometry();
    void _addFloor();
    void _removeFloor();
    void _addDirt();
    void _removeDirt();
    void _adjustDirt();
    void _addPaintedWall();
    void _removePaintedWall();
    void _adjustPaintedWall();

    // Text with every lowercase letter turned into a capital of 0.8 × the font's size: runs of text and font.
    using TextRun = scenegraph::TextGeometry::Run;
    static QList<TextRun> attributedStringByFakingSmallCapsWithString(const QString &text, const QFont &font);
    // The lettering's font: bold, 64 points.
    static QFont crownFont();

    // Shared reflective images, process-wide. Setting the same image again does nothing; otherwise the five images
    // are rebuilt and every bound material re-pointed.
    static void setSharedReflectiveContents(const QImage &image);
    // Null for intensity 0 or without a base image; intensities above 4 answer null.
    static QImage sharedReflectiveContentsWithIntensity(unsigned intensity);
    // Intensity 0 clears the material's reflective contents and forgets it.
    static void bindMaterial(const std::shared_ptr<scenegraph::Material> &material, unsigned intensity);
    static QImage _sharedWallImage();

    // Frame elements (null until made; the floor, dirt strip, wall and crown text are made on first need).
    const std::shared_ptr<TWSceneKitWoodBox> &shelfPlank() const { return m_shelfPlank; }
    const std::shared_ptr<scenegraph::Node> &crownBoxNode() const { return m_crownBoxNode; }
    const std::shared_ptr<scenegraph::Node> &ceilingPlaneNode() const { return m_ceilingPlaneNode; }
    const std::shared_ptr<scenegraph::Node> &roofPlaneNode() const { return m_roofPlaneNode; }
    const std::shared_ptr<scenegraph::Node> &leftSideFrameBoxNode() const { return m_leftSideFrameBoxNode; }
    const std::shared_ptr<scenegraph::Node> &rightSideFrameBoxNode() const { return m_rightSideFrameBoxNode; }
    const std::shared_ptr<scenegraph::Node> &shelfBackNode() const { return m_shelfBackNode; }
    const std::shared_ptr<scenegraph::Node> &leftSidePlaneNode() const { return m_leftSidePlaneNode; }
    const std::shared_ptr<scenegraph::Node> &rightSidePlaneNode() const { return m_rightSidePlaneNode; }
    const std::shared_ptr<scenegraph::Node> &kickplatePlaneNode() const { return m_kickplatePlaneNode; }
    const std::shared_ptr<TWSceneKitAmbientOcclusionNode> &kickplateAmbientOcclusionNode() const
    {
        return m_kickplateAmbientOcclusionNode;
    }
    const std::shared_ptr<scenegraph::Node> &floorNode() const { return m_floorNode; }
    const std::shared_ptr<TWSceneKitAmbientOcclusionNode> &floorAmbientOcclusionNode() const
    {
        return m_floorAmbientOcclusionNode;
    }
    const std::shared_ptr<TWSceneKitAmbientOcclusionNode> &duplicateFloorAmbientOcclusionNode() const
    {
        return m_duplicateFloorAmbientOcclusionNode;
    }
    const std::shared_ptr<scenegraph::Node> &dirtNode() const { return m_dirtNode; }
    const std::shared_ptr<scenegraph::Node> &paintedWallNode() const { return m_paintedWallNode; }
    const std::shared_ptr<scenegraph::Node> &crownTextNode() const { return m_crownTextNode; }
    const std::shared_ptr<TWSceneKitWoodText> &crownText() const { return m_crownText; }

    // ---- Shelves in view -----------------------------------------------------------------------------------------

    // Updates the shelves in view and the surroundings for a camera; nothing for a field of view under 1 degree.
    void createGeometryVisibleInPointOfView(const std::shared_ptr<scenegraph::Node> &pointOfView);
    // A shelf node (from the pool or new) set up for a plank top at `yOffsetOfTopOfPlank` and a shelf of `height`
    // including its plank.
    std::shared_ptr<TWSceneKitShelfNode> shelfNodeForYOffsetOfTopOfPlank(double yOffsetOfTopOfPlank, double height);
    std::shared_ptr<TWSceneKitShelfNode> _createShelfNode();
    const ShelfProxyList &visibleShelfFullOfBooksProxies() const { return m_visibleShelfFullOfBooksProxies; }
    const std::vector<std::shared_ptr<TWSceneKitShelfNode>> &unusedShelfNodes() const { return m_unusedShelfNodes; }
    const std::shared_ptr<TWSceneKitAmbientOcclusionNode> &shelfCeilingAmbientOcclusionNode() const
    {
        return m_shelfCeilingAmbientOcclusionNode;
    }
    // How many shelf nodes this scene has built.
    unsigned numberOfShelfNodesCreated() const { return m_numberOfShelfNodesCreated; }

    // ---- Selection and movement ----------------------------------------------------------------------------------

    const IndexSet &selectionIndexes() const { return m_selectionIndexes; }
    // Shows the selection on the item nodes and stores it.
    void setSelectionIndexes(const IndexSet &indexes);
    // A selection by the user: extended selections become contiguous; written through the binding when bound.
    void selectMediaAtIndexes(const IndexSet &indexes, bool byExtendingSelection);
    // While bound, the selection follows the object's key path and user selections are written to it.
    void bindSelectionIndexes(foundation::KeyValueObject *object, const QString &keyPath);
    void unbindSelectionIndexes();
    // While bound, the finish follows the object's key path (a std::shared_ptr of the package class).
    void bindWoodTexturePackage(foundation::KeyValueObject *object, const QString &keyPath);
    void unbindWoodTexturePackage();

    void moveLeft();
    void moveRight();
    void moveLeftAndModifySelection();
    void moveRightAndModifySelection();
    void moveToLeftEndOfLine();
    void moveToRightEndOfLine();
    void moveToLeftEndOfLineAndModifySelection();
    void moveToRightEndOfLineAndModifySelection();
    void moveUp();
    void moveDown();
    void moveUpAndModifySelection();
    void moveDownAndModifySelection();
    void centerSelectionInVisibleArea();
    // The key commands above by selector name ("moveLeft:", "centerSelectionInVisibleArea:", ...).
    bool respondsToCommand(const QString &selector) const;
    // Performs one; false for a selector the scene does not answer.
    bool performCommand(const QString &selector);

    double upDownMovementHorizontalSelectionError() const { return m_upDownMovementHorizontalSelectionError; }

    // Brings the items into view (after the pending layout, when one is pending).
    void scrollMediaAtIndexesToVisible(const IndexSet &indexes);
    // The camera height that shows those shelves with a 20-point margin, moving as little as possible; NaN for no
    // shelves or without a view.
    double _pointOfViewYToViewShelfProxiesAtIndexes(const std::set<unsigned> &shelfIndexes) const;

    // Picking in the item front plane (scene inches); NotFound between items or while a layout is pending.
    unsigned indexOfMediumNodeAtPoint(const QPointF &point) const;
    IndexSet indexesOfMediumNodesIntersectingRect(const QRectF &rect) const;

    // ---- The item kept steady across a relayout ------------------------------------------------------------------

    // Null: keeps the item recorded already, else records the default one.
    void lockMediumNodeOfInterestDuringRelayout(const std::shared_ptr<TWSceneKitMediumNode> &mediumNode);
    // Waits for a pending layout or width lock to end.
    void unlockMediumNodeOfInterestDuringRelayout();
    void _unlockMediumNodeOfInterestDuringRelayout_nodefer();
    std::shared_ptr<TWSceneKitMediumNode> _defaultMediumNodeOfInterestDuringRelayout() const;

    // How the camera follows the item of interest: undecided, keeping the top edge, keeping the proportional place.
    enum RelayoutPointOfViewBehavior : unsigned { Undecided = 0, KeepTopEdge = 1, KeepProportionalPosition = 2 };
    unsigned relayoutPointOfViewBehavior() const { return m_relayoutPointOfViewBehavior; }
    void setRelayoutPointOfViewBehavior(unsigned behavior) { m_relayoutPointOfViewBehavior = behavior; }
    const std::shared_ptr<TWSceneKitMediumNode> &relayoutMediumNodeOfInterest() const
    {
        return m_relayoutMediumNodeOfInterest;
    }
    const std::shared_ptr<TWSceneKitShelfFullOfBooksProxy> &relayoutInitialShelfOfInterest() const
    {
        return m_relayoutInitialShelfOfInterest;
    }
    const std::shared_ptr<TWSceneKitShelfFullOfBooksProxy> &relayoutVisibleShelfOfInterest() const
    {
        return m_relayoutVisibleShelfOfInterest;
    }
    const std::shared_ptr<TWSceneKitShelfFullOfBooksProxy> &relayoutPreviousVisibleShelfOfInterest() const
    {
        return m_relayoutPreviousVisibleShelfOfInterest;
    }

    // ---- Full-quality covers -------------------------------------------------------------------------------------

    // In 0.2 s, chooses the covers to load for the items in view; pending loads stop at once.
    void schedulePreloadOfVisibleFullQualityCovers();
    void updateFullQualityCoverPreloaderWithVisibleBookNodes();
    bool isPreloadScheduled() const { return m_preloadScheduled; }
    // Geometry children that show a full-quality cover (held weakly).
    std::vector<std::shared_ptr<TWSceneKitMediumGeometryNode>> mediumGeometryChildNodesWithFullQualityCovers() const;
    bool hasFullQualityCover(const TWSceneKitMediumGeometryNode *geometryNode) const;

    // ---- Key-value coding ----------------------------------------------------------------------------------------

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;

private:
    struct Private;
    struct PreloaderState;

    TWSceneKitBookshelfScene(TWSceneKitBookshelfSceneViewInterface *sceneView,
                             std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> sceneKitAppearance);

    // Building (TWSceneKitBookshelfScene.cpp)
    void makeFrameElements();
    void observeUserDefaults();
    void applyWoodTexturePackageToFrame();
    double crownBoxHeight() const;
    bool planksAreVisible() const;

    // Layout (…Layout.cpp)
    void rebuildMediumNodeIndex();
    bool mediumNodeIsAffectedByChanges(const TWSceneKitMediumNode &mediumNode) const;
    void refreshCoverOfChangedMediumNode(TWSceneKitMediumNode &mediumNode);

    // Visible shelves (…VisibleShelves.cpp)
    friend class TWSceneKitShelfFullOfBooksProxy;
    void addBooksToShelf(TWSceneKitShelfFullOfBooksProxy &proxy);
    void slideBooksOntoShelf(TWSceneKitShelfFullOfBooksProxy &proxy, TWSceneKitShelfNode &shelfNode);
    bool disablesImplicitAnimationsForFinish() const;

    // Selection (…Selection.cpp)
    void _moveLeftOrRight(bool left, bool extendSelection);
    void _moveToLeftOrRightEndOfLine(bool left, bool extendSelection);
    void _moveUpOrDown(bool up, bool extendSelection);
    void selectAndScrollToTarget(const IndexSet &target, bool extendSelection, bool scrollToFirst);
    void restorePointOfViewAfterLayout();
    std::set<unsigned> shelfNumbersOfMediumNodes(const MediumNodeList &mediumNodes) const;

    // Preloading (…Preloading.cpp)
    void addFullQualityCoverGeometryNode(const std::shared_ptr<TWSceneKitMediumGeometryNode> &geometryNode);
    void removeFullQualityCoverGeometryNode(const TWSceneKitMediumGeometryNode *geometryNode);
    void ensurePreloader();

    QPointer<QObject> m_sceneViewObject;
    TWSceneKitBookshelfSceneViewInterface *m_sceneView = nullptr;
    std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> m_sceneKitAppearance;
    std::shared_ptr<TWSceneKitWoodTexturePackage> m_woodTexturePackage;
    QColor m_wallColor = Qt::white;
    QString m_crownString;

    // Layout state
    MediumNodeList m_mediumNodes;
    QHash<QString, unsigned> m_mediumNodeIndexByMediumUUID;
    ShelfProxyList m_shelfFullOfBooksProxies;
    double m_width = 0.0;
    double m_height = 0.0;
    bool m_needsRedoHorizontalGeometryAndLayoutBooks = false;
    int m_fullLayoutInhibit = 0;
    double m_shelfInnerLayoutWidthFrozenDuringLiveResizeHysteresis = 0.0;

    // Frame
    std::shared_ptr<TWSceneKitWoodBox> m_shelfPlank;
    std::shared_ptr<TWSceneKitWoodBox> m_crownBox;
    std::shared_ptr<scenegraph::Node> m_crownBoxNode;
    std::shared_ptr<TWSceneKitWoodPlane> m_ceilingAndRoofPlane;
    std::shared_ptr<scenegraph::Node> m_ceilingPlaneNode;
    std::shared_ptr<scenegraph::Node> m_roofPlaneNode;
    std::shared_ptr<TWSceneKitWoodBox> m_sideFrameBox;
    std::shared_ptr<scenegraph::Node> m_leftSideFrameBoxNode;
    std::shared_ptr<scenegraph::Node> m_rightSideFrameBoxNode;
    std::shared_ptr<TWSceneKitWoodPlane> m_shelfBackPlane;
    std::shared_ptr<scenegraph::Node> m_shelfBackNode;
    std::shared_ptr<TWSceneKitWoodPlane> m_sidePlane;
    std::shared_ptr<scenegraph::Node> m_leftSidePlaneNode;
    std::shared_ptr<scenegraph::Node> m_rightSidePlaneNode;
    std::shared_ptr<TWSceneKitWoodPlane> m_kickplatePlane;
    std::shared_ptr<scenegraph::Node> m_kickplatePlaneNode;
    std::shared_ptr<TWSceneKitAmbientOcclusionNode> m_kickplateAmbientOcclusionNode;
    std::shared_ptr<scenegraph::FloorGeometry> m_floor;
    std::shared_ptr<scenegraph::Node> m_floorNode;
    std::shared_ptr<TWSceneKitAmbientOcclusionNode> m_floorAmbientOcclusionNode;
    std::shared_ptr<TWSceneKitAmbientOcclusionNode> m_duplicateFloorAmbientOcclusionNode;
    std::shared_ptr<scenegraph::PlaneGeometry> m_dirtPlane;
    std::shared_ptr<scenegraph::Node> m_dirtNode;
    std::shared_ptr<scenegraph::PlaneGeometry> m_paintedWallPlane;
    std::shared_ptr<scenegraph::Node> m_paintedWallNode;
    std::shared_ptr<TWSceneKitAmbientOcclusionNode> m_wallAmbientOcclusionNode;
    std::shared_ptr<TWSceneKitWoodText> m_crownText;
    std::shared_ptr<scenegraph::Node> m_crownTextNode;

    // Shelves in view
    ShelfProxyList m_visibleShelfFullOfBooksProxies;
    std::vector<std::shared_ptr<TWSceneKitShelfNode>> m_unusedShelfNodes;
    std::shared_ptr<TWSceneKitAmbientOcclusionNode> m_shelfCeilingAmbientOcclusionNode;
    unsigned m_numberOfShelfNodesCreated = 0;

    // Selection and the item of interest
    IndexSet m_selectionIndexes;
    double m_upDownMovementHorizontalSelectionError = 0.0;
    std::vector<std::weak_ptr<TWSceneKitMediumNode>> m_mediumNodesToScrollToVisibleAfterLayout;
    bool m_hasMediumNodesToScrollToVisibleAfterLayout = false;
    std::shared_ptr<TWSceneKitMediumNode> m_relayoutMediumNodeOfInterest;
    std::shared_ptr<TWSceneKitShelfFullOfBooksProxy> m_relayoutInitialShelfOfInterest;
    std::shared_ptr<TWSceneKitShelfFullOfBooksProxy> m_relayoutVisibleShelfOfInterest;
    std::shared_ptr<TWSceneKitShelfFullOfBooksProxy> m_relayoutPreviousVisibleShelfOfInterest;
    unsigned m_relayoutPointOfViewBehavior = Undecided;
    QSizeF m_relayoutInitialViewFrameSize;
    double m_relayoutInitialPointOfViewZ = std::numeric_limits<double>::quiet_NaN();
    double m_relayoutInitialVisibleHeight = std::numeric_limits<double>::quiet_NaN();
    double m_relayoutPlankOffset = std::numeric_limits<double>::quiet_NaN();
    bool m_deferredUnlockMediumNodeOfInterest = false;

    // Preloading
    std::shared_ptr<PreloaderState> m_preloaderState;
    std::unique_ptr<JQWorkManager> m_fullQualityCoverPreloader;
    bool m_preloadScheduled = false;
    std::vector<std::weak_ptr<TWSceneKitMediumGeometryNode>> m_mediumGeometryChildNodesWithFullQualityCovers;

    std::unique_ptr<Private> d;
};
