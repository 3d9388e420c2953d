#pragma once

#include "Image.h"
#include "TWCoverImageAttributeDictionary.h"
#include "TWLibraryDocumentManagedObject.h"
#include "TWMediumPasteboardTypes.h"

#include <QtCore/QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BKAutoInvalidation;
class QColor;
class QUrl;
class TWCoverImageLoader;
class TWImageHolder;
class TWManagedCoverImageDataHolder;

// The class side of every item class: key metadata of the item keys and the class-level switches of its kinds.
class TWManagedAbstractMediumClass : public TWLibraryDocumentManagedObjectClass {
public:
    using TWLibraryDocumentManagedObjectClass::TWLibraryDocumentManagedObjectClass;

    int valueTypeForKey(const QString &key) const override;
    int roleForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

    // Whether items of the class hear when copies of them come and go (isInMainLibrary, isInWishlist,
    // sameItemInFriends); false here.
    virtual bool matchingUniqueMediaShouldBeObservable() const;
};

// Everything the catalogue shows as an item: owned copies, wishes and friends' items (through the conceptual
// medium), store results, similar items, rating holders and recommendations. It carries the descriptive and
// identifier attributes, the cover and what is derived from it, the user's rating with its shared rating holder,
// the display titles, the sort keys and the store actions. Made by the library context; main thread, except the
// cover members whose names say "concurrent" or "threadSafe", which any thread may call.
class TWManagedAbstractMedium : public TWLibraryDocumentManagedObject {
public:
    TWManagedAbstractMedium();
    ~TWManagedAbstractMedium() override;

    static const TWManagedAbstractMediumClass &classObject();
    // The sort keys of the item, made from a fetched row.
    static coredata::ManagedObjectModel::RowPreparation rowPreparation();
    // The stored attributes a sort key is made of, for the keys an item answers from them alone on any thread (the
    // keys made from a row, and dates and UUIDs, which sort as stored); none for other keys.
    static std::optional<QStringList> storedAttributesOfSortKey(const QString &key);
    // The class object of this item's class.
    const TWManagedAbstractMediumClass &mediumClass() const;

    // ---- Attributes ------------------------------------------------------------------------------------------

    // Null when the item has no media type.
    QString type() const;
    void setType(const QString &type);
    QString title() const;
    void setTitle(const QString &title);
    QString subtitle() const;
    void setSubtitle(const QString &subtitle);
    QString creatorsCompositeString() const;
    void setCreatorsCompositeString(const QString &creators);
    QString actorsCompositeString() const;
    QString conductorsCompositeString() const;
    QString illustratorsCompositeString() const;
    QString languagesCompositeString() const;
    void setLanguagesCompositeString(const QString &languages);
    QString seriesSingularString() const;
    void setSeriesSingularString(const QString &series);
    QString amazonProductGroup() const;
    void setAmazonProductGroup(const QString &productGroup);
    QString isbn() const;
    void setIsbn(const QString &isbn);
    QString price() const;
    void setPrice(const QString &price);
    QString currentValue() const;
    void setCurrentValue(const QString &currentValue);
    QString deweyDecimal() const;
    void setDeweyDecimal(const QString &deweyDecimal);
    // Nil (not the empty string) when unset: its sort key tells the two apart.
    QVariant libraryOfCongressCallNumber() const;
    void setLibraryOfCongressCallNumber(const QString &callNumber);
    double boxWidthInInches() const;
    void setBoxWidthInInches(double inches);
    double boxHeightInInches() const;
    void setBoxHeightInInches(double inches);
    double boxLengthInInches() const;
    void setBoxLengthInInches(double inches);
    QString coverImageColorsCompositeString() const;
    bool coverImageIsCustom() const;
    void setCoverImageIsCustom(bool isCustom);
    QString coverImageLargeURLString() const;
    void setCoverImageLargeURLString(const QString &url);
    QString coverImageMediumURLString() const;
    void setCoverImageMediumURLString(const QString &url);
    QString coverImageSmallURLString() const;
    void setCoverImageSmallURLString(const QString &url);

    // Normalising setters: the store number as an ISBN-10 or "B0…" store number, else nil; an EAN-13, else nil; a
    // two-letter marketplace code in lower case ("uk" becomes "gb", anything else "us").
    QString asin() const;
    void setAsin(const QString &asin);
    QString ean() const;
    void setEan(const QString &ean);
    // The stored code when it has two characters, else "us".
    QString countryCode() const;
    void setCountryCode(const QString &countryCode);

    // The user's rating, 0 to 5 in half steps; below 0.05 is unrated. Setting it (unless it moves by less than
    // 0.05) also rates the rating holder shared by every copy of the item.
    double rating() const;
    void setRating(double rating);
    double undoableUserRating() const { return rating(); }
    // Rates with undo and names the action "Rate “title” ★★★".
    void setUndoableUserRating(double rating);
    // "unrated" below 0.05; else stars in half steps, at least "½" and at most five.
    static QString localizedStringForRating(double rating);

    // ---- Undo, key-value coding -------------------------------------------------------------------------------

    // The rating travels with the store key ("asin", "countryCode"), the rating holder with "rating", and a media
    // type chosen for one item of a product group goes to every untyped item of that group, all in one undo step.
    bool setValue(const QVariant &value, const QString &key, bool withUndo) override;
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    // Keys of owned copies that items of other kinds lack answer the owned copy's default, so views can bind to
    // them on any item; any other unknown key raises.
    QVariant valueForUndefinedKey(const QString &key) const override;

    // ---- Derived display values ------------------------------------------------------------------------------

    bool hasUniqueIdentifier() const;
    bool isInMainLibrary() const;
    bool isInWishlist() const;
    QList<std::shared_ptr<TWManagedAbstractMedium>> sameItemInFriends() const;
    bool isInFriends() const;
    // "25.4cm x 5.1cm x 12.7cm" or 10.0" x 2.0" x 5.0" (width, length, height); null when the box has no size.
    QString widthLengthHeightString() const;
    void setWidthLengthHeightString(const QString &text);
    QString bestKnownTitle() const;
    QString bestKnownTitleWithMediaType() const;
    QString buyButtonTitle() const;
    QString creatorsCompositeStringWithAmpersands() const;
    void setCreatorsCompositeStringWithAmpersands(const QString &creators);

    // ---- Store actions (sender unused) -----------------------------------------------------------------------

    void viewOnAmazon(const QVariant &sender = {});
    void buyOnAmazon(const QVariant &sender = {});
    void viewOnAmazonUsingTitleString(const QString &title);
    void viewOnAmazonWorksOfSingleCreatorString(const QString &creator);
    // Opens the store's pages; replaceable so tests see the URLs instead of a browser. Null restores the desktop's.
    using URLOpener = std::function<void(const QUrl &url)>;
    static void setURLOpenerForTesting(URLOpener opener);

    // ---- Pasteboard --------------------------------------------------------------------------------------------

    // The types the item writes, in the order it offers them; the same for every pasteboard.
    QStringList writableTypesForPasteboard(const QString &pasteboardName) const;
    // On the drag pasteboard everything but the UUID and the URL is promised; elsewhere only the HTML.
    TWPasteboardWritingOptions writingOptionsForType(const QString &type, const QString &pasteboardName) const;
    // The content of one of the writable types: a string, or the attribute dictionary; nil for other types.
    QVariant pasteboardPropertyListForType(const QString &type) const;
    // A table with the item's picture (at most 130 pixels on its longer side), its title and its first creator,
    // linked to the store where there are http or https links, for mail and web editors; "" without a context,
    // null without a picture.
    QString simpleTableHTMLFragment() const;

    // ---- Sort keys --------------------------------------------------------------------------------------------

    // The ISO code of the language the item is in; cached until its languages or marketplace change.
    QString dominantLanguageCode() const;
    QString titleForSorting() const;
    QString seriesSingularStringForSorting() const;
    QString creatorsCompositeStringForSorting() const;
    QString actorsCompositeStringForSorting() const;
    QString conductorsCompositeStringForSorting() const;
    QString illustratorsCompositeStringForSorting() const;
    // The amount in US dollars as a double, or the integer 0 without a price.
    QVariant priceForSorting() const;
    QVariant currentValueForSorting() const;
    // Nil without a call number.
    QVariant deweyDecimalForSorting() const;
    QVariant libraryOfCongressCallNumberForSorting() const;
    QString coverImageColorsCompositeStringForSorting() const;

    // ---- Covers -----------------------------------------------------------------------------------------------

    static int fullCoverImageMaxDimensionInPixels();
    static int tinyCoverImageMaxDimensionInPixels();
    static const TWCoverImageAttributeDictionary &emptyCoverImageAttributes();
    // The cover as it would be stored (scaled to the full limit) and, when asked, its derived values. Any thread.
    static graphics::ImageRef threadSafeProcessPlainCoverImage(const graphics::ImageRef &image, bool findDominantColors,
                                                               TWCoverImageAttributeDictionary *result);
    static quint32 rgbaIntegerFromColor(const QColor &color);
    static QColor colorFromRGBAInteger(quint32 rgba);
    static QByteArray dataFromRect(const QRectF &rect);
    static QRectF rectFromData(const QByteArray &data);
    // The bundle image "<type>_placeholderCover", or "Generic_placeholderCover" for an empty type.
    static std::shared_ptr<TWImageHolder> placeholderCoverImageHolderForType(const QString &type);
    static QStringList commonColorMasterNames();

    // Whether the item keeps colours and corner radii of its cover; store results, similar items and rating
    // holders answer false.
    virtual bool wantsFullQualityCover() const;

    std::shared_ptr<TWManagedCoverImageDataHolder> coverImageDataHolder() const;
    void setCoverImageDataHolder(const std::shared_ptr<TWManagedCoverImageDataHolder> &holder);
    QByteArray coverImageTinyImageData() const;
    void setCoverImageTinyImageData(const QByteArray &data);

    // The cover as stored (JPEG as downloaded, or JPEG 2000); empty without one.
    QByteArray plainCoverImageData() const;
    // Decodes and stores downloaded data; a cover that fits is kept byte for byte.
    void setPlainCoverImageData(const QByteArray &data);
    graphics::ImageRef plainCoverCGImage() const;
    void setPlainCoverCGImage(const graphics::ImageRef &image);
    void setPlainCoverImage(const graphics::ImageRef &image) { setPlainCoverCGImage(image); }
    // Stores the cover (nullptr removes it): every derived attribute is written again; the data holder is replaced
    // only when the stored bytes change. `existingDataHint` is kept as the stored data when the image needed no
    // scaling.
    void setPlainCoverCGImage(const graphics::ImageRef &image, const QByteArray &existingDataHint);
    // Any thread: the full cover, loaded from the store when nobody holds it; nullptr without one, and after a
    // removal until the next save.
    graphics::ImageRef concurrentCopyPlainCoverCGImage() const;
    // Any thread: the full cover only when it is in memory.
    graphics::ImageRef concurrentCopyExistingPlainCoverCGImage() const;
    graphics::ImageRef plainTinyCoverCGImage() const;
    // The tiny cover, or (after asking for a download) the shared dashed placeholder.
    graphics::ImageRef plainTinyCoverImageOrPlaceholder();
    graphics::ImageRef croppedPlainTinyCoverImageOrPlaceholder();
    graphics::ImageRef placeholderCoverImageRef() const;
    static graphics::ImageRef sharedPlaceholderImage();

    // {0, 0, 1, 1} when unset.
    QRectF coverImageNormalizedAreaOfInterest() const;
    void setCoverImageNormalizedAreaOfInterest(const QRectF &rect);
    bool coverImageAreaOfInterestIsInsetOnAtLeastLeftAndRight() const;
    QColor coverImageDominantColor() const;
    void setCoverImageDominantColor(const QColor &color);
    QColor coverImageEdgeDominantColor() const;
    void setCoverImageEdgeDominantColor(const QColor &color);
    bool anyCoverImageAttributeIsEmpty() const;

    void startDownloadingCoverImageIfNecessary();
    std::shared_ptr<TWCoverImageLoader> runningCoverImageLoader() const;
    void setRunningCoverImageLoader(std::shared_ptr<TWCoverImageLoader> loader);

    // ---- Lifecycle --------------------------------------------------------------------------------------------

    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willTurnIntoFault() override;
    void prepareForDeletion() override;
    void didSave() override;

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;
    void takeValuesPreparedFromRow(std::any &&values) override;
    // Drops the cached sort keys.
    void attributeValueDidChange(const coredata::AttributeDescription &attribute, const QVariant &oldValue,
                                 const QVariant &newValue) override;

private:
    struct CoverState;

    void commonAwake();
    void awakeCoverState();
    void didSaveCoverState();
    void dropCoverCaches();
    QVariant sameItemInFriendsValue() const;
    QList<std::shared_ptr<TWManagedAbstractMedium>> mediaWithSameStoreKey(const QString &className,
                                                                          bool inUsersLibrary) const;
    QString lastNameFirstOfFirstValue(const QString &key) const;
    QVariant dollarsForSorting(const QString &key) const;
    void openStoreURL(const QUrl &url) const;
    std::shared_ptr<TWManagedAbstractMedium> ratingHolder(bool createIfNeeded);

    // Sort-key caches, made on demand from the item's own values: every shelf showing the item sorts by them at
    // each arrangement. The language is dropped when the languages or the marketplace change, the keys when any
    // value changes, and both when the item turns into a fault or is read again (when a fetch may hand over those
    // made from the values read).
    mutable QString m_dominantLanguageCode;
    struct SortKeys {
        std::optional<QString> title;
        std::optional<QString> series;
        std::optional<QString> creators;
    };
    mutable SortKeys m_sortKeys;
    std::vector<std::shared_ptr<BKAutoInvalidation>> m_uniqueMediaObservers;
    // Shared with the cover-loading paths of other threads.
    std::shared_ptr<CoverState> m_cover;
    mutable std::weak_ptr<const graphics::Image> m_existingPlainTinyCoverCGImage;
};

using TWManagedAbstractMediumPtr = std::shared_ptr<TWManagedAbstractMedium>;
