/*
 * Supplies pictures of media at a few fixed pixel sizes, rendering them on demand and caching them
 * by item and size, and composes shadowed drag images from them. A request looks in the cache
 * first, then asks a renderer made for the chosen size by the installed rendering hooks, which all
 * helpers share. Changes in the document's object context throw out the pictures of deleted items
 * and of items whose geometry changed. A memory notification drops the renderers but keeps the
 * pictures. After invalidate() requests yield null.
 */
#include "LibraryDocumentPhotographHelper.h"

#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "PaintingHelpers.h"
#include "TWApplicationDelegate.h"
#include "TWImageHelpers.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedAbstractMedium.h"
#include "TWMediumPhotographCacheEntry.h"

#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <cmath>

namespace {

QMutex renderingLock;

// A function-local static is built on first use, so hooks can be installed during static
// initialization. Callers must hold renderingLock while they use the reference.
LibraryDocumentPhotographHelper::Rendering &installedRendering()
{
    static LibraryDocumentPhotographHelper::Rendering rendering;
    return rendering;
}

// Returns a copy so that the hooks run after the lock is released. The mutex is not recursive, and
// a hook that called hasRendering() or setRendering() under it would deadlock.
LibraryDocumentPhotographHelper::Rendering currentRendering()
{
    const QMutexLocker locker(&renderingLock);
    return installedRendering();
}

// The shadow colour drag images use when none is chosen: black at one third.
QColor defaultShadowColor()
{
    return QColor::fromRgbF(0, 0, 0, 1.0f / 3.0f);
}

constexpr const char *requestName = "LibraryDocumentPhotographHelper::CGImageForMedium";

} // namespace

LibraryDocumentPhotographHelper::Photographer::~Photographer() = default;

// Affects only renderers made from now on. Renderers a helper already holds, and pictures in its
// cache, stay in use until they are dropped.
void LibraryDocumentPhotographHelper::setRendering(Rendering rendering)
{
    const QMutexLocker locker(&renderingLock);
    installedRendering() = std::move(rendering);
}

bool LibraryDocumentPhotographHelper::hasRendering()
{
    const QMutexLocker locker(&renderingLock);
    return bool(installedRendering().makePhotographer);
}

LibraryDocumentPhotographHelper::LibraryDocumentPhotographHelper(LibraryDocument *libraryDocument)
    : LibraryDocumentHelper(libraryDocument), m_cache(defaultCacheCostLimit)
{
    // Each step doubles the one before; the first to reach the full cover's side is the last.
    const auto tiny = unsigned(TWManagedAbstractMedium::tinyCoverImageMaxDimensionInPixels());
    const auto full = unsigned(TWManagedAbstractMedium::fullCoverImageMaxDimensionInPixels());
    // With a tiny side of 64 and a full side of 500 this gives 64, 128, 256 and 512: 512 passes
    // because 256 is below 500, and 1024 fails because 512 is not. The test for zero keeps a tiny
    // side of 0 from looping forever. The list is ascending, which the lookups rely on.
    for (unsigned dimension = tiny; dimension > 0 && dimension / 2 < full; dimension *= 2)
        m_dimensions.append(dimension);

    // The notification centre and the event queue can hold these blocks longer than the helper
    // lives, so they capture a weak pointer and check it when they run.
    const QPointer<LibraryDocumentPhotographHelper> guard(this);
    if (libraryDocument) {
        if (TWLibraryManagedObjectContext *context = libraryDocument->libraryManagedObjectContext()) {
            m_coverInvalidationObserver = foundation::NotificationCenter::defaultCenter().addObserver(
                coredata::ManagedObjectContextObjectsDidChangeNotification,
                static_cast<const coredata::ManagedObjectContext *>(context),
                [guard](const foundation::Notification &notification) {
                    if (guard)
                        guard->managedObjectContextObjectsDidChange(notification);
                });
        }
    }
    // Posted from any thread; the photographers' GL contexts belong to the main thread.
    m_memoryPressureObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        TWApplicationDelegatePleaseFreeMemory, nullptr, [guard](const foundation::Notification &) {
            // Always queued, even when posted on the main thread, so renderers are not destroyed
            // in the middle of a rendering that led to the notification. The pointer is checked
            // only inside the queued call, on the main thread.
            QMetaObject::invokeMethod(
                qApp,
                [guard] {
                    if (guard)
                        guard->dropPhotographers();
                },
                Qt::QueuedConnection);
        });
}

// The memory observer lives as long as the helper and is removed here, while the observer of the
// context is removed by invalidate(), which runs from here only if a document is still attached.
LibraryDocumentPhotographHelper::~LibraryDocumentPhotographHelper()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(m_memoryPressureObserver);
    if (libraryDocument())
        invalidate();
}

void LibraryDocumentPhotographHelper::invalidate()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(m_coverInvalidationObserver);
    m_coverInvalidationObserver = 0;
    // An empty size list makes CGImageForMedium return null from here on, so nothing refills the
    // cache or the renderers cleared below.
    m_dimensions.clear();
    m_cache.clear();
    m_photographersByDimension.clear();
    LibraryDocumentHelper::invalidate();
}

// ---- Requests ------------------------------------------------------------------------------------------------------

graphics::ImageRef
LibraryDocumentPhotographHelper::CGImageForMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                                  const QSizeF &sizeInPixels, bool avoidLoadingFullCover)
{
    if (!libraryDocument() || !medium || m_dimensions.isEmpty())
        return nullptr;
    const bool pending = isGeometryAffectedByChangedValuesForCurrentEventForMedium(*medium);
    // The larger side, rounded up, decides the size: 100.2 by 150.5 asks for 151, which a list of
    // 64, 128, 256 and 512 serves with 256. Negative sizes count as 0 and get the smallest step.
    const auto wanted =
        unsigned(std::max(0.0, std::max(std::ceil(sizeInPixels.width()), std::ceil(sizeInPixels.height()))));
    const QString uuidString = medium->uuidString();

    // A cached picture larger than needed is good enough, so callers must expect to scale. A
    // picture made with a forced tiny cover is accepted only if this caller also avoids loading
    // the full cover.
    if (const TWMediumPhotographCacheEntry *entry =
            cacheEntryForMediumUUID(uuidString, wanted, avoidLoadingFullCover)) {
        if (pending)
            qWarning("Warning: %s was passed medium that has pending changes affecting geometry; cached image will be "
                     "out-of-date",
                     requestName);
        return entry->cgImage();
    }

    // Starts from the largest step, which therefore serves requests beyond the end of the list;
    // such a picture is smaller than asked for.
    unsigned step = m_dimensions.last();
    for (unsigned dimension : std::as_const(m_dimensions)) {
        if (dimension >= wanted) {
            step = dimension;
            break;
        }
    }
    if (pending)
        qWarning("Warning: %s was passed medium that has pending changes affecting geometry; newly generated image "
                 "will be discarded on -processPendingChanges",
                 requestName);
    Photographer *photographer = photographerForDimension(step);
    if (!photographer)
        return nullptr;
    bool tinyCoverWasForced = false;
    graphics::ImageRef image = photographer->CGImageForMedium(medium, avoidLoadingFullCover, &tinyCoverWasForced);
    // A failed rendering is not remembered: the next request tries again.
    if (!image)
        return nullptr;
    // The cost is the pixel count, 262144 for 512 by 512, widened before multiplying so it cannot
    // overflow an int. QCache owns the entry and deletes it at once if it exceeds the whole limit,
    // so the local reference is returned instead of reading the entry back. An entry with a forced
    // tiny cover under the same key is replaced.
    m_cache.insert(cacheKeyForMediumUUID(uuidString, step), new TWMediumPhotographCacheEntry(image, tinyCoverWasForced),
                   qsizetype(image->width()) * image->height());
    return image;
}

const TWMediumPhotographCacheEntry *
LibraryDocumentPhotographHelper::cacheEntryForMediumUUID(const QString &uuidString, unsigned minDimension,
                                                         bool acceptForcedTinyCover) const
{
    // Goes from small to large, so the first hit is the smallest that will do. The entry still
    // belongs to the cache, and the pointer must not be kept across an insertion or removal.
    for (unsigned dimension : m_dimensions) {
        if (dimension < minDimension)
            continue;
        const TWMediumPhotographCacheEntry *entry = m_cache.object(cacheKeyForMediumUUID(uuidString, dimension));
        if (entry && (acceptForcedTinyCover || !entry->tinyCoverWasForced()))
            return entry;
    }
    return nullptr;
}

QString LibraryDocumentPhotographHelper::cacheKeyForMediumUUID(const QString &uuidString, unsigned dimension)
{
    return QStringLiteral("%1/%2px").arg(uuidString).arg(dimension);
}

QStringList LibraryDocumentPhotographHelper::cacheKeysForMediumUUID(const QString &uuidString) const
{
    QStringList keys;
    for (unsigned dimension : m_dimensions)
        keys.append(cacheKeyForMediumUUID(uuidString, dimension));
    return keys;
}

void LibraryDocumentPhotographHelper::removeCachedImagesForMedium(const TWManagedAbstractMedium &medium)
{
    // A deleted item still answers its values until the next save.
    const QString uuidString = medium.primitiveValueForKey(QStringLiteral("uuidString")).toString();
    for (const QString &key : cacheKeysForMediumUUID(uuidString))
        m_cache.remove(key);
}

LibraryDocumentPhotographHelper::Photographer *
LibraryDocumentPhotographHelper::photographerForDimension(unsigned dimension)
{
    // Renderers are made once per size and owned by the map, so the pointer is valid until
    // dropPhotographers() or invalidate(). A failure to make one is not stored, and the next
    // request tries again.
    auto found = m_photographersByDimension.find(dimension);
    if (found != m_photographersByDimension.end())
        return found->second.get();
    const Rendering rendering = currentRendering();
    if (!rendering.makePhotographer)
        return nullptr;
    std::unique_ptr<Photographer> photographer = rendering.makePhotographer(QSizeF(dimension, dimension));
    if (!photographer)
        return nullptr;
    return m_photographersByDimension.emplace(dimension, std::move(photographer)).first->second.get();
}

bool LibraryDocumentPhotographHelper::hasPhotographerForDimension(unsigned dimension) const
{
    return m_photographersByDimension.count(dimension) > 0;
}

// Answers false when no hook names the affecting properties, so without one, edits neither discard
// pictures nor cause warnings.
bool LibraryDocumentPhotographHelper::isGeometryAffectedByChangedValuesForCurrentEventForMedium(
    const TWManagedAbstractMedium &medium) const
{
    const Rendering rendering = currentRendering();
    if (!rendering.modeledPropertyNamesAffectingGeometry)
        return false;
    const QVariantMap changed = medium.changedValuesForCurrentEvent();
    if (changed.isEmpty())
        return false;
    const QSet<QString> affecting = rendering.modeledPropertyNamesAffectingGeometry();
    for (auto key = changed.keyBegin(); key != changed.keyEnd(); ++key)
        if (affecting.contains(*key))
            return true;
    return false;
}

void LibraryDocumentPhotographHelper::managedObjectContextObjectsDidChange(const foundation::Notification &notification)
{
    const auto mediaUnder = [&notification](const QString &key) {
        QList<std::shared_ptr<TWManagedAbstractMedium>> media;
        for (const QVariant &value : foundation::collectionElements(notification.userInfo.value(key)))
            if (auto medium = foundation::sharedObjectInValueAs<TWManagedAbstractMedium>(value))
                media.append(std::move(medium));
        return media;
    };
    for (const auto &medium : mediaUnder(coredata::DeletedObjectsKey))
        removeCachedImagesForMedium(*medium);
    // Stale pictures of every changed item are removed before the single notification goes out, so
    // an observer that asks for a new picture cannot be given an old one. Deletions alone post
    // nothing.
    QVariantList changedShape;
    for (const auto &medium : mediaUnder(coredata::UpdatedObjectsKey)) {
        if (isGeometryAffectedByChangedValuesForCurrentEventForMedium(*medium)) {
            removeCachedImagesForMedium(*medium);
            changedShape.append(foundation::objectValue(medium));
        }
    }
    if (!changedShape.isEmpty())
        foundation::NotificationCenter::defaultCenter().postNotification(
            LibraryDocumentMediumPhotographsDidChange, this, {{coredata::UpdatedObjectsKey, changedShape}});
}

void LibraryDocumentPhotographHelper::dropPhotographers()
{
    // Only the renderers and their contexts go; the photographs stay, within the cache's limit.
    m_photographersByDimension.clear();
}

// ---- Drag images ---------------------------------------------------------------------------------------------------

TWDraggingImageComponent LibraryDocumentPhotographHelper::coverDraggingImageComponentForAbstractMedium(
    const std::shared_ptr<TWManagedAbstractMedium> &medium, const QSizeF &sizeInPoints)
{
    const qreal ratio = qApp ? qGuiApp->devicePixelRatio() : 1.0;
    const graphics::ImageRef photograph = CGImageForMedium(medium, sizeInPoints * ratio, false);
    const QRectF fitted =
        photograph ? TWAspectFitRect(photograph->width(), photograph->height(), QRectF(QPointF(0, 0), sizeInPoints))
                   : QRectF(QPointF(0, 0), sizeInPoints);
    // The margin is a tenth of the mean side: a 100 by 140 picture gets 12 points, so its frame is
    // 124 by 164 and starts 12 points above and to the left of the fitted picture.
    const double blur = (fitted.width() + fitted.height()) * 0.1 * 0.5;
    const QRectF frame = fitted.adjusted(-blur, -blur, blur, blur);
    TWDraggingImageComponent component{TWDraggingImageComponent::iconKey, QImage(), frame};
    // Without a picture the component keeps its frame but has a null image, which
    // draggingImageComponentsProvider takes as nothing to show.
    if (!photograph || fitted.isEmpty())
        return component;

    // From here on the drawing is in device pixels. At a ratio of 2 the example becomes a 248 by
    // 328 image with the picture at 24, 24, sized 200 by 280.
    const QSize pixelSize = (frame.size() * ratio).toSize();
    QImage contents(pixelSize, QImage::Format_ARGB32_Premultiplied);
    contents.fill(Qt::transparent);
    const QRectF photographRect(blur * ratio, blur * ratio, fitted.width() * ratio, fitted.height() * ratio);
    const QImage scaled =
        photograph->qImage().scaled(photographRect.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int radius = int(std::lround(blur * ratio));
    QPainter painter(&contents);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The shadow is drawn first, so the picture covers its middle. Its origin lies one radius up
    // and left of the picture, which is the image's corner in the example.
    painter.drawImage(photographRect.topLeft() - QPointF(radius, radius),
                      appkit::PaintingHelpers::shadow(scaled, radius, defaultShadowColor()));
    painter.drawImage(photographRect, photograph->qImage());
    painter.end();
    // Set only after painting has ended, because a ratio set earlier would scale the painter's
    // coordinates a second time.
    contents.setDevicePixelRatio(ratio);
    component.contents = contents;
    return component;
}

LibraryDocumentPhotographHelper::ImageComponentsProvider
LibraryDocumentPhotographHelper::draggingImageComponentsProvider(const QSizeF &sizeInPoints,
                                                                 const std::shared_ptr<TWManagedAbstractMedium> &medium)
{
    // The work is put off until the provider is called. It keeps the medium alive but not the
    // helper, and gives an empty list once the helper is gone.
    const QPointer<LibraryDocumentPhotographHelper> guard(this);
    return [guard, sizeInPoints, medium]() -> QList<TWDraggingImageComponent> {
        if (!guard || !medium)
            return {};
        TWDraggingImageComponent component = guard->coverDraggingImageComponentForAbstractMedium(medium, sizeInPoints);
        if (component.contents.isNull())
            return {};
        return {component};
    };
}
