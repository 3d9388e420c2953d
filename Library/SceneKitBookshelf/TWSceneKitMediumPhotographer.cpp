/*
 * Turns one catalogue item into a cropped image. CGImageForMedium() builds a node, scene and
 * camera for each call, picks a cover by comparing pixel sizes, renders, and cuts away the empty
 * border; between calls only the renderer and its fixed size persist. Camera distance and crop
 * rectangle both come from the node's displayed dimensions, so the two static helpers must agree
 * on how the front fills the frame. installDocumentPhotographRendering() registers these
 * photographers, each wrapped in an adapter, with LibraryDocumentPhotographHelper.
 */
#include "TWSceneKitMediumPhotographer.h"

#include "Camera.h"
#include "LibraryDocumentPhotographHelper.h"
#include "LifetimeOwner.h"
#include "OffscreenRenderer.h"
#include "Scene.h"
#include "TWImageHelpers.h"
#include "TWManagedAbstractMedium.h"
#include "TWSceneKitBookshelfScene.h"
#include "TWSceneKitMediumGeometryNode.h"
#include "TWSceneKitMediumNode.h"
#include "Transaction.h"

#include <QtCore/QtMath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double yFov = 45.0;
// The tangent of 22.5°, half of yFov. The two constants must change together, or the distance
// computed from the item's height no longer matches the camera.
constexpr double tanOfHalfYFov = 0.4142135623730951;
// Multisampled as the bookshelf view draws, so photographs and shelf look alike.
constexpr int sampleCount = 4;
// Above this share of the tiny cover's own pixels on screen, the tiny cover would look soft.
constexpr double tinyCoverSufficientRatio = 0.8;

// The document cache's view of a photographer.
class DocumentPhotographer : public LibraryDocumentPhotographHelper::Photographer {
public:
    // Takes ownership, so the photographer and its renderer live exactly as long as this adapter.
    explicit DocumentPhotographer(std::unique_ptr<TWSceneKitMediumPhotographer> photographer)
        : m_photographer(std::move(photographer))
    {}

    graphics::ImageRef CGImageForMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                        bool avoidLoadingFullCover, bool *tinyCoverWasForced) override
    {
        return m_photographer->CGImageForMedium(medium, avoidLoadingFullCover, tinyCoverWasForced);
    }

private:
    std::unique_ptr<TWSceneKitMediumPhotographer> m_photographer;
};

} // namespace

TWSceneKitMediumPhotographer::TWSceneKitMediumPhotographer(int width, int height,
                                                           std::unique_ptr<scenegraph::OffscreenRenderer> renderer)
    : m_width(width), m_height(height), m_renderer(std::move(renderer))
{}

// Defined here because the header only forward-declares OffscreenRenderer, and unique_ptr needs
// the complete type to delete it.
TWSceneKitMediumPhotographer::~TWSceneKitMediumPhotographer() = default;

std::unique_ptr<TWSceneKitMediumPhotographer> TWSceneKitMediumPhotographer::initWithFramebufferSize(const QSizeF &size)
{
    const int width = int(std::lround(size.width()));
    const int height = int(std::lround(size.height()));
    // Tested after rounding: a side of 0.4 becomes 0 and is refused, while 0.5 becomes 1 and
    // passes.
    if (width <= 0 || height <= 0)
        return nullptr;
    auto renderer = std::make_unique<scenegraph::OffscreenRenderer>(QSize(width, height), sampleCount);
    if (!renderer->isValid())
        return nullptr;
    // make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<TWSceneKitMediumPhotographer>(
        new TWSceneKitMediumPhotographer(width, height, std::move(renderer)));
}

double TWSceneKitMediumPhotographer::cameraDistanceForDisplayDimensions(const QVector3D &d,
                                                                        const QSizeF &framebufferSize)
{
    const double xFov = TWSceneKitBookshelfScene::xFovForYFov(yFov, framebufferSize);
    // The larger distance wins, so that both sides fit. With both fields of view at 45°, a 5 × 7
    // front needs 2.5 / 0.4142 = 6.04 for its width and 3.5 / 0.4142 = 8.45 for its height, so the
    // camera stands at 8.45.
    return std::max(0.5 * d.x() / std::tan(qDegreesToRadians(xFov) / 2), 0.5 * d.y() / tanOfHalfYFov);
}

QRect TWSceneKitMediumPhotographer::cropRectForDisplayDimensions(const QVector3D &d, const QSize &framebufferSize)
{
    const QRect whole(QPoint(0, 0), framebufferSize);
    const QRectF fitted = TWAspectFitRect(d.x(), d.y(), QRectF(whole));
    if (fitted.isEmpty())
        return whole;
    // A 5 × 7 front centred in 512 × 512 pixels spans about 73.1 to 438.9 across; rounding
    // outwards gives 73 to 439, so partly covered edge columns are kept.
    const int left = int(std::floor(fitted.left()));
    const int top = int(std::floor(fitted.top()));
    const int right = int(std::ceil(fitted.right()));
    const int bottom = int(std::ceil(fitted.bottom()));
    return QRect(left, top, right - left, bottom - top).intersected(whole);
}

graphics::ImageRef
TWSceneKitMediumPhotographer::CGImageForMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                               bool avoidLoadingFullCover, bool *tinyCoverWasForced)
{
    if (tinyCoverWasForced)
        *tinyCoverWasForced = false;
    if (!medium)
        return nullptr;
    auto node = foundation::makeOwned<TWSceneKitMediumNode>(medium);
    const QVector3D d = node->displayDimensions();
    // Has to precede the two cover size queries below, which return zero without a geometry child.
    node->makeMediumGeometryChildNode();

    // The tiny cover will do when the cover shows at no more than 0.8 of the tiny cover's own pixels.
    const QSizeF framebuffer = framebufferSize();
    const QSizeF tiny = node->displayedCoverImageSizeForImageWithMaxDimension(
        unsigned(TWManagedAbstractMedium::tinyCoverImageMaxDimensionInPixels()));
    // Stays true when the tiny size is zero, so the full cover is not loaded for an item whose
    // cover size is unknown.
    bool tinyCoverSuffices = true;
    if (tiny.width() > 0 && tiny.height() > 0) {
        const QSizeF shown = node->sizeOfCoverImageAtMediumNodeDisplaySize(framebuffer);
        // The more demanding axis decides: 200 pixels shown from 300 gives 0.67 and the tiny cover
        // stays, 270 from 300 gives 0.9 and calls for the full one.
        const double ratio = std::max(shown.width() / tiny.width(), shown.height() / tiny.height());
        tinyCoverSuffices = ratio <= tinyCoverSufficientRatio;
    }
    graphics::ImageRef fullCover;
    if (!tinyCoverSuffices && !avoidLoadingFullCover)
        fullCover = medium->plainCoverCGImage();
    // A full cover that was wanted but came back null also ends in the tiny-cover branch.
    if (fullCover)
        node->applyPlainCoverImage(fullCover, true);
    else
        node->applyPlainCoverImage(medium->plainTinyCoverCGImage(), false);
    if (tinyCoverWasForced)
        *tinyCoverWasForced = avoidLoadingFullCover && !tinyCoverSuffices && medium->coverImageDataHolder();

    // No lights: the item is drawn in its materials' own colours, on a transparent ground.
    auto scene = std::make_shared<scenegraph::Scene>();
    scene->setBackground(Qt::transparent);
    scene->rootNode()->addChildNode(node);

    const double distance = cameraDistanceForDisplayDimensions(d, framebuffer);
    auto camera = std::make_shared<scenegraph::Camera>();
    camera->setYFov(yFov);
    camera->setXFov(TWSceneKitBookshelfScene::xFovForYFov(yFov, framebuffer));
    // The near plane stays in front of the item's front face, which stands half its depth before the centre plane.
    camera->setZNear(std::max(distance - 0.5 * d.z() - 1.0, 0.01));
    camera->setZFar(distance + d.z() + 1.0);
    auto pointOfView = std::make_shared<scenegraph::Node>();
    pointOfView->setCamera(camera);
    // The node's centre was lifted by half its displayed height when its dimensions were computed,
    // so the camera is raised equally to look straight at it.
    pointOfView->setPosition(QVector3D(0.0f, float(0.5 * d.y()), float(distance)));

    // Follows the last change to node, scene and camera; a change added below it would miss the
    // flush.
    scenegraph::Transaction::flush();
    const QImage frame = m_renderer->render(scene, pointOfView);
    if (frame.isNull() || frame.size() != QSize(m_width, m_height))
        return nullptr;
    return graphics::Image::create(frame.copy(cropRectForDisplayDimensions(d, frame.size())));
}

void TWSceneKitMediumPhotographer::installDocumentPhotographRendering()
{
    LibraryDocumentPhotographHelper::setRendering(
        {[](const QSizeF &framebufferSize) -> std::unique_ptr<LibraryDocumentPhotographHelper::Photographer> {
             auto photographer = initWithFramebufferSize(framebufferSize);
             if (!photographer)
                 return nullptr;
             return std::make_unique<DocumentPhotographer>(std::move(photographer));
         },
         [] {
             return TWSceneKitMediumGeometryNode::abstractMediumModeledPropertyNamesAffectingPhysicalFormat() |
                    TWSceneKitMediumGeometryNode::abstractMediumModeledPropertyNamesAffectingGeometry();
         }});
}
