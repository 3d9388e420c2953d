#pragma once

#include "Image.h"
#include "LibraryDocumentHelper.h"
#include "NotificationCenter.h"
#include "TWMediumAttributesPasteboardProxy.h"

#include <QtCore/QCache>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <map>
#include <memory>

class TWManagedAbstractMedium;
class TWMediumPhotographCacheEntry;

// Posted (object: the photograph helper) when items' photographs were dropped because their shape changed; the
// items are listed under coredata::UpdatedObjectsKey. Views showing them redraw.
inline const QString LibraryDocumentMediumPhotographsDidChange =
    QStringLiteral("LibraryDocumentMediumPhotographsDidChange");

// The document's cache of item photographs: each item rendered as its 3-D case, in square size steps doubling
// from the tiny cover's side until one reaches the full cover's (128, 256, 512 and 1024 px). A request is served
// by the smallest cached step at least as large, else rendered at that step by the step's photographer and cached.
// An item's photographs are forgotten when a change to it alters its shape (announced with
// LibraryDocumentMediumPhotographsDidChange) or it is deleted (silently). The cache holds a bounded number of
// pixels and drops the least recently used photographs beyond it.
//
// The photographers come from the 3-D bookshelf, which lives above this library: it installs its rendering with
// setRendering() at start-up. Without one every request yields null. Created third of the document's six
// helpers, invalidated third; after invalidate() every request yields null. Main thread only, except that the
// memory-pressure notification may arrive on any thread.
class LibraryDocumentPhotographHelper : public LibraryDocumentHelper {
    Q_OBJECT
public:
    // Renders items into square images of one fixed size.
    class Photographer {
    public:
        virtual ~Photographer();
        // One photograph; null when it could not be made. `tinyCoverWasForced`, when given, says whether only the
        // tiny cover was used because `avoidLoadingFullCover` kept a needed full cover from loading.
        virtual graphics::ImageRef CGImageForMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                                    bool avoidLoadingFullCover, bool *tinyCoverWasForced) = 0;
    };

    // What the 3-D bookshelf provides.
    struct Rendering {
        // A photographer with a framebuffer of that size in pixels; null when none can be made.
        std::function<std::unique_ptr<Photographer>(const QSizeF &framebufferSize)> makePhotographer;
        // The item properties whose change alters the shape of a photograph (format and geometry).
        std::function<QSet<QString>()> modeledPropertyNamesAffectingGeometry;
    };
    // Replaces the rendering of every document (an empty one removes it). Photographers made before stay in use.
    static void setRendering(Rendering rendering);
    static bool hasRendering();

    // Pixels cached at most by default: 32 photographs of the largest step, or 2 048 of the smallest.
    static constexpr qsizetype defaultCacheCostLimit = 32 * 1024 * 1024;

    explicit LibraryDocumentPhotographHelper(LibraryDocument *libraryDocument = nullptr);
    ~LibraryDocumentPhotographHelper() override;

    // The item's photograph for at least `sizeInPixels` (the image may be larger; callers scale it down). With
    // `avoidLoadingFullCover` a photograph showing the tiny cover will do. Null without a document or rendering,
    // or when the photograph could not be made; failures are not cached.
    graphics::ImageRef CGImageForMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                        const QSizeF &sizeInPixels, bool avoidLoadingFullCover);

    // A drag image piece showing the item's photograph at `sizeInPoints`, at the screen's backing scale, with a
    // soft shadow around it: its frame is the photograph's aspect-fit rectangle in (0, 0, size), outset by the
    // shadow's blur. The contents are null when no photograph could be made.
    TWDraggingImageComponent
    coverDraggingImageComponentForAbstractMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                                 const QSizeF &sizeInPoints);
    // The components of a dragged item's image for a frame of that size: the cover component, made only when
    // called (the drag asks once it starts); nothing once this helper is gone.
    using ImageComponentsProvider = std::function<QList<TWDraggingImageComponent>()>;
    ImageComponentsProvider draggingImageComponentsProvider(const QSizeF &sizeInPoints,
                                                            const std::shared_ptr<TWManagedAbstractMedium> &medium);
    // Gives a dragging item (anything with `draggingFrame` and `imageComponentsProvider`) the frame and an image
    // of the item's photograph for it.
    template <class DraggingItem>
    void setDraggingFrame(const QRectF &frame, DraggingItem &item,
                          const std::shared_ptr<TWManagedAbstractMedium> &medium)
    {
        item.draggingFrame = frame;
        item.imageComponentsProvider = draggingImageComponentsProvider(frame.size(), medium);
    }

    // The size steps, ascending.
    const QList<unsigned> &dimensions() const { return m_dimensions; }
    // The first entry, in ascending steps from the smallest not below `minDimension`, that is acceptable: any when
    // `acceptForcedTinyCover`, else only one made with the full cover allowed. Valid until the cache changes.
    const TWMediumPhotographCacheEntry *cacheEntryForMediumUUID(const QString &uuidString, unsigned minDimension,
                                                                bool acceptForcedTinyCover) const;
    // "<uuid>/<step>px"
    static QString cacheKeyForMediumUUID(const QString &uuidString, unsigned dimension);
    QStringList cacheKeysForMediumUUID(const QString &uuidString) const;
    void removeCachedImagesForMedium(const TWManagedAbstractMedium &medium);
    // The step's photographer, made on first use with a framebuffer of step × step pixels; null when it cannot be
    // made (the next call tries again).
    Photographer *photographerForDimension(unsigned dimension);
    bool hasPhotographerForDimension(unsigned dimension) const;
    // Whether a change of the item not yet processed alters its shape.
    bool isGeometryAffectedByChangedValuesForCurrentEventForMedium(const TWManagedAbstractMedium &medium) const;

    qsizetype cacheCostLimit() const { return m_cache.maxCost(); }
    void setCacheCostLimit(qsizetype pixels) { m_cache.setMaxCost(pixels); }
    qsizetype cachedPixelCount() const { return m_cache.totalCost(); }

    void invalidate() override;

private:
    void managedObjectContextObjectsDidChange(const foundation::Notification &notification);
    void dropPhotographers();

    QList<unsigned> m_dimensions;
    QCache<QString, TWMediumPhotographCacheEntry> m_cache;
    std::map<unsigned, std::unique_ptr<Photographer>> m_photographersByDimension;
    foundation::NotificationCenter::Token m_coverInvalidationObserver = 0;
    foundation::NotificationCenter::Token m_memoryPressureObserver = 0;
};
