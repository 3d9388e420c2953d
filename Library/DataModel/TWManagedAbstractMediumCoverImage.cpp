// Covers of items: storing a cover with what is derived from it, reading it back from any thread, placeholders and
// the start of downloads.
#include "TWManagedAbstractMedium.h"

#include "BKImageColorRecognizer.h"
#include "BKNonEmpty.h"
#include "Exception.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWCoverImageLoader.h"
#include "TWImageHelpers.h"
#include "TWImageHolder.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedCoverImageDataHolder.h"

#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QPainter>

#include <mutex>
#include <optional>

namespace Keys = TWCoverImageAttributes;
using graphics::ImageRef;

namespace {

const QString coverImageDataHolderKey = QStringLiteral("coverImageDataHolder");
// Read by key rather than through the typed accessor, because concurrentCopyPlainCoverCGImage gets
// the holder from another context as a plain managed object.
const QString compressedImageDataKey = QStringLiteral("compressedImageData");

} // namespace

// The cover state other threads reach: every member is read and written under `lock`, and loading from the store
// happens inside it, so two threads asking for the same cover load it once.
struct TWManagedAbstractMedium::CoverState {
    // Not recursive: a thread that already holds it must not call a method that takes it again.
    // The setters therefore release it before they announce a change, since an observer may read
    // the cover at once.
    std::mutex lock;
    // Weak, so a decoded full cover stays in memory only while someone outside holds it. Once the
    // last user lets go, the next reader decodes it again.
    std::weak_ptr<const graphics::Image> existingPlainCover;
    // A cover set since the last save, held strongly; with `hasUnsavedCover` a null image means "removed".
    bool hasUnsavedCover = false;
    // Keeps `existingPlainCover` alive until the save. Without this reference the weak one could
    // expire, and another thread would then load the previous cover through the old holder ID.
    ImageRef unsavedPlainCover;
    // Empty while the item has no holder or only one with a temporary ID, which another context
    // could not look up.
    std::optional<coredata::ManagedObjectID> dataHolderPermanentObjectID;
    // The context in which other threads read the holder; null when the item has no library
    // context, and then concurrent loading gives no image.
    std::shared_ptr<TWManagedObjectContext> coverLoadingContext;
    std::shared_ptr<TWCoverImageLoader> runningCoverImageLoader;
};

// The state sits behind a shared pointer so that a loading thread can keep its own reference to
// it, lock included, while the item is destroyed.
TWManagedAbstractMedium::TWManagedAbstractMedium() : m_cover(std::make_shared<CoverState>()) {}

// ---- Class side --------------------------------------------------------------------------------------------------

int TWManagedAbstractMedium::fullCoverImageMaxDimensionInPixels()
{
    return Keys::fullCoverImageMaxDimensionInPixels;
}

int TWManagedAbstractMedium::tinyCoverImageMaxDimensionInPixels()
{
    return Keys::tinyCoverImageMaxDimensionInPixels;
}

const TWCoverImageAttributeDictionary &TWManagedAbstractMedium::emptyCoverImageAttributes()
{
    return Keys::emptyCoverImageAttributes();
}

// Uses only its arguments and no item state, which is why it can run away from the main thread.
ImageRef TWManagedAbstractMedium::threadSafeProcessPlainCoverImage(const ImageRef &image, bool findDominantColors,
                                                                   TWCoverImageAttributeDictionary *result)
{
    return Keys::processPlainCoverImage(image, findDominantColors, result);
}

quint32 TWManagedAbstractMedium::rgbaIntegerFromColor(const QColor &color)
{
    return Keys::rgbaIntegerFromColor(color);
}

QColor TWManagedAbstractMedium::colorFromRGBAInteger(quint32 rgba)
{
    return Keys::colorFromRGBAInteger(rgba);
}

QByteArray TWManagedAbstractMedium::dataFromRect(const QRectF &rect)
{
    return Keys::dataFromRect(rect);
}

QRectF TWManagedAbstractMedium::rectFromData(const QByteArray &data)
{
    return Keys::rectFromData(data);
}

std::shared_ptr<TWImageHolder> TWManagedAbstractMedium::placeholderCoverImageHolderForType(const QString &type)
{
    return TWImageHolder::imageHolderForImageName(type.isEmpty() ? QStringLiteral("Generic_placeholderCover")
                                                                 : type + QStringLiteral("_placeholderCover"));
}

QStringList TWManagedAbstractMedium::commonColorMasterNames()
{
    return BKImageColorRecognizer::colorNames();
}

// The answer steers two steps here: whether setPlainCoverCGImage has the dominant colours searched
// for, and whether startDownloadingCoverImageIfNecessary prefers the large image over the smaller
// one.
bool TWManagedAbstractMedium::wantsFullQualityCover() const
{
    return true;
}

// ---- Stored cover ------------------------------------------------------------------------------------------------

std::shared_ptr<TWManagedCoverImageDataHolder> TWManagedAbstractMedium::coverImageDataHolder() const
{
    return std::dynamic_pointer_cast<TWManagedCoverImageDataHolder>(objectForRelationship(coverImageDataHolderKey));
}

void TWManagedAbstractMedium::setCoverImageDataHolder(const std::shared_ptr<TWManagedCoverImageDataHolder> &holder)
{
    // Announced by hand because automaticallyNotifiesObserversForKey answers false for this key;
    // the pair must enclose both the cache upkeep and the store of the new value.
    willChangeValueForKey(coverImageDataHolderKey);
    {
        std::lock_guard locker(m_cover->lock);
        // The decoded image belongs to the former holder. Forgetting it makes the next
        // plainCoverCGImage decode the bytes of the new one.
        m_cover->existingPlainCover.reset();
        // Other threads load the cover by this ID: a dropped holder must not keep serving its cover until the save.
        if (holder && !holder->objectID().isTemporaryID())
            m_cover->dataHolderPermanentObjectID = holder->objectID();
        else
            m_cover->dataHolderPermanentObjectID.reset();
    }
    TWLibraryDocumentManagedObject::setValueForKey(foundation::objectValue(holder), coverImageDataHolderKey);
    didChangeValueForKey(coverImageDataHolderKey);
}

QByteArray TWManagedAbstractMedium::coverImageTinyImageData() const
{
    return valueForKey(Keys::tinyImageDataKey).toByteArray();
}

void TWManagedAbstractMedium::setCoverImageTinyImageData(const QByteArray &data)
{
    willChangeValueForKey(Keys::tinyImageDataKey);
    // Must go before the new bytes are announced, or an observer calling plainTinyCoverCGImage
    // could still be handed the image decoded from the old bytes.
    m_existingPlainTinyCoverCGImage.reset();
    TWLibraryDocumentManagedObject::setValueForKey(data, Keys::tinyImageDataKey);
    didChangeValueForKey(Keys::tinyImageDataKey);
}

bool TWManagedAbstractMedium::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // The setters of the first two announce them around their cache upkeep; a new image is announced as a change
    // of the data holder.
    if (key == coverImageDataHolderKey || key == Keys::tinyImageDataKey || key == u"plainCoverCGImage")
        return false;
    return TWLibraryDocumentManagedObject::automaticallyNotifiesObserversForKey(key);
}

QByteArray TWManagedAbstractMedium::plainCoverImageData() const
{
    // Reading the holder can raise when its row is gone from the store. The item then counts as
    // having no cover, so display code gets a null image instead of an exception, and storing a
    // new cover still works.
    try {
        const auto holder = coverImageDataHolder();
        return holder ? holder->compressedImageData() : QByteArray();
    } catch (const foundation::Exception &) {
        foundation::logToSystem(foundation::stringWithFormat(
            QStringLiteral("Warning, database is corrupted, cover data is gone for item %@"), title()));
        return {};
    }
}

void TWManagedAbstractMedium::setPlainCoverImageData(const QByteArray &data)
{
    // The downloaded bytes travel along as the hint, so a cover that needs no scaling is not
    // compressed a second time. If decoding gives no image, the hint is ignored.
    setPlainCoverCGImage(TWCreateCGImageFromData(data), data);
}

void TWManagedAbstractMedium::setPlainCoverCGImage(const ImageRef &image)
{
    // Without a hint the cover is always encoded as JPEG 2000, even when it needed no scaling.
    setPlainCoverCGImage(image, {});
}

void TWManagedAbstractMedium::setPlainCoverCGImage(const ImageRef &image, const QByteArray &existingDataHint)
{
    TWCoverImageAttributeDictionary attributes;
    // Returns the same image object when nothing had to be scaled; the pointer comparison below
    // relies on that to decide whether the original bytes still describe the cover.
    const ImageRef cover = Keys::processPlainCoverImage(image, wantsFullQualityCover(), &attributes);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        setValueForKey(*it, it.key());

    // Bytes as downloaded are kept only when the cover needed no scaling.
    const QByteArray data =
        (image && cover == image && !existingDataHint.isEmpty())
            ? existingDataHint
            : (cover ? TWJPEG2000DataFromCGImage(cover, Keys::fullCoverImageQuality) : QByteArray());
    // Two empty arrays compare equal, so removing the cover of an item that has none ends here
    // too, with no new holder, no notification and no unsaved state. The derived attributes have
    // been written by then.
    if (data == plainCoverImageData())
        return;

    willChangeValueForKey(coverImageDataHolderKey);
    {
        // Done before the new holder exists, because until the save `dataHolderPermanentObjectID`
        // still names the former one. With the image recorded here, other threads get the new
        // cover instead of loading the old one from the store.
        std::lock_guard locker(m_cover->lock);
        m_cover->existingPlainCover = cover;
        // Also set for a removal: the flag together with a null image tells readers to answer
        // nullptr rather than fall back to the store, where the old cover remains until the save.
        m_cover->hasUnsavedCover = true;
        m_cover->unsavedPlainCover = cover;
    }
    std::shared_ptr<TWManagedCoverImageDataHolder> holder;
    if (!data.isEmpty() && managedObjectContext()) {
        holder = std::dynamic_pointer_cast<TWManagedCoverImageDataHolder>(
            managedObjectContext()->insertNewObjectForEntityForName(
                TWManagedCoverImageDataHolder::classObject().entityName()));
        if (holder)
            holder->setCompressedImageData(data);
    }
    // The former holder is left to the sweep of unowned holders, which keeps it while undo may still relink it.
    TWLibraryDocumentManagedObject::setValueForKey(foundation::objectValue(holder), coverImageDataHolderKey);
    didChangeValueForKey(coverImageDataHolderKey);
}

ImageRef TWManagedAbstractMedium::plainCoverCGImage() const
{
    // Held while decoding, so a second caller waits and then finds the finished image. Nothing
    // called from here may take the lock again.
    std::lock_guard locker(m_cover->lock);
    if (ImageRef existing = m_cover->existingPlainCover.lock())
        return existing;
    // The cover was removed since the last save, so there is nothing to decode.
    if (m_cover->hasUnsavedCover && !m_cover->unsavedPlainCover)
        return nullptr;
    ImageRef decoded = TWCreateCGImageFromData(plainCoverImageData());
    // Only a weak reference is kept; the returned one is what keeps the image alive. A null result
    // is not remembered, so the next call tries again.
    m_cover->existingPlainCover = decoded;
    return decoded;
}

ImageRef TWManagedAbstractMedium::concurrentCopyPlainCoverCGImage() const
{
    // The state outlives this call even if the item goes away meanwhile on the main thread.
    const std::shared_ptr<CoverState> state = m_cover;
    std::lock_guard locker(state->lock);
    // Tested before anything else, so that a removed cover is not brought back from the store by
    // its old holder ID.
    if (state->hasUnsavedCover && !state->unsavedPlainCover)
        return nullptr;
    if (ImageRef existing = state->existingPlainCover.lock())
        return existing;
    // No saved holder or no context to read it in: either way there is nothing this thread could
    // load.
    if (!state->dataHolderPermanentObjectID || !state->coverLoadingContext)
        return nullptr;

    QByteArray data;
    foundation::Error error;
    bool failed = false;
    const std::shared_ptr<TWManagedObjectContext> context = state->coverLoadingContext;
    const coredata::ManagedObjectID holderID = *state->dataHolderPermanentObjectID;
    // Blocks until the block has run on the context's own queue, which makes capturing local
    // variables by reference sound. The cover lock stays held during the wait, so work on that
    // queue must not wait for this item's lock.
    context->performAndWait([&] {
        const auto holder = context->existingObjectWithID(holderID, &error);
        if (!holder) {
            failed = true;
            return;
        }
        data = holder->valueForKey(compressedImageDataKey).toByteArray();
        // Turns the holder back into a fault so that the loading context does not pile up
        // compressed covers. `data` shares ownership of its bytes and stays valid.
        context->refreshObject(holder, false);
    });
    // Logged only when the holder could not be found; a holder that exists but has no bytes gives
    // a null image silently.
    if (data.isEmpty() && failed)
        foundation::logToSystem(
            foundation::stringWithFormat(QStringLiteral("%s Unable to load cover from database %@:\n%@"),
                                         QStringLiteral("concurrentCopyPlainCoverCGImage"),
                                         holderID.URIRepresentation().toString(), error.localizedDescription()));
    ImageRef decoded = TWCreateCGImageFromData(data);
    state->existingPlainCover = decoded;
    return decoded;
}

ImageRef TWManagedAbstractMedium::concurrentCopyExistingPlainCoverCGImage() const
{
    const std::shared_ptr<CoverState> state = m_cover;
    std::lock_guard locker(state->lock);
    // Needs no check for a removed cover, because a removal sets this reference to null as well.
    // It never loads, but it can wait while another thread is loading under the same lock.
    return state->existingPlainCover.lock();
}

// ---- Tiny cover and placeholders ---------------------------------------------------------------------------------

ImageRef TWManagedAbstractMedium::plainTinyCoverCGImage() const
{
    // This cache has no lock, unlike the full cover, so it belongs to the main thread alone.
    if (ImageRef existing = m_existingPlainTinyCoverCGImage.lock())
        return existing;
    ImageRef decoded = TWCreateCGImageFromData(coverImageTinyImageData());
    m_existingPlainTinyCoverCGImage = decoded;
    return decoded;
}

ImageRef TWManagedAbstractMedium::sharedPlaceholderImage()
{
    // Drawn once, on first use, and then shared by every item without a tiny cover.
    static const ImageRef placeholder = [] {
        constexpr int side = 128;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3));
        pen.setWidthF(1);
        pen.setCapStyle(Qt::RoundCap);
        // Dash lengths are in units of the pen width, which is 1.
        pen.setDashPattern({4.666666666666667, 3.5});
        pen.setDashOffset(0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The outline runs from 2 to 126 on both axes, a square of 124 pixels with corners of
        // radius 5. The inset leaves room for the antialiased line, half of whose width falls
        // outside the path.
        painter.drawRoundedRect(QRectF(0, 0, side, side).adjusted(2, 2, -2, -2), 5, 5);
        // The painter must be finished before its image is handed over.
        painter.end();
        return graphics::Image::create(image);
    }();
    return placeholder;
}

ImageRef TWManagedAbstractMedium::plainTinyCoverImageOrPlaceholder()
{
    if (ImageRef tiny = plainTinyCoverCGImage())
        return tiny;
    startDownloadingCoverImageIfNecessary();
    return sharedPlaceholderImage();
}

ImageRef TWManagedAbstractMedium::croppedPlainTinyCoverImageOrPlaceholder()
{
    const ImageRef tiny = plainTinyCoverCGImage();
    // The placeholder is returned uncropped, and going through this method also asks for the
    // download.
    if (!tiny)
        return plainTinyCoverImageOrPlaceholder();
    return TWCreateCGImageCroppedToUnitRect(tiny, coverImageNormalizedAreaOfInterest());
}

ImageRef TWManagedAbstractMedium::placeholderCoverImageRef() const
{
    const QString type = this->type();
    // An item without a type gets no image here, although placeholderCoverImageHolderForType would
    // offer the generic one for an empty type.
    if (type.isEmpty())
        return nullptr;
    const auto holder = placeholderCoverImageHolderForType(type);
    return holder ? holder->CGImage() : nullptr;
}

// ---- Derived cover values ----------------------------------------------------------------------------------------

QRectF TWManagedAbstractMedium::coverImageNormalizedAreaOfInterest() const
{
    const QRectF rect = Keys::rectFromData(valueForKey(Keys::normalizedAreaOfInterestDataKey).toByteArray());
    // A stored rectangle without width or height counts as unset and becomes the whole cover, so
    // cropping to the result always has an area to work with.
    return rect.isEmpty() ? QRectF(0, 0, 1, 1) : rect;
}

void TWManagedAbstractMedium::setCoverImageNormalizedAreaOfInterest(const QRectF &rect)
{
    const QByteArray data = Keys::dataFromRect(rect);
    // A null array is stored as nil, not as a value holding empty data, so the attribute reads as
    // unset.
    setValueForKey(data.isNull() ? QVariant() : QVariant(data), Keys::normalizedAreaOfInterestDataKey);
}

bool TWManagedAbstractMedium::coverImageAreaOfInterestIsInsetOnAtLeastLeftAndRight() const
{
    const QRectF rect = coverImageNormalizedAreaOfInterest();
    if (rect.isEmpty())
        return false;
    // In unit coordinates: x 0.125 with width 0.75 ends at 0.875, so both sides are inset and the
    // answer is true. The default {0, 0, 1, 1} starts at 0 and gives false. Top and bottom play no
    // part.
    return rect.x() > 0 && rect.x() + rect.width() < 1;
}

QColor TWManagedAbstractMedium::coverImageDominantColor() const
{
    return Keys::colorFromRGBAInteger(Keys::rgbaIntegerFromStoredValue(valueForKey(Keys::dominantColorRGBAKey)));
}

void TWManagedAbstractMedium::setCoverImageDominantColor(const QColor &color)
{
    // Stored as a signed 32-bit number, so a colour with its highest bit set becomes negative:
    // 4278190080 is kept as -16777216. Reading goes through rgbaIntegerFromStoredValue before the
    // colour is rebuilt.
    setValueForKey(qint32(Keys::rgbaIntegerFromColor(color)), Keys::dominantColorRGBAKey);
}

QColor TWManagedAbstractMedium::coverImageEdgeDominantColor() const
{
    return Keys::colorFromRGBAInteger(Keys::rgbaIntegerFromStoredValue(valueForKey(Keys::edgeDominantColorRGBAKey)));
}

void TWManagedAbstractMedium::setCoverImageEdgeDominantColor(const QColor &color)
{
    setValueForKey(qint32(Keys::rgbaIntegerFromColor(color)), Keys::edgeDominantColorRGBAKey);
}

bool TWManagedAbstractMedium::anyCoverImageAttributeIsEmpty() const
{
    const TWCoverImageAttributeDictionary &empty = Keys::emptyCoverImageAttributes();
    for (const QString &key : Keys::keys()) {
        const QVariant value = valueForKey(key);
        // A value equal to the one in emptyCoverImageAttributes counts as empty as well, so an
        // attribute that was written with its blank default is still reported. One such key is
        // enough.
        if (!BK::isNonEmpty(value) || value == empty.value(key))
            return true;
    }
    return false;
}

// ---- Downloads ---------------------------------------------------------------------------------------------------

std::shared_ptr<TWCoverImageLoader> TWManagedAbstractMedium::runningCoverImageLoader() const
{
    std::lock_guard locker(m_cover->lock);
    return m_cover->runningCoverImageLoader;
}

void TWManagedAbstractMedium::setRunningCoverImageLoader(std::shared_ptr<TWCoverImageLoader> loader)
{
    std::lock_guard locker(m_cover->lock);
    m_cover->runningCoverImageLoader = std::move(loader);
}

void TWManagedAbstractMedium::startDownloadingCoverImageIfNecessary()
{
    // A recorded loader blocks another start until it is replaced through
    // setRunningCoverImageLoader, so repeated requests from views do not begin the same download
    // again.
    if (coverImageDataHolder() || runningCoverImageLoader() || isDeleted() || !managedObjectContext())
        return;
    const auto urlOf = [](const QString &text) { return text.isEmpty() ? QUrl() : QUrl(text); };
    const QString medium = coverImageMediumURLString();
    // Despite its name this is the medium URL when there is one, and the small URL only otherwise.
    const QUrl small = urlOf(medium.isEmpty() ? coverImageSmallURLString() : medium);
    const QUrl large = urlOf(coverImageLargeURLString());
    const QUrl best = large.isValid() ? large : small;
    if (!best.isValid())
        return;
    // With both a medium and a large URL, an owned copy loads the large image, while a store
    // result, which answers false to wantsFullQualityCover, loads the medium one. With only a
    // large URL both load that.
    const QUrl chosen = (!wantsFullQualityCover() && small.isValid()) ? small : best;
    const auto self = std::dynamic_pointer_cast<TWManagedAbstractMedium>(shared_from_this());
    // The loader is obtained before the setter takes the cover lock, so obtaining it may itself
    // use the item's loader accessors.
    setRunningCoverImageLoader(TWCoverImageLoader::runningCoverImageLoaderWithAbstractMedium(self, chosen));
}

// ---- Lifecycle ---------------------------------------------------------------------------------------------------

void TWManagedAbstractMedium::awakeCoverState()
{
    TWLibraryManagedObjectContext *library = libraryManagedObjectContext();
    // Only the holder's ID: every item wakes with this, and its cover is read only when shown.
    std::optional<coredata::ManagedObjectID> holderID = objectIDForToOneRelationship(coverImageDataHolderKey);
    // A holder not yet saved cannot be found from the loading context; didSaveCoverState fills in
    // the ID once it is permanent.
    if (holderID && holderID->isTemporaryID())
        holderID.reset();
    std::lock_guard locker(m_cover->lock);
    m_cover->coverLoadingContext = library ? library->managedObjectContextForCoverLoading() : nullptr;
    m_cover->dataHolderPermanentObjectID = std::move(holderID);
}

void TWManagedAbstractMedium::didSaveCoverState()
{
    const auto holder = objectForRelationship(coverImageDataHolderKey);
    // The full cover lives on in the store; memory keeps it only while someone holds the decoded image.
    if (holder && !holder->isFault() && managedObjectContext())
        managedObjectContext()->refreshObject(holder, false);
    std::lock_guard locker(m_cover->lock);
    // The store now has the cover, or no longer has it, so readers may go there again. The weak
    // reference is left alone, and an image still on display goes on being shared.
    m_cover->hasUnsavedCover = false;
    m_cover->unsavedPlainCover.reset();
    // A newly inserted holder has its permanent ID only after the save, so this is where other
    // threads begin to load the new cover by ID.
    if (holder && !holder->objectID().isTemporaryID())
        m_cover->dataHolderPermanentObjectID = holder->objectID();
    else
        m_cover->dataHolderPermanentObjectID.reset();
}

void TWManagedAbstractMedium::dropCoverCaches()
{
    // A fault forgets unsaved changes, an unsaved cover among them; the rest is read again on demand.
    m_existingPlainTinyCoverCGImage.reset();
    std::lock_guard locker(m_cover->lock);
    // The holder ID and the loading context stay, so other threads can still load the saved cover
    // while the item is a fault.
    m_cover->existingPlainCover.reset();
    m_cover->hasUnsavedCover = false;
    m_cover->unsavedPlainCover.reset();
}
