/*
 * Implements the media item of a library document: it reads and writes the item's attributes,
 * derives display text from them, and handles undo, store pages and lifecycle. Named setters and
 * key-value writes meet in setValueForKey, which sends the keys with rules (identifiers, country,
 * rating, type, covers) to a dedicated step and the rest to the superclass. User edits go through
 * setValue with undo, which also hands ratings to a shared rating holder and spreads a chosen type
 * to untyped items of the same product group. Questions about other copies of the item go to the
 * document's unique media index by store key. Observers and cached values are set up when the
 * object awakes and dropped when it turns into a fault.
 */
#include "TWManagedAbstractMedium.h"

#include "BKCurrency.h"
#include "BKNonEmpty.h"
#include "BKNotificationObserver.h"
#include "BKStringExtensions.h"
#include "BKUPCAndEANAndISBN.h"
#include "FetchRequest.h"
#include "KeyValueCodingException.h"
#include "KeyValuePropertyTable.h"
#include "LibraryDocumentInterface.h"
#include "LibraryDocumentUniqueMediaInterface.h"
#include "ObjectModel.h"
#include "Predicate.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWAmazonFetchOperation.h"
#include "TWEntityClassTable.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedCoverImageDataHolder.h"
#include "TWManagedLibrary.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWManagedRatingHolderMedium.h"
#include "TWPhysicalMediumInfo.h"
#include "UndoManager.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include <algorithm>
#include <cmath>

namespace {

// Ratings closer than this are the same rating; below it an item is unrated.
constexpr double ratingThreshold = 0.05;
constexpr double centimetresPerInch = 2.54;

// The keys below are compared in several places: the class side, the undo branches and the
// key-value overrides. Sharing one constant per key keeps those comparisons in step with the
// stored attribute names.
const QString ratingKey = QStringLiteral("rating");
const QString typeKey = QStringLiteral("type");
const QString asinKey = QStringLiteral("asin");
const QString eanKey = QStringLiteral("ean");
const QString countryCodeKey = QStringLiteral("countryCode");
const QString languagesCompositeStringKey = QStringLiteral("languagesCompositeString");
const QString amazonProductGroupKey = QStringLiteral("amazonProductGroup");

// Nested type propagations would type items twice; only the main thread changes types.
int typePropagationDepth = 0;

TWManagedAbstractMedium::URLOpener &urlOpener()
{
    // A function-local static is built on first use, so there is no dependence on the order in
    // which static objects are initialized. While it holds no function, openStoreURL goes to the
    // desktop's URL handler.
    static TWManagedAbstractMedium::URLOpener opener;
    return opener;
}

// Only the United States measure boxes in inches; the United Kingdom measures them in centimetres.
bool usesMetricSystem(const QLocale &locale)
{
    return locale.measurementSystem() != QLocale::ImperialUSSystem;
}

QString localized(const char *key)
{
    // The keys hold characters outside ASCII, such as the curly quotes in “%@”, so they have to be
    // read as UTF-8 or the table lookup would miss them.
    return foundation::localizedString(QString::fromUtf8(key));
}

} // namespace

// ---- Class side --------------------------------------------------------------------------------------------------

int TWManagedAbstractMediumClass::valueTypeForKey(const QString &key) const
{
    if (key == typeKey)
        return TWMediumValueTypeMediaType;
    if (key == ratingKey)
        return TWMediumValueTypeRating;
    if (key == u"price" || key == u"currentValue")
        return TWMediumValueTypeCurrency;
    if (key == u"coverImageColorsCompositeString")
        return TWMediumValueTypeColorNames;
    // Keys without a media-specific kind get the superclass's answer, so a new currency or rating
    // attribute has to be added above to be treated as one.
    return TWLibraryDocumentManagedObjectClass::valueTypeForKey(key);
}

// Tells what part a key plays for a medium: its title, its series or a list of people. The set of
// person keys is built once, on the first call, and a key outside these cases is left to the
// superclass.
int TWManagedAbstractMediumClass::roleForKey(const QString &key) const
{
    static const QSet<QString> personKeys = {
        QStringLiteral("actorsCompositeString"),        QStringLiteral("cinematographersCompositeString"),
        QStringLiteral("composersCompositeString"),     QStringLiteral("conductorsCompositeString"),
        QStringLiteral("creatorsCompositeString"),      QStringLiteral("illustratorsCompositeString"),
        QStringLiteral("screenwritersCompositeString"),
    };
    if (key == u"title")
        return TWMediumKeyRoleTitle;
    if (key == u"seriesSingularString")
        return TWMediumKeyRoleSeries;
    if (personKeys.contains(key))
        return TWMediumKeyRolePersonList;
    return TWLibraryDocumentManagedObjectClass::roleForKey(key);
}

// Maps a derived key to the keys whose changes make it stale. Entries may name other derived keys
// and so form chains: a new title touches bestKnownTitle, which in turn touches
// bestKnownTitleWithMediaType. A getter that starts to read another attribute needs that attribute
// added here, or observers keep showing the old value. isInMainLibrary and isInWishlist have no
// entry because they depend on other items; commonAwake announces their changes.
QStringList TWManagedAbstractMediumClass::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    static const QHash<QString, QStringList> dependencies = {
        {QStringLiteral("undoableUserRating"), {ratingKey}},
        {QStringLiteral("hasUniqueIdentifier"), {asinKey, eanKey, QStringLiteral("isbn")}},
        {QStringLiteral("isInFriends"), {QStringLiteral("sameItemInFriends")}},
        {QStringLiteral("widthLengthHeightString"),
         {QStringLiteral("boxWidthInInches"), QStringLiteral("boxLengthInInches"),
          QStringLiteral("boxHeightInInches")}},
        {QStringLiteral("bestKnownTitle"),
         {QStringLiteral("title"), QStringLiteral("creatorsCompositeString"), asinKey, eanKey, QStringLiteral("isbn")}},
        {QStringLiteral("bestKnownTitleWithMediaType"), {QStringLiteral("bestKnownTitle"), typeKey}},
        {QStringLiteral("buyButtonTitle"), {QStringLiteral("price")}},
        {QStringLiteral("creatorsCompositeStringWithAmpersands"), {QStringLiteral("creatorsCompositeString")}},
        {QStringLiteral("dominantLanguageCode"), {languagesCompositeStringKey, countryCodeKey}},
        {QStringLiteral("titleForSorting"), {QStringLiteral("title"), QStringLiteral("dominantLanguageCode")}},
        {QStringLiteral("seriesSingularStringForSorting"),
         {QStringLiteral("seriesSingularString"), QStringLiteral("titleForSorting"),
          QStringLiteral("dominantLanguageCode")}},
        {QStringLiteral("creatorsCompositeStringForSorting"),
         {typeKey, QStringLiteral("creatorsCompositeString"), QStringLiteral("dominantLanguageCode")}},
        {QStringLiteral("coverImageNormalizedAreaOfInterest"),
         {QStringLiteral("coverImageNormalizedAreaOfInterestData")}},
        {QStringLiteral("coverImageAreaOfInterestIsInsetOnAtLeastLeftAndRight"),
         {QStringLiteral("coverImageNormalizedAreaOfInterest")}},
        {QStringLiteral("coverImageDominantColor"), {QStringLiteral("coverImageDominantColorRGBA")}},
        {QStringLiteral("coverImageEdgeDominantColor"), {QStringLiteral("coverImageEdgeDominantColorRGBA")}},
        {QStringLiteral("plainCoverImageData"), {QStringLiteral("coverImageDataHolder")}},
        {QStringLiteral("plainCoverCGImage"), {QStringLiteral("coverImageDataHolder")}},
        {QStringLiteral("plainTinyCoverCGImage"), {QStringLiteral("coverImageTinyImageData")}},
        {QStringLiteral("plainTinyCoverImageOrPlaceholder"), {QStringLiteral("coverImageTinyImageData")}},
        {QStringLiteral("croppedPlainTinyCoverImageOrPlaceholder"),
         {QStringLiteral("plainTinyCoverImageOrPlaceholder"), QStringLiteral("coverImageNormalizedAreaOfInterest")}},
    };
    // An entry found here replaces the superclass's answer and isn't merged with it, so it must
    // name every key that its value depends on.
    const auto found = dependencies.constFind(key);
    if (found != dependencies.cend())
        return *found;
    return TWLibraryDocumentManagedObjectClass::keyPathsForValuesAffectingValueForKey(key);
}

// The answer false keeps commonAwake from registering an observer for the unique media index. A
// subclass whose class object answers true has its items announce changes of isInMainLibrary,
// isInWishlist and sameItemInFriends.
bool TWManagedAbstractMediumClass::matchingUniqueMediaShouldBeObservable() const
{
    return false;
}

// ---- Object ------------------------------------------------------------------------------------------------------

TWManagedAbstractMedium::~TWManagedAbstractMedium() = default;

// The one class object, built on first use with its superclass and the entity name
// "AbstractMedium". The same entity name serves the fetch that spreads a type in setValue.
const TWManagedAbstractMediumClass &TWManagedAbstractMedium::classObject()
{
    static const TWManagedAbstractMediumClass mediumClass(QStringLiteral("TWManagedAbstractMedium"),
                                                          &TWLibraryDocumentManagedObject::classObject(),
                                                          QStringLiteral("AbstractMedium"));
    return mediumClass;
}

// Gives the medium-specific view of the object's runtime class, so that subclass overrides such as
// matchingUniqueMediaShouldBeObservable take effect. An object whose class object isn't a medium
// class falls back to the base medium class, so the reference is valid in both cases.
const TWManagedAbstractMediumClass &TWManagedAbstractMedium::mediumClass() const
{
    const auto *ownClass = dynamic_cast<const TWManagedAbstractMediumClass *>(&objectClass());
    return ownClass ? *ownClass : classObject();
}

// Binds key names to the methods behind them, starting from the superclass's table so that
// inherited keys keep working. It is built once and shared by the instances. Entries with one
// method are read-only here. sameItemInFriends is bound to sameItemInFriendsValue, because
// key-value coding needs the list wrapped in a QVariant. Renaming a key here means renaming it in
// keyPathsForValuesAffectingValueForKey too.
const foundation::KeyValuePropertyTable *TWManagedAbstractMedium::keyValueProperties() const
{
    using M = TWManagedAbstractMedium;
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(TWLibraryDocumentManagedObject::keyValueProperties())
            .property(QStringLiteral("undoableUserRating"), &M::undoableUserRating, &M::setUndoableUserRating)
            .property(QStringLiteral("hasUniqueIdentifier"), &M::hasUniqueIdentifier)
            .property(QStringLiteral("isInMainLibrary"), &M::isInMainLibrary)
            .property(QStringLiteral("isInWishlist"), &M::isInWishlist)
            .property(QStringLiteral("sameItemInFriends"), &M::sameItemInFriendsValue)
            .property(QStringLiteral("isInFriends"), &M::isInFriends)
            .property(QStringLiteral("widthLengthHeightString"), &M::widthLengthHeightString,
                      &M::setWidthLengthHeightString)
            .property(QStringLiteral("bestKnownTitle"), &M::bestKnownTitle)
            .property(QStringLiteral("bestKnownTitleWithMediaType"), &M::bestKnownTitleWithMediaType)
            .property(QStringLiteral("buyButtonTitle"), &M::buyButtonTitle)
            .property(QStringLiteral("creatorsCompositeStringWithAmpersands"),
                      &M::creatorsCompositeStringWithAmpersands, &M::setCreatorsCompositeStringWithAmpersands)
            .property(QStringLiteral("dominantLanguageCode"), &M::dominantLanguageCode)
            .property(QStringLiteral("titleForSorting"), &M::titleForSorting)
            .property(QStringLiteral("seriesSingularStringForSorting"), &M::seriesSingularStringForSorting)
            .property(QStringLiteral("creatorsCompositeStringForSorting"), &M::creatorsCompositeStringForSorting)
            .property(QStringLiteral("actorsCompositeStringForSorting"), &M::actorsCompositeStringForSorting)
            .property(QStringLiteral("conductorsCompositeStringForSorting"), &M::conductorsCompositeStringForSorting)
            .property(QStringLiteral("illustratorsCompositeStringForSorting"),
                      &M::illustratorsCompositeStringForSorting)
            .property(QStringLiteral("priceForSorting"), &M::priceForSorting)
            .property(QStringLiteral("currentValueForSorting"), &M::currentValueForSorting)
            .property(QStringLiteral("deweyDecimalForSorting"), &M::deweyDecimalForSorting)
            .property(QStringLiteral("libraryOfCongressCallNumberForSorting"),
                      &M::libraryOfCongressCallNumberForSorting)
            .property(QStringLiteral("coverImageColorsCompositeStringForSorting"),
                      &M::coverImageColorsCompositeStringForSorting)
            .property(QStringLiteral("coverImageNormalizedAreaOfInterest"), &M::coverImageNormalizedAreaOfInterest,
                      &M::setCoverImageNormalizedAreaOfInterest)
            .property(QStringLiteral("coverImageAreaOfInterestIsInsetOnAtLeastLeftAndRight"),
                      &M::coverImageAreaOfInterestIsInsetOnAtLeastLeftAndRight)
            .property(QStringLiteral("coverImageDominantColor"), &M::coverImageDominantColor,
                      &M::setCoverImageDominantColor)
            .property(QStringLiteral("coverImageEdgeDominantColor"), &M::coverImageEdgeDominantColor,
                      &M::setCoverImageEdgeDominantColor)
            .property(QStringLiteral("plainCoverImageData"), &M::plainCoverImageData, &M::setPlainCoverImageData)
            .property(QStringLiteral("plainCoverCGImage"), &M::plainCoverCGImage, &M::setPlainCoverImage)
            .property(QStringLiteral("plainTinyCoverCGImage"), &M::plainTinyCoverCGImage)
            .property(QStringLiteral("placeholderCoverImageRef"), &M::placeholderCoverImageRef)
            .property(QStringLiteral("wantsFullQualityCover"), &M::wantsFullQualityCover)
            .property(QStringLiteral("anyCoverImageAttributeIsEmpty"), &M::anyCoverImageAttributeIsEmpty);
    return &table;
}

// ---- Plain attributes --------------------------------------------------------------------------------------------

QString TWManagedAbstractMedium::type() const
{
    // valueForKey turns an empty stored type into no value, so an untyped item gives a null string
    // here.
    return valueForKey(typeKey).toString();
}

void TWManagedAbstractMedium::setType(const QString &type)
{
    // Goes through setValueForKey so that an empty type is stored as NULL, which the search for
    // waiting items in setValue relies on.
    setValueForKey(type, typeKey);
}

// Plain accessors of stored attributes, which only name their key.
#define TW_STRING_ATTRIBUTE(getter, setter, key)                                                                       \
    QString TWManagedAbstractMedium::getter() const                                                                    \
    {                                                                                                                  \
        return valueForKey(QStringLiteral(key)).toString();                                                            \
    }                                                                                                                  \
    void TWManagedAbstractMedium::setter(const QString &value)                                                         \
    {                                                                                                                  \
        setValueForKey(value, QStringLiteral(key));                                                                    \
    }
// Defines the getter alone, for attributes without a plain setter in this list. asin and ean are
// among them because their setters normalize the text first and are written out below.
#define TW_STRING_GETTER(getter, key)                                                                                  \
    QString TWManagedAbstractMedium::getter() const                                                                    \
    {                                                                                                                  \
        return valueForKey(QStringLiteral(key)).toString();                                                            \
    }
// Reads a number; an attribute without a value comes back as 0, which widthLengthHeightString
// takes as an unknown measure.
#define TW_DOUBLE_ATTRIBUTE(getter, setter, key)                                                                       \
    double TWManagedAbstractMedium::getter() const                                                                     \
    {                                                                                                                  \
        return valueForKey(QStringLiteral(key)).toDouble();                                                            \
    }                                                                                                                  \
    void TWManagedAbstractMedium::setter(double value)                                                                 \
    {                                                                                                                  \
        setValueForKey(value, QStringLiteral(key));                                                                    \
    }

// The first argument names the getter, the second the setter and the last the stored key. The
// setters end in setValueForKey of this class, so a key that gets a special case there has it
// applied to these setters as well.
TW_STRING_ATTRIBUTE(title, setTitle, "title")
TW_STRING_ATTRIBUTE(subtitle, setSubtitle, "subtitle")
TW_STRING_ATTRIBUTE(creatorsCompositeString, setCreatorsCompositeString, "creatorsCompositeString")
TW_STRING_GETTER(actorsCompositeString, "actorsCompositeString")
TW_STRING_GETTER(conductorsCompositeString, "conductorsCompositeString")
TW_STRING_GETTER(illustratorsCompositeString, "illustratorsCompositeString")
TW_STRING_ATTRIBUTE(languagesCompositeString, setLanguagesCompositeString, "languagesCompositeString")
TW_STRING_ATTRIBUTE(seriesSingularString, setSeriesSingularString, "seriesSingularString")
TW_STRING_ATTRIBUTE(amazonProductGroup, setAmazonProductGroup, "amazonProductGroup")
TW_STRING_ATTRIBUTE(isbn, setIsbn, "isbn")
TW_STRING_ATTRIBUTE(price, setPrice, "price")
TW_STRING_ATTRIBUTE(currentValue, setCurrentValue, "currentValue")
TW_STRING_ATTRIBUTE(deweyDecimal, setDeweyDecimal, "deweyDecimal")
TW_STRING_GETTER(coverImageColorsCompositeString, "coverImageColorsCompositeString")
TW_STRING_ATTRIBUTE(coverImageLargeURLString, setCoverImageLargeURLString, "coverImageLargeURLString")
TW_STRING_ATTRIBUTE(coverImageMediumURLString, setCoverImageMediumURLString, "coverImageMediumURLString")
TW_STRING_ATTRIBUTE(coverImageSmallURLString, setCoverImageSmallURLString, "coverImageSmallURLString")
TW_STRING_GETTER(asin, "asin")
TW_STRING_GETTER(ean, "ean")
TW_DOUBLE_ATTRIBUTE(boxWidthInInches, setBoxWidthInInches, "boxWidthInInches")
TW_DOUBLE_ATTRIBUTE(boxHeightInInches, setBoxHeightInInches, "boxHeightInInches")
TW_DOUBLE_ATTRIBUTE(boxLengthInInches, setBoxLengthInInches, "boxLengthInInches")

#undef TW_STRING_ATTRIBUTE
#undef TW_STRING_GETTER
#undef TW_DOUBLE_ATTRIBUTE

QVariant TWManagedAbstractMedium::libraryOfCongressCallNumber() const
{
    // The raw value: the sort key of a missing call number differs from that of an empty one.
    const QVariant value = coredata::ManagedObject::valueForKey(QStringLiteral("libraryOfCongressCallNumber"));
    // Turns the different forms of "no value" into one invalid QVariant, so callers can tell a
    // missing call number from an empty one with a single test.
    return foundation::isNil(value) ? QVariant() : value;
}

void TWManagedAbstractMedium::setLibraryOfCongressCallNumber(const QString &callNumber)
{
    // A null string clears the attribute, while an empty but non-null string is stored as it is.
    // The getter keeps the two apart, so callers must choose between QString() and "" on purpose.
    setValueForKey(callNumber.isNull() ? QVariant() : QVariant(callNumber),
                   QStringLiteral("libraryOfCongressCallNumber"));
}

bool TWManagedAbstractMedium::coverImageIsCustom() const
{
    return valueForKey(QStringLiteral("coverImageIsCustom")).toBool();
}

void TWManagedAbstractMedium::setCoverImageIsCustom(bool isCustom)
{
    setValueForKey(isCustom, QStringLiteral("coverImageIsCustom"));
}

// Brings the identifier into its store form before it is saved, and saves NULL when nothing
// remains of it. The write goes straight to the superclass: this class's setValueForKey sends the
// asin key back here, and calling it would recurse without end.
void TWManagedAbstractMedium::setAsin(const QString &asin)
{
    const QString normalized = BK::amazonStringForUnknownNumericIdentifierString(asin);
    TWLibraryDocumentManagedObject::setValueForKey(normalized.isEmpty() ? QVariant() : QVariant(normalized), asinKey);
}

// Works like setAsin with the EAN form: the text is normalized, an empty result becomes NULL, and
// the superclass is called directly to avoid coming back here through setValueForKey.
void TWManagedAbstractMedium::setEan(const QString &ean)
{
    const QString normalized = BK::eanStringForUnknownNumericIdentifierString(ean);
    TWLibraryDocumentManagedObject::setValueForKey(normalized.isEmpty() ? QVariant() : QVariant(normalized), eanKey);
}

// Gives a two-character code in every case: a stored value of another length, a missing one
// included, reads as "us". It has to read through the superclass, because this class's valueForKey
// answers the key by calling this method.
QString TWManagedAbstractMedium::countryCode() const
{
    const QString stored = TWLibraryDocumentManagedObject::valueForKey(countryCodeKey).toString();
    return stored.size() == 2 ? stored : QStringLiteral("us");
}

// Stores a lower-case code of two characters. "DE" becomes "de", "usa" has three characters and
// becomes "us", and "UK" is lowered to "uk" and then stored as "gb". Only the length is checked,
// not whether such a country exists.
void TWManagedAbstractMedium::setCountryCode(const QString &countryCode)
{
    QString code = countryCode.size() == 2 ? countryCode.toLower() : QStringLiteral("us");
    // Compared after lowering the case, so "UK", "Uk" and "uk" all end up as "gb".
    if (code == u"uk")
        code = QStringLiteral("gb");
    TWLibraryDocumentManagedObject::setValueForKey(code, countryCodeKey);
}

// ---- Rating ------------------------------------------------------------------------------------------------------

double TWManagedAbstractMedium::rating() const
{
    return valueForKey(ratingKey).toDouble();
}

// Stores the rating on this item and passes it on to the rating holder of its store key.
// Differences under the threshold are ignored: with 3.0 stored, 3.04 changes nothing and 3.5 is
// saved. The own value is written before the holder is told, so a call that comes back with the
// same rating stops at the first test.
void TWManagedAbstractMedium::setRating(double rating)
{
    if (std::abs(rating - this->rating()) < ratingThreshold)
        return;
    TWLibraryDocumentManagedObject::setValueForKey(rating, ratingKey);
    // A holder is created only for a real rating. Clearing a rating, as with 0, updates a holder
    // that exists but doesn't make one just to record that there is none.
    const auto holder = ratingHolder(rating >= ratingThreshold);
    // The item may be its own holder, in which case the value is already stored. The second
    // comparison leaves a holder alone when it already has this rating.
    if (holder && holder.get() != this && std::abs(holder->rating() - rating) >= ratingThreshold)
        holder->setRating(rating);
}

// The rating as the user sets it: the change goes through the undo branch of setValue, and the
// undo menu then names it with the item's title and the stars.
void TWManagedAbstractMedium::setUndoableUserRating(double rating)
{
    // False means that nothing changed, for example when the new rating is within the threshold of
    // the old one. The action name is then left alone, since it would label some earlier step.
    if (!setValue(rating, ratingKey, true))
        return;
    if (foundation::UndoManager *undo = undoManager())
        undo->setActionName(foundation::stringWithFormat(localized("Rate “%@” %@"), bestKnownTitle(),
                                                         localizedStringForRating(rating)));
}

// Writes a rating as stars in steps of a half. A rating of 3.5 gives 7 half stars, so three stars
// and a ½; 7.0 is cut to 10 half stars and shows five.
QString TWManagedAbstractMedium::localizedStringForRating(double rating)
{
    // Written as a negated comparison so that NaN, for which each ordered comparison is false,
    // also reads as unrated.
    if (!(rating >= ratingThreshold))
        return localized("unrated");
    int halfStars = int(std::clamp(std::round(rating * 2), 0.0, 10.0));
    // A rating of 0.1 passes the threshold but rounds to 0 half stars. It is raised to one, so
    // that a rated item doesn't show an empty string.
    if (halfStars == 0)
        halfStars = 1;
    QString stars(halfStars / 2, QChar(0x2605));
    if (halfStars % 2)
        stars += QChar(0x00BD);
    return stars;
}

// Asks the document's unique media index for the object that holds the rating shared under this
// item's store key. The result is null when the document has no index, or when the index has no
// holder and createIfNeeded is false, so callers must test it. The object must already be owned by
// a shared pointer for shared_from_this to work.
std::shared_ptr<TWManagedAbstractMedium> TWManagedAbstractMedium::ratingHolder(bool createIfNeeded)
{
    LibraryDocumentUniqueMediaInterface *index = LibraryDocumentUniqueMediaInterface::forDocument(libraryDocument());
    if (!index)
        return nullptr;
    const auto self = std::dynamic_pointer_cast<TWManagedObject>(shared_from_this());
    return std::dynamic_pointer_cast<TWManagedAbstractMedium>(
        index->updatedRatingHolderMediumForAbstractMedium(self, createIfNeeded));
}

// ---- Undo and key-value coding -----------------------------------------------------------------------------------

bool TWManagedAbstractMedium::setValue(const QVariant &value, const QString &key, bool withUndo)
{
    // Changes without undo take no part in the steps below: no rating is kept for undo and no type
    // is spread to other items.
    if (!withUndo)
        return TWLibraryDocumentManagedObject::setValue(value, key, false);

    if (key == asinKey || key == countryCodeKey) {
        // The rating belongs to the store key these two form, so a changed key must give the old rating back.
        const double oldRating = rating();
        // The old rating is read before this call, so that what is kept for undo is the value from
        // before the key changed. When the superclass reports no change, nothing is registered.
        if (!TWLibraryDocumentManagedObject::setValue(value, key, true))
            return false;
        if (foundation::UndoManager *undo = undoManager()) {
            const TWLibraryDocumentManagedObjectClass *objectClass = &libraryObjectClass();
            LibraryDocumentInterface *document = libraryDocument();
            const QString uuid = uuidString();
            // The action keeps the item's UUID, class and document instead of a pointer to the
            // item, and looks the item up again when it runs. This way it neither keeps the item
            // alive nor relies on its address. The final true makes the restored rating an
            // undoable change too, which gives redo.
            undo->registerUndoWithTarget(objectClass, [objectClass, uuid, document, oldRating] {
                objectClass->managedObjectUUIDString(uuid, document, oldRating, ratingKey, true);
            });
        }
        return true;
    }

    if (key == ratingKey) {
        const double oldRating = rating();
        // The same threshold as in setRating. Returning false tells setUndoableUserRating that
        // there is no step to name.
        if (std::abs(oldRating - value.toDouble()) < ratingThreshold)
            return false;
        // The holder's rating needs its own undo action, because it is a separate object with its
        // own UUID. An item that is itself a holder skips this, as the superclass call below
        // handles its value. The rating given back to the holder is the one this item had before
        // the change.
        if (!dynamic_cast<const TWManagedRatingHolderMedium *>(this)) {
            if (const auto holder = ratingHolder(true)) {
                if (foundation::UndoManager *undo = undoManager()) {
                    const TWLibraryDocumentManagedObjectClass *holderClass = &holder->libraryObjectClass();
                    LibraryDocumentInterface *document = libraryDocument();
                    const QString holderUUID = holder->uuidString();
                    undo->registerUndoWithTarget(holderClass, [holderClass, holderUUID, document, oldRating] {
                        holderClass->managedObjectUUIDString(holderUUID, document, oldRating, ratingKey, true);
                    });
                }
            }
        }
        return TWLibraryDocumentManagedObject::setValue(value, key, true);
    }

    if (key == typeKey) {
        const QString group = amazonProductGroup();
        coredata::ManagedObjectContext *context = managedObjectContext();
        // A type spreads only when it isn't empty, the item has a product group, and no other
        // spread is running. Clearing a type therefore affects this item alone. Say three untyped
        // items share a product group: choosing a type for one gives it to the other two as well.
        if (BK::isNonEmpty(value) && !group.isEmpty() && typePropagationDepth == 0 && context) {
            // One choice types every waiting item of the product group, in the same undo step.
            ++typePropagationDepth;
            // Looks for items of the same group whose type is NULL. Items that already have a type
            // are not touched, and an empty string in place of NULL would not match, which is why
            // setValueForKey stores empty types as NULL.
            coredata::FetchRequest request(classObject().entityName());
            request.setPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("%K = %@ AND %K = NULL"),
                                                                            {amazonProductGroupKey, group, typeKey}));
            foundation::Error error;
            const auto waiting = context->executeFetchRequest(request, &error);
            for (const auto &object : waiting) {
                // This item is still untyped at this point and so can be among the results. It
                // gets its type from the superclass call at the end.
                if (object.get() == this)
                    continue;
                // The call returns to this branch for the waiting item, where the raised depth
                // prevents another fetch, so just that item is changed. Passing true registers its
                // undo along with this one.
                if (const auto medium = std::dynamic_pointer_cast<TWLibraryDocumentManagedObject>(object))
                    medium->setValue(value, typeKey, true);
            }
            // Must be reached after each increment: with the count left above 0, later type
            // choices would no longer spread.
            --typePropagationDepth;
        }
    }
    return TWLibraryDocumentManagedObject::setValue(value, key, true);
}

// Applies the reading rules for key-value access, so bindings and named getters agree: the country
// code gets its "us" fallback, and an empty type reads as no value.
QVariant TWManagedAbstractMedium::valueForKey(const QString &key) const
{
    if (key == countryCodeKey)
        return countryCode();
    const QVariant value = TWLibraryDocumentManagedObject::valueForKey(key);
    // An item may be without a type: the empty default reads as none.
    if (key == typeKey && value.toString().isEmpty())
        return {};
    return value;
}

// The common entry for writes by key. Keys with rules go to their setters, so a value written by
// name is normalized just like one set through the method. Those for the identifiers, country and
// rating write through the superclass and must go on doing so, or the two would call each other
// forever. A new attribute with its own rule needs a branch here.
void TWManagedAbstractMedium::setValueForKey(const QVariant &value, const QString &key)
{
    if (key == asinKey)
        setAsin(value.toString());
    else if (key == eanKey)
        setEan(value.toString());
    else if (key == countryCodeKey)
        setCountryCode(value.toString());
    else if (key == ratingKey)
        setRating(value.toDouble());
    else if (key == typeKey)
        // Kept as NULL rather than "", so the items still waiting for a type can be found.
        TWLibraryDocumentManagedObject::setValueForKey(BK::isNonEmpty(value) ? value : QVariant(), key);
    else if (key == u"coverImageDataHolder")
        setCoverImageDataHolder(foundation::sharedObjectInValueAs<TWManagedCoverImageDataHolder>(value));
    else if (key == TWCoverImageAttributes::tinyImageDataKey)
        setCoverImageTinyImageData(value.toByteArray());
    else
        TWLibraryDocumentManagedObject::setValueForKey(value, key);
}

// Lets code that handles mixed media ask an item for attributes that belong to owned copies. Such
// a key gets the physical medium class's default value instead of the superclass's treatment of an
// unknown key.
QVariant TWManagedAbstractMedium::valueForUndefinedKey(const QString &key) const
{
    // Collects the property names that the physical entity has and the abstract one lacks. This is
    // done once, at the first undefined key, so the model must be complete by then: if either
    // entity is absent, the set stays empty for the life of the process.
    static const QSet<QString> ownedCopyOnlyKeys = [] {
        QSet<QString> keys;
        const coredata::EntityDescription *physical = TWPhysicalMediumInfo::entity();
        const coredata::EntityDescription *abstract =
            TWLibraryManagedObjectContext::managedObjectModel()->entity(QStringLiteral("AbstractMedium"));
        if (physical && abstract) {
            const auto physicalNames = physical->propertiesByName().keys();
            for (const QString &name : physicalNames)
                if (!abstract->propertiesByName().contains(name))
                    keys.insert(name);
        }
        return keys;
    }();
    if (ownedCopyOnlyKeys.contains(key)) {
        // Without a physical medium class there is no default to give, and the key reads as an
        // invalid value.
        if (const TWManagedObjectClass *physicalClass = TWPhysicalMediumInfo::objectClass())
            return physicalClass->defaultValueForKeyPath(key);
        return {};
    }
    return TWLibraryDocumentManagedObject::valueForUndefinedKey(key);
}

// ---- Derived display values --------------------------------------------------------------------------------------

bool TWManagedAbstractMedium::hasUniqueIdentifier() const
{
    // One identifier is enough. The three tested here are the same ones listed for this key in the
    // dependency table.
    return !asin().isEmpty() || !ean().isEmpty() || !isbn().isEmpty();
}

// Finds the media of one class that share this item's store key, either in the user's own library
// or without naming a library. The list is empty when the document has no index, when the class
// name is unknown, or when the user's library is asked for and doesn't exist. Nothing here removes
// this item from the result.
QList<std::shared_ptr<TWManagedAbstractMedium>>
TWManagedAbstractMedium::mediaWithSameStoreKey(const QString &className, bool inUsersLibrary) const
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> media;
    LibraryDocumentInterface *document = libraryDocument();
    LibraryDocumentUniqueMediaInterface *index = LibraryDocumentUniqueMediaInterface::forDocument(document);
    const TWManagedObjectClass *kind = TWEntityClassTable::classObjectForClassName(className);
    if (!index || !kind)
        return media;
    // In a const method shared_from_this gives a pointer to a const object, so the const has to be
    // cast away before the object can be wrapped as a value for the index.
    const auto self = std::const_pointer_cast<coredata::ManagedObject>(shared_from_this());
    const QString key = index->amazonMediaKeyOfKeyValueContainer(foundation::objectValue(self));
    std::shared_ptr<TWManagedLibrary> library = inUsersLibrary ? document->library() : nullptr;
    // A null library is what the index gets when no library is named. Without this test, a missing
    // user library would be mistaken for that wider search.
    if (inUsersLibrary && !library)
        return media;
    for (const auto &object : index->mediaMatchingAmazonMediaKey(key, library.get(), kind))
        if (auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(object))
            media.append(medium);
    return media;
}

bool TWManagedAbstractMedium::isInMainLibrary() const
{
    return !mediaWithSameStoreKey(QStringLiteral("TWManagedPhysicalMedium"), true).isEmpty();
}

bool TWManagedAbstractMedium::isInWishlist() const
{
    return !mediaWithSameStoreKey(QStringLiteral("TWManagedWishlistMedium"), true).isEmpty();
}

// Takes the physical media with the same store key and keeps those whose root shelf isn't the
// user's own library.
QList<std::shared_ptr<TWManagedAbstractMedium>> TWManagedAbstractMedium::sameItemInFriends() const
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> friends;
    LibraryDocumentInterface *document = libraryDocument();
    const std::shared_ptr<TWManagedLibrary> library = document ? document->library() : nullptr;
    // Converted to the base class so that both sides of the comparison below are pointers of the
    // same type. Without a library this is null, and media that have no root shelf are then left
    // out.
    const coredata::ManagedObject *ownLibrary = library.get();
    for (const auto &medium : mediaWithSameStoreKey(QStringLiteral("TWManagedPhysicalMedium"), false)) {
        const auto rootShelf = foundation::sharedObjectInValueAs<coredata::ManagedObject>(
            medium->valueForKey(QStringLiteral("rootShelf")));
        if (rootShelf.get() != ownLibrary)
            friends.append(medium);
    }
    return friends;
}

// Wraps each medium as an object value in a list, the form in which key-value coding hands out
// sameItemInFriends. With no matches it is an empty list, not an invalid value.
QVariant TWManagedAbstractMedium::sameItemInFriendsValue() const
{
    QVariantList values;
    for (const auto &medium : sameItemInFriends())
        values.append(foundation::objectValue(medium));
    return values;
}

bool TWManagedAbstractMedium::isInFriends() const
{
    return !sameItemInFriends().isEmpty();
}

// Gives the box size in the order width, length, height, in centimetres or inches by the default
// locale. Stored values are in inches, so a width of 5.5 shows as 14.0cm (5.5 x 2.54 = 13.97,
// rounded to one decimal).
QString TWManagedAbstractMedium::widthLengthHeightString() const
{
    const double width = boxWidthInInches();
    const double length = boxLengthInInches();
    const double height = boxHeightInInches();
    constexpr double smallest = 0.01;
    // The text is left out only when all three measures are practically 0. If one is known, the
    // unknown ones show as 0.0.
    if (width < smallest && length < smallest && height < smallest)
        return {};
    if (usesMetricSystem(QLocale()))
        return foundation::stringWithFormat(localized("%.1fcm x %.1fcm x %.1fcm"), width * centimetresPerInch,
                                            length * centimetresPerInch, height * centimetresPerInch);
    return foundation::stringWithFormat(localized("%.1f\" x %.1f\" x %.1f\""), width, length, height);
}

// Reads the first three numbers as width, length and height, the order in which
// widthLengthHeightString writes them, and stores them in inches. In a metric locale with a
// decimal point, "14.0cm x 20.3cm x 2.5cm" gives about 5.51, 7.99 and 0.98. Because the shown text
// is rounded, saving it back unchanged can shift the stored values slightly.
void TWManagedAbstractMedium::setWidthLengthHeightString(const QString &text)
{
    const QLocale locale;
    // A decimal point would match any character in a regular expression if it weren't escaped.
    const QString separator = QRegularExpression::escape(locale.decimalPoint());
    // Every character but digits and the decimal separator is skipped, units and "x" included.
    const QRegularExpression number(QStringLiteral("[0-9]+(?:%1[0-9]*)?|%1[0-9]+").arg(separator));
    const double factor = usesMetricSystem(locale) ? centimetresPerInch : 1.0;
    double values[3] = {0, 0, 0};
    auto matches = number.globalMatch(text);
    // Measures without a number in the text keep their 0, so "14 x 20" sets the height to 0 and an
    // empty text clears all three. Numbers after the third are ignored.
    for (double &value : values) {
        if (!matches.hasNext())
            break;
        bool ok = false;
        const double read = locale.toDouble(matches.next().captured(), &ok);
        value = ok ? read / factor : 0;
    }
    setBoxWidthInInches(values[0]);
    setBoxLengthInInches(values[1]);
    setBoxHeightInInches(values[2]);
}

// Picks the first name available: the title, then the creators, then the ASIN, EAN or ISBN in that
// order. A change to what is read here has to be matched in the dependency table.
QString TWManagedAbstractMedium::bestKnownTitle() const
{
    const QString title = this->title();
    if (!title.isEmpty())
        return title;
    const QString creators = creatorsCompositeString();
    if (!creators.isEmpty())
        return foundation::stringWithFormat(localized("created by %@"), creators);
    // The formats double as keys for the string table, which is why they are passed through
    // localized just before use.
    const std::pair<const char *, QString> identifiers[] = {
        {"ASIN %@", asin()}, {"EAN %@", ean()}, {"ISBN %@", isbn()}};
    for (const auto &[format, identifier] : identifiers)
        if (!identifier.isEmpty())
            return foundation::stringWithFormat(localized(format), identifier);
    // An item with nothing to name it gives an empty string that isn't null.
    return QStringLiteral("");
}

QString TWManagedAbstractMedium::bestKnownTitleWithMediaType() const
{
    // An item without a type is named as an item of no type ("Item"), as menus name it.
    const QString typeName = TWPhysicalMediumInfo::localizedNameForMediaType(type());
    // Without any title the name of the type stands alone, and without a type name the title does.
    // When both are absent the result is empty but not null.
    const QString title = bestKnownTitle();
    if (!title.isEmpty())
        return typeName.isEmpty() ? title : foundation::stringWithFormat(localized("%@ ‘%@’"), typeName, title);
    return typeName.isNull() ? QStringLiteral("") : typeName;
}

// The price is stored as text and is put into the title as it stands.
QString TWManagedAbstractMedium::buyButtonTitle() const
{
    const QString price = this->price();
    if (!price.isEmpty())
        return foundation::stringWithFormat(localized("%@ BUY"), price);
    return localized("BUY");
}

// Creators are stored one to a line, so "A" and "B" on two lines read as "A & B" where the
// separator isn't translated. The setter uses the same localized separator to split the text
// again, so the two must change together.
QString TWManagedAbstractMedium::creatorsCompositeStringWithAmpersands() const
{
    return creatorsCompositeString().replace(u'\n', localized(" & "));
}

void TWManagedAbstractMedium::setCreatorsCompositeStringWithAmpersands(const QString &creators)
{
    setCreatorsCompositeString(QString(creators).replace(localized(" & "), QStringLiteral("\n")));
}

// ---- Store actions -----------------------------------------------------------------------------------------------

void TWManagedAbstractMedium::setURLOpenerForTesting(URLOpener opener)
{
    // Replaces the opener for the whole process, not for one item. Setting an empty function
    // brings back the desktop's handler.
    urlOpener() = std::move(opener);
}

void TWManagedAbstractMedium::openStoreURL(const QUrl &url) const
{
    // An invalid URL is dropped silently, so the callers below can pass on what they built without
    // testing it.
    if (!url.isValid())
        return;
    if (urlOpener())
        urlOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

// Opens the item's own page when it has an ASIN and otherwise searches for its title. With
// neither, nothing opens, because the title search ignores an empty string. The sender argument is
// there for use as an action and isn't read.
void TWManagedAbstractMedium::viewOnAmazon(const QVariant &)
{
    const QString asin = this->asin();
    if (!asin.isEmpty())
        openStoreURL(TWAmazonFetchOperation::urlToViewMediumOnAmazonWithASIN(asin, countryCode()));
    else
        viewOnAmazonUsingTitleString(title());
}

// Buying starts from the same page as viewing, including the fallback to a title search.
void TWManagedAbstractMedium::buyOnAmazon(const QVariant &sender)
{
    viewOnAmazon(sender);
}

// Searches within the item's media type and in the store of its country. The title is a parameter,
// so a search for other text than the item's own title is possible.
void TWManagedAbstractMedium::viewOnAmazonUsingTitleString(const QString &title)
{
    if (title.isEmpty())
        return;
    openStoreURL(TWAmazonFetchOperation::urlToViewMediaInMediaTypeOnAmazonWithTitle(type(), title, countryCode()));
}

// The counterpart of the title search for a single creator. creatorsCompositeString may hold
// several names on separate lines, so the caller has to pass one of them.
void TWManagedAbstractMedium::viewOnAmazonWorksOfSingleCreatorString(const QString &creator)
{
    if (creator.isEmpty())
        return;
    openStoreURL(TWAmazonFetchOperation::urlToViewMediaInMediaTypeOnAmazonWithCreator(type(), creator, countryCode()));
}

// ---- Lifecycle ---------------------------------------------------------------------------------------------------

void TWManagedAbstractMedium::awakeFromInsert()
{
    // Here and in awakeFromFetch the superclass goes first, and the shared setup follows. An
    // object comes to life by one route or the other, so setup that both need belongs in
    // commonAwake.
    TWLibraryDocumentManagedObject::awakeFromInsert();
    commonAwake();
}

void TWManagedAbstractMedium::awakeFromFetch()
{
    TWLibraryDocumentManagedObject::awakeFromFetch();
    commonAwake();
}

void TWManagedAbstractMedium::commonAwake()
{
    // Testing for an empty list keeps an object that awakes again from registering a second
    // observer and announcing each change twice. willTurnIntoFault empties the list, so the next
    // fetch registers anew.
    if (mediumClass().matchingUniqueMediaShouldBeObservable() && m_uniqueMediaObservers.empty()) {
        // Any sender: there is one library document per process, and its pointer may differ from the
        // notification's object by the document's base-class offset.
        const auto observer = BKNotificationObserver::observerForName(
            LibraryDocumentUniqueMediaDidChangeNotification, nullptr, *this,
            [](const foundation::Notification *, foundation::LifetimeOwner *owner, BKNotificationObserver &) {
                // The callback works on the owner it is given and doesn't capture the item itself.
                auto *medium = dynamic_cast<TWManagedAbstractMedium *>(owner);
                if (!medium)
                    return;
                const QStringList keys = {QStringLiteral("isInMainLibrary"), QStringLiteral("isInWishlist"),
                                          QStringLiteral("sameItemInFriends")};
                // The values are computed from the index whenever they are read, so there is
                // nothing to update here, just observers to tell. The announcements are opened for
                // the whole group before any is closed. isInFriends isn't listed because it
                // follows sameItemInFriends through the dependency table.
                for (const QString &key : keys)
                    medium->willChangeValueForKey(key);
                for (const QString &key : keys)
                    medium->didChangeValueForKey(key);
            });
        m_uniqueMediaObservers.push_back(observer);
    }
    awakeCoverState();
}

void TWManagedAbstractMedium::willTurnIntoFault()
{
    // The language code, the sort keys and the cover caches are derived from attributes that may
    // differ after the next fetch, so they can't outlive the loaded state.
    m_dominantLanguageCode = QString();
    m_sortKeys = {};
    dropCoverCaches();
    TWLibraryDocumentManagedObject::willTurnIntoFault();
    // Observers are invalidated before they are let go, so a reference held elsewhere can't bring
    // a notification to a fault. Clearing the list also allows commonAwake to register again.
    for (const auto &observer : m_uniqueMediaObservers)
        observer->invalidate();
    m_uniqueMediaObservers.clear();
}

void TWManagedAbstractMedium::prepareForDeletion()
{
    // What was copied of the item stays readable on the clipboard after it is gone.
    TWMediumAttributesPasteboardProxy::keepPasteboardDataAliveForMedium(*this);
    // The index is told before the superclass does its part, and an item whose document has no
    // index skips this step.
    if (LibraryDocumentUniqueMediaInterface *index =
            LibraryDocumentUniqueMediaInterface::forDocument(libraryDocument()))
        index->prepareForDeletionOfAbstractMedium(std::dynamic_pointer_cast<TWManagedObject>(shared_from_this()));
    TWLibraryDocumentManagedObject::prepareForDeletion();
}

void TWManagedAbstractMedium::didSave()
{
    // The cover state finishes its own work after a save first, then the superclass is told.
    didSaveCoverState();
    TWLibraryDocumentManagedObject::didSave();
}
