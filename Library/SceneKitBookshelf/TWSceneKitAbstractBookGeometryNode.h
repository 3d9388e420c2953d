#pragma once

#include "TWSceneKitAbstractCoverAsFrontFaceGeometryNode.h"

#include <QtGui/QImage>

#include <mutex>
#include <utility>

namespace scenegraph {
class BoxGeometry;
class Geometry;
} // namespace scenegraph

// The class side of books: the cover constants of a kind of binding, the size rule that trusts a page count over
// doubtful box dimensions, and the cover's bump map, made once per class. Any thread.
class TWSceneKitAbstractBookGeometryNodeClass : public TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass {
public:
    struct CoverConstants {
        double coverDepthInInches = 0.0;
        double coverChamferInInches = 0.0;
        // The grey height image of the cover's surface and how strongly it is bumped; no image: a smooth cover.
        QString coverBumpImageName;
        double coverBumpEnhancer = 0.0;
    };

    TWSceneKitAbstractBookGeometryNodeClass(QString className, const TWSceneKitMediumGeometryNodeClass *superclass,
                                            NodeMaker nodeMaker, CoverConstants constants);

    // The cover-matching size, its depth corrected by the page count when it came from the item's box dimensions,
    // and never too thin for a page block between the covers.
    QVector3D realWorldDimensionsForAbstractMedium(const TWManagedAbstractMedium *medium,
                                                   const QString &physicalFormat) const override;

    double coverDepthInInches() const { return m_constants.coverDepthInInches; }
    double coverChamferInInches() const { return m_constants.coverChamferInInches; }
    // The cover material's normal map; made on first use and kept for the process.
    QImage coverNormalContents() const;
    QImage createCoverNormalContents() const;

    // The tint of page edges: a warm off-white.
    static QColor agedPaperColor();

private:
    CoverConstants m_constants;
    mutable std::once_flag m_coverNormalOnce;
    mutable QImage m_coverNormalContents;
};

// A book on the shelf, built from simple solids: a front and a back cover (thin chamfered boxes), a spine, and three
// planes showing the page block at the top, the bottom and the fore-edge. The front cover's face is the plane z = 0,
// the spine on the left, the book reaching back to z = −depth. The solids are made once and then resized, so a
// change of size animates; every book shares the page planes and their material. Subclasses supply the binding's
// edge materials and page insets. Main thread.
class TWSceneKitAbstractBookGeometryNode : public TWSceneKitAbstractCoverAsFrontFaceGeometryNode {
public:
    using TWSceneKitAbstractCoverAsFrontFaceGeometryNode::TWSceneKitAbstractCoverAsFrontFaceGeometryNode;
    ~TWSceneKitAbstractBookGeometryNode() override;

    static const TWSceneKitAbstractBookGeometryNodeClass &classObject();
    // The class object of the node's own binding.
    virtual const TWSceneKitAbstractBookGeometryNodeClass &bookClass() const = 0;

    // Builds or resizes the covers, spine and page planes for the item node's real-world size.
    void handleChangeInMedium() override;
    // The base behaviour, then the binding's bump map on the cover.
    void applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation) override;
    // The cover chamfer.
    double shadowInsetFromFace() const override;
    unsigned coverReflectiveContentsIntensity() const override;

    // How far the page block is set back from the covers' edges: (at top and bottom, at the fore-edge), in inches.
    virtual std::pair<double, double> pagesInsetFromCover() const = 0;
    // The front cover's faces other than its outside and the spine side.
    virtual std::shared_ptr<scenegraph::Material> frontCoverEdgeMaterialExcludingSpine() const = 0;
    virtual std::shared_ptr<scenegraph::Material> backCoverEdgeMaterialExcludingSpine() const = 0;
    // The face of the back cover that looks into the book.
    virtual std::shared_ptr<scenegraph::Material> backCoverInsideMaterial() const = 0;

    // ---- Shared by every book (made once per process) -----------------------------------------------------------

    // Page edges seen from outside: the paper texture, bumped, tinted with agedPaperColor().
    static const std::shared_ptr<scenegraph::Material> &pagesMaterial();
    // A unit plane with the pages material.
    static const std::shared_ptr<scenegraph::Geometry> &pagesPlane();
    // The same plane whose normals lean towards its +y side, so that the top of the page block catches the light
    // like a slightly rounded surface.
    static const std::shared_ptr<scenegraph::Geometry> &tiltedPagesPlane();
    // The plain paper edges of soft covers.
    static const std::shared_ptr<scenegraph::Material> &paperEdgeMaterial();
    // The bump map of the inside of hard covers.
    static const QImage &insideBoardNormalMap();

    // ---- The parts, for the scene and for tests (null before the first build) -------------------------------------

    const std::shared_ptr<scenegraph::BoxGeometry> &frontCover() const { return m_frontCover; }
    const std::shared_ptr<scenegraph::BoxGeometry> &backCover() const { return m_backCover; }
    const std::shared_ptr<scenegraph::BoxGeometry> &spine() const { return m_spine; }
    const std::shared_ptr<scenegraph::Node> &frontCoverNode() const { return m_frontCoverNode; }
    const std::shared_ptr<scenegraph::Node> &backCoverNode() const { return m_backCoverNode; }
    const std::shared_ptr<scenegraph::Node> &spineNode() const { return m_spineNode; }
    const std::shared_ptr<scenegraph::Node> &topPagesNode() const { return m_topPagesNode; }
    const std::shared_ptr<scenegraph::Node> &bottomPagesNode() const { return m_bottomPagesNode; }
    const std::shared_ptr<scenegraph::Node> &rightPagesNode() const { return m_rightPagesNode; }

private:
    std::shared_ptr<scenegraph::BoxGeometry> m_frontCover, m_backCover, m_spine;
    std::shared_ptr<scenegraph::Node> m_frontCoverNode, m_backCoverNode, m_spineNode;
    std::shared_ptr<scenegraph::Node> m_topPagesNode, m_bottomPagesNode, m_rightPagesNode;
};
