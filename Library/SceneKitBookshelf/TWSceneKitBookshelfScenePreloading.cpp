// The bookshelf scene's loading of full-quality covers for the items on screen, largest on screen first, on a
// queue of its own.

#include "TWSceneKitBookshelfScene.h"

#include "TWSceneKitBookshelfScenePrivate.h"

#include "JQWorkManager.h"
#include "TWImageHelpers.h"
#include "TWManagedAbstractMedium.h"
#include "TWSceneKitBookshelfSceneViewInterface.h"
#include "TWSceneKitMediumGeometryNode.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitShelfFullOfBooksProxy.h"
#include "Transaction.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <algorithm>

namespace {

// Scrolling must settle this long before covers are chosen.
constexpr int preloadDelayMilliseconds = 200;
// A tiny cover shown at more than this many times its size looks coarse.
constexpr double coarseTinyCoverRatio = 0.8;
// How often a waiting work item looks whether the scene is still there.
constexpr int semaphorePollMilliseconds = 50;

const QString preloaderQueueLabel = QStringLiteral("com.bramblykestrane.library3.bookshelf.fullQualityCovers");

} // namespace

// Calls within one delay are merged: the first starts the timer and later ones return without
// restarting it, so calls at 0, 90 and 180 ms lead to a single update about 200 ms after the
// first.
void TWSceneKitBookshelfScene::schedulePreloadOfVisibleFullQualityCovers()
{
    if (m_preloadScheduled)
        return;
    m_preloadScheduled = true;
    // The choice made for the former scroll position is withdrawn at once, not only when the new
    // one is ready.
    if (m_fullQualityCoverPreloader)
        m_fullQualityCoverPreloader->setWorkItems({});
    // A weak pointer, so that a pending timer doesn't keep the scene alive.
    std::weak_ptr<TWSceneKitBookshelfScene> weakScene = weak_from_this();
    QTimer::singleShot(preloadDelayMilliseconds, &d->context, [weakScene] {
        if (const auto scene = weakScene.lock()) {
            // Cleared before the update, so a request made while it runs can start a new delay.
            scene->m_preloadScheduled = false;
            scene->updateFullQualityCoverPreloaderWithVisibleBookNodes();
        }
    });
}

// Builds the queue on first use. The scene's weak pointer is filled in here because
// weak_from_this() yields an empty one until a shared pointer owns the scene.
void TWSceneKitBookshelfScene::ensurePreloader()
{
    if (m_fullQualityCoverPreloader)
        return;
    m_preloaderState->scene = weak_from_this();
    // The work captures this shared state and not the scene itself, so a running item can still
    // read the flag and release the semaphore after the scene has gone.
    const std::shared_ptr<PreloaderState> state = m_preloaderState;
    m_fullQualityCoverPreloader =
        std::make_unique<JQWorkManager>(preloaderQueueLabel, [state](const JQWorkManager::Item &item) {
            // The cast is unchecked: only geometry nodes may be put into this queue, as
            // updateFullQualityCoverPreloaderWithVisibleBookNodes() does.
            const auto geometryNode = std::static_pointer_cast<TWSceneKitMediumGeometryNode>(item);
            if (state->cancelled || state->scene.expired())
                return;
            const auto mediumNode = geometryNode->mediumNode();
            if (!mediumNode)
                return;
            // Fetched before the semaphore is taken, so a slow cover doesn't hold up one that is
            // being prepared. A null result is carried on, and the tiny cover then takes its
            // place.
            const graphics::ImageRef cover = mediumNode->concurrentCopyPlainCoverCGImage();
            // Held until the cover is applied, so the main thread's crop of the same rectangle is this one.
            const graphics::ImageRef cropped =
                cover ? TWCreateCGImageCroppedToUnitRect(cover, geometryNode->atomicNormalizedCoverImageCropRect())
                      : nullptr;

            // One material at a time; the wait ends when the scene goes.
            while (!state->semaphore.tryAcquire(1, semaphorePollMilliseconds))
                if (state->cancelled)
                    return;
            // The scene may have been cancelled just as the slot was won. From here on, each way
            // out has to release the semaphore exactly once, or later items wait until
            // cancellation.
            if (state->cancelled) {
                state->semaphore.release();
                return;
            }
            // The slot passes to the queued call, which runs on the application object's thread.
            // If posting fails that call never runs, so the slot is released below instead.
            const bool posted = QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state, geometryNode, cover, cropped] {
                    const auto scene = state->scene.lock();
                    TWSceneKitBookshelfSceneViewInterface *view = scene ? scene->sceneView() : nullptr;
                    if (!view) {
                        state->semaphore.release();
                        return;
                    }
                    QList<QImage> images;
                    if (cropped)
                        images.append(cropped->qImage());
                    // The slot stays taken until the view calls back. The result is ignored, so
                    // the cover is applied even if preparation reports failure.
                    view->prepareObjects(images, [state, geometryNode, cover, cropped](bool) {
                        const auto scene = state->scene.lock();
                        const auto mediumNode = geometryNode->mediumNode();
                        // The medium node may have been given another geometry node in the
                        // meantime; a cover for the old one is then dropped.
                        if (scene && mediumNode && mediumNode->mediumGeometryChildNode() == geometryNode) {
                            scene->addFullQualityCoverGeometryNode(geometryNode);
                            scenegraph::Transaction::begin();
                            // Without this the change of cover could be animated.
                            scenegraph::Transaction::setDisableActions(true);
                            const graphics::ImageRef shown =
                                cover ? cover
                                      : (mediumNode->abstractMedium()
                                             ? mediumNode->abstractMedium()->plainTinyCoverCGImage()
                                             : nullptr);
                            mediumNode->applyPlainCoverImage(shown, true);
                            scenegraph::Transaction::commit();
                        }
                        state->semaphore.release();
                    });
                },
                Qt::QueuedConnection);
            if (!posted)
                state->semaphore.release();
        });
}

// Measures each item on the visible shelves and replaces the queue's work with those whose tiny
// cover would look coarse. It also asks for downloads of covers that are missing or needed larger.
void TWSceneKitBookshelfScene::updateFullQualityCoverPreloaderWithVisibleBookNodes()
{
    ensurePreloader();
    TWSceneKitBookshelfSceneViewInterface *view = sceneView();
    struct Entry {
        std::shared_ptr<TWSceneKitMediumGeometryNode> geometryNode;
        double displayedPixelArea;
    };
    std::vector<Entry> entries;
    const unsigned tinyDimension = unsigned(TWManagedAbstractMedium::tinyCoverImageMaxDimensionInPixels());
    for (const auto &proxy : m_visibleShelfFullOfBooksProxies) {
        for (const auto &mediumNode : proxy->mediumNodes()) {
            const auto geometryNode = mediumNode->mediumGeometryChildNode();
            const auto &medium = mediumNode->abstractMedium();
            if (!geometryNode || !medium)
                continue;
            const QSizeF tiny = mediumNode->displayedCoverImageSizeForImageWithMaxDimension(tinyDimension);
            // With no tiny size to compare against, the ratio below would divide by zero, so the
            // item only has its download requested. This happens even without a view.
            if (tiny.width() == 0 || tiny.height() == 0) {
                medium->startDownloadingCoverImageIfNecessary();
                continue;
            }
            if (!view)
                continue;
            // Layout rectangle to view coordinates, then to device pixels, so that high-density
            // screens count their real pixels.
            const QRectF pixels = view->convertRectToBacking(
                view->convertSceneRectFromMediumPlane(layoutRectOfMediumNode(mediumNode.get())));
            const QSizeF shown = mediumNode->sizeOfCoverImageAtMediumNodeDisplaySize(pixels.size());
            // A 64 x 96 tiny cover shown at 60 x 90 pixels gives 0.94 and is queued; at 50 x 75 it
            // gives 0.78 and the tiny cover is kept.
            const double ratio = std::max(shown.width() / tiny.width(), shown.height() / tiny.height());
            if (ratio > coarseTinyCoverRatio) {
                medium->startDownloadingCoverImageIfNecessary();
                entries.push_back({geometryNode, shown.width() * shown.height()});
            }
        }
    }
    // Stable, so covers of equal area keep their shelf order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.displayedPixelArea > b.displayedPixelArea; });
    QList<JQWorkManager::Item> items;
    items.reserve(qsizetype(entries.size()));
    for (const Entry &entry : entries)
        items.append(entry.geometryNode);
    m_fullQualityCoverPreloader->setWorkItems(items);
}

void TWSceneKitBookshelfScene::addFullQualityCoverGeometryNode(
    const std::shared_ptr<TWSceneKitMediumGeometryNode> &geometryNode)
{
    // The null test has to come first: an expired entry locks to null and would match a null
    // argument in hasFullQualityCover().
    if (!geometryNode || hasFullQualityCover(geometryNode.get()))
        return;
    // Dead entries are swept on each addition, which keeps the list from growing as nodes come and
    // go.
    std::erase_if(m_mediumGeometryChildNodesWithFullQualityCovers, [](const auto &weak) { return weak.expired(); });
    m_mediumGeometryChildNodesWithFullQualityCovers.push_back(geometryNode);
}

// The pointer is only compared, never dereferenced. Expired entries are dropped along the way.
void TWSceneKitBookshelfScene::removeFullQualityCoverGeometryNode(const TWSceneKitMediumGeometryNode *geometryNode)
{
    std::erase_if(m_mediumGeometryChildNodesWithFullQualityCovers, [geometryNode](const auto &weak) {
        const auto node = weak.lock();
        return !node || node.get() == geometryNode;
    });
}

bool TWSceneKitBookshelfScene::hasFullQualityCover(const TWSceneKitMediumGeometryNode *geometryNode) const
{
    return std::any_of(m_mediumGeometryChildNodesWithFullQualityCovers.begin(),
                       m_mediumGeometryChildNodesWithFullQualityCovers.end(),
                       [geometryNode](const auto &weak) { return weak.lock().get() == geometryNode; });
}

// The strong references returned keep the nodes alive for as long as the caller holds the list.
std::vector<std::shared_ptr<TWSceneKitMediumGeometryNode>>
TWSceneKitBookshelfScene::mediumGeometryChildNodesWithFullQualityCovers() const
{
    std::vector<std::shared_ptr<TWSceneKitMediumGeometryNode>> nodes;
    for (const auto &weak : m_mediumGeometryChildNodesWithFullQualityCovers)
        if (auto node = weak.lock())
            nodes.push_back(std::move(node));
    return nodes;
}
