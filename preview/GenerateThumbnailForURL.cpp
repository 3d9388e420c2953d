/*
 * Finds the cover for a stub file, as raw image data for a thumbnail or drawn into a card for a
 * preview. Both requests try the stub's full cover first, then the library store, then the stub's
 * tiny cover, so the store is opened only when the first is missing. An empty answer from the
 * store lets the search go on, while an abandoned result ends the request at once.
 */
#include "GenerateThumbnailForURL.h"

#include "Error.h"
#include "ObjectModel.h"
#include "TWQuickLookViewController.h"
#include "TWSpotlightMedium.h"
#include "TWSpotlightStoreAccess.h"
#include "TWSpotlightStubDictionary.h"

namespace {

// Decides which failures abandon a request. A store that can't be opened abandons a preview only,
// an item missing from it abandons a thumbnail only, and a failed fetch can abandon either.
enum class Purpose { Thumbnail, Preview };

// The stored cover of the item the stub names, through a store and model opened for this request alone. Sets the
// result's abandonment where the purpose's rules say so.
QByteArray storedCover(const TWSpotlightStubDictionary &stub, Purpose purpose, int maximumWidth, int maximumHeight,
                       TWQuickLookResult *result)
{
    // Without an identifier, a store location or a model there is nothing to query. These cases
    // return empty without abandoning, so the caller still tries the tiny cover.
    const QString uuid = stub.stringForKey(TWQuickLookUUIDStringKey);
    if (uuid.isEmpty())
        return {};
    const QUrl url = TWSpotlightStoreAccess::storeURL();
    if (url.isEmpty())
        return {};
    const auto model = TWSpotlightStoreAccess::spotlightModel();
    if (!model)
        return {};
    TWSpotlightStoreAccess store;
    foundation::Error error;
    if (!store.open(model, url, &error)) {
        if (purpose == Purpose::Preview) {
            result->abandonName = QStringLiteral("Persistent Store Exception");
            result->abandonMessage = error.localizedDescription();
        }
        return {};
    }
    const auto medium = store.fetchMediumWithUUID(uuid, &error);
    // An error domain separates a failed query from one that found nothing, which is handled next.
    // The message matters more than the name, since abandoned() looks at the message alone.
    if (!medium && !error.domain().isEmpty()) {
        result->abandonName = error.localizedDescription();
        result->abandonMessage =
            purpose == Purpose::Preview
                ? error.localizedFailureReason()
                : QStringLiteral("Error executing fetch request: %1").arg(error.localizedFailureReason());
        return {};
    }
    if (!medium) {
        if (purpose == Purpose::Thumbnail) {
            result->abandonName = QStringLiteral("NSInternalInconsistencyException");
            result->abandonMessage = QStringLiteral("Couldn't find uuid %1 in database").arg(uuid);
        }
        return {};
    }
    const QByteArray large = medium->valueForKeyPath(TWQuickLookKeyPathToLargeImageData).toByteArray();
    // Both sides must fit: 128 x 128 takes the small image, 128 x 200 the large one. The purpose
    // is tested too because previews pass 0 x 0, which would otherwise count as small. An item
    // without a small image falls through to the large one.
    if (purpose == Purpose::Thumbnail && maximumWidth <= 128 && maximumHeight <= 128) {
        const QVariant small = medium->valueForKeyPath(TWQuickLookKeyPathToSmallImageData);
        if (!small.isNull() && small.isValid())
            return small.toByteArray();
    }
    return large;
}

} // namespace

TWQuickLookResult GenerateThumbnailForURL(const QString &stubPath, int maximumWidth, int maximumHeight)
{
    TWQuickLookResult result;
    TWSpotlightStubDictionary stub;
    // An unreadable stub gives an empty thumbnail result that is not abandoned, whereas a preview
    // of the same stub is abandoned.
    if (!stub.readFromFile(stubPath))
        return result;
    result.imageData = stub.dataForKey(TWQuickLookCoverImageDataKey);
    if (!result.imageData.isEmpty())
        return result;
    result.imageData = storedCover(stub, Purpose::Thumbnail, maximumWidth, maximumHeight, &result);
    if (result.abandoned()) {
        result.imageData.clear();
        return result;
    }
    if (result.imageData.isEmpty())
        result.imageData = stub.dataForKey(TWQuickLookTinyCoverImageDataKey);
    return result;
}

TWQuickLookResult GeneratePreviewForURL(const QString &stubPath)
{
    TWQuickLookResult result;
    TWSpotlightStubDictionary stub;
    if (!stub.readFromFile(stubPath)) {
        result.abandonName = QStringLiteral("NSNibLoadingException");
        result.abandonMessage = QStringLiteral("Could not load metadata");
        return result;
    }
    QByteArray cover = stub.dataForKey(TWQuickLookCoverImageDataKey);
    if (cover.isEmpty()) {
        cover = storedCover(stub, Purpose::Preview, 0, 0, &result);
        if (result.abandoned())
            return result;
    }
    if (cover.isEmpty())
        cover = stub.dataForKey(TWQuickLookTinyCoverImageDataKey);

    // The texts come from the stub even when the store was opened, so the store affects the cover
    // alone. An empty cover is passed on as it is, and the controller draws an icon in its place.
    TWQuickLookViewController controller;
    controller.setCoverImageData(cover);
    controller.setTexts(stub.stringForKey(TWQuickLookTitleStringKey), stub.stringForKey(TWQuickLookCreatorsStringKey),
                        stub.stringForKey(TWQuickLookDescriptionStringKey));
    result.preview = controller.render();
    return result;
}

void CancelThumbnailGeneration() {}

void CancelPreviewGeneration() {}
