/*
 * Implements a library item whose attributes live in key-value storage, with typed accessors and
 * overridden key access that add derived values. A creation fetch key name marks an item that owes
 * a catalogue lookup: saving a new item schedules it, and deleting the item cancels it. Downloaded
 * values are copied into the attributes and also kept as a property list, so that a later download
 * can tell the user's edits from earlier catalogue values. Descriptions, links and identifier
 * matches are worked out from the stored values on request.
 */
#include "TWManagedConceptualMedium.h"

#include "BKNonEmpty.h"
#include "BKSafePlistReader.h"
#include "BKStringExtensions.h"
#include "BKUPCAndEANAndISBN.h"
#include "Exception.h"
#include "KeyValueComparison.h"
#include "LibraryDocumentAmazonHelperInterface.h"
#include "LibraryDocumentInterface.h"
#include "ManagedObjectContext.h"
#include "OperationQueue.h"
#include "PropertyListSerialization.h"
#include "SortDescriptor.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWAmazonFetchOperation.h"
#include "TWCatalogueMediaTypes.h"
#include "TWCreateMediumOperation.h"
#include "TWDataModelLog.h"
#include "TWManagedAbstractSynopsis.h"
#include "TWManagedLibrary.h"
#include "TWRichTextFormat.h"

#include <QtCore/QFileInfo>
#include <QtGui/QDesktopServices>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <array>

namespace {

const QString creationDateKey = QStringLiteral("creationDate");
const QString creationFetchKeyNameKey = QStringLiteral("creationFetchKeyName");
const QString creationFetchingErrorKey = QStringLiteral("creationFetchingError");
const QString networkDictionaryDataKey = QStringLiteral("networkDictionaryData");
const QString networkDictionaryKey = QStringLiteral("networkDictionary");
const QString associatedURLKey = QStringLiteral("associatedURL");
const QString rootShelfKey = QStringLiteral("rootShelf");
const QString userSynopsisKey = QStringLiteral("userSynopsis");
const QString amazonSynopsesKey = QStringLiteral("amazonSynopses");
const QString userSynopsisAttributedStringKey = QStringLiteral("userSynopsisAttributedString");
const QString amazonProductGroupKey = QStringLiteral("amazonProductGroup");
const QString typeKey = QStringLiteral("type");
const QString boxWidthKey = QStringLiteral("boxWidthInInches");
const QString boxHeightKey = QStringLiteral("boxHeightInInches");
const QString boxLengthKey = QStringLiteral("boxLengthInInches");

const QString URLErrorDomain = QStringLiteral("NSURLErrorDomain");
constexpr qint64 TWCatalogueRefusedErrorCode = 403;

// These names are part of the stored form of an error. Both conversion functions must use the same
// ones, and an error stored under another domain name would read back as no error.
const QString errorDomainKey = QStringLiteral("domain");
const QString errorCodeKey = QStringLiteral("code");
const QString errorUserInfoKey = QStringLiteral("userInfo");

// One handler serves all items. It is returned by reference so that the setter can replace it in
// place, and while it is empty links go to the desktop.
TWManagedConceptualMedium::AssociatedURLHandler &associatedURLHandler()
{
    static TWManagedConceptualMedium::AssociatedURLHandler handler;
    return handler;
}

// Revealing needs a local file URL, since the folder is taken from its path;
// revealInFinderBestAssociatedURL checks that before calling.
bool openOrRevealOnDesktop(const QUrl &url, bool reveal)
{
    // Without a file manager interface to select the file, its folder is the closest we can show.
    if (reveal)
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()));
    return QDesktopServices::openUrl(url);
}

// Covers an unset variant, a typed one without a value, and a stored nullptr. A variant holding an
// empty text is none of these and counts as a value.
bool isNullValue(const QVariant &value)
{
    return !value.isValid() || value.isNull() || value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// ---- Stored errors ---------------------------------------------------------------------------------------------

QVariantMap TWPropertyListFromError(const foundation::Error &error)
{
    // No error becomes an empty map, which has no domain and therefore reads back as no error.
    if (error.isNull())
        return {};
    QVariantMap userInfo;
    for (auto it = error.userInfo().cbegin(); it != error.userInfo().cend(); ++it) {
        // Only the texts survive storing; recovery blocks and attempters belong to the moment.
        if (it.value().typeId() == QMetaType::QString)
            userInfo.insert(it.key(), it.value());
    }
    // The domain and code are written in every case, the user info only when a text is left in it.
    // An error with code 403 and one text gives three entries; without the text it gives two.
    QVariantMap propertyList{{errorDomainKey, error.domain()}, {errorCodeKey, error.code()}};
    if (!userInfo.isEmpty())
        propertyList.insert(errorUserInfoKey, userInfo);
    return propertyList;
}

foundation::Error TWErrorFromPropertyList(const QVariant &propertyList)
{
    // A caller may pass an error object instead of its stored form, because valueForKey hands out
    // such objects. It is returned unchanged, with its full user info.
    if (propertyList.metaType() == QMetaType::fromType<foundation::Error>())
        return propertyList.value<foundation::Error>();
    const auto reader = BKSafePlistReader::initWithDictionary(propertyList);
    if (!reader)
        return {};
    // The domain is the one entry that must be present: without it the result is a null error,
    // whereas a missing code below merely becomes 0.
    const auto domain = reader->stringForKey(errorDomainKey);
    if (!domain || domain->isEmpty())
        return {};
    QVariantMap userInfo;
    if (const auto storedUserInfo = reader->dictionaryForKey(errorUserInfoKey)) {
        for (auto it = storedUserInfo->cbegin(); it != storedUserInfo->cend(); ++it)
            if (it.value().typeId() == QMetaType::QString)
                userInfo.insert(it.key(), it.value());
    }
    return foundation::Error(*domain, reader->objectForKeyOfClass<qint64>(errorCodeKey).value_or(0), userInfo);
}

// ---- Class side ------------------------------------------------------------------------------------------------

QStringList TWManagedConceptualMediumClass::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // Maps derived keys to the keys whose changes affect them, so that observers of a derived
    // value hear of it. An entry may name another derived key: isEditableByUser names
    // isInUsersPersonalLibrary, which in turn names the root shelf.
    static const QHash<QString, QStringList> affecting = {
        {networkDictionaryKey, {networkDictionaryDataKey}},
        {QStringLiteral("creationFetchKeyValue"),
         {QStringLiteral("asin"), QStringLiteral("isbn"), QStringLiteral("ean"), QStringLiteral("title"),
          QStringLiteral("creatorsCompositeString")}},
        {QStringLiteral("creationOfferRetryToUser"), {creationFetchKeyNameKey, creationFetchingErrorKey}},
        {QStringLiteral("creationFetchingErrorLocalizedDescription"), {creationFetchingErrorKey}},
        {QStringLiteral("isInUsersPersonalLibrary"), {rootShelfKey}},
        {QStringLiteral("isEditableByUser"), {QStringLiteral("isInUsersPersonalLibrary")}},
        {QStringLiteral("synopsisForPrimaryDescription"), {QStringLiteral("userSynopsis.string"), amazonSynopsesKey}},
        {QStringLiteral("primaryDescriptionAttributedString"),
         {QStringLiteral("synopsisForPrimaryDescription.attributedString")}},
        {QStringLiteral("primaryDescriptionString"), {QStringLiteral("synopsisForPrimaryDescription")}},
        {userSynopsisAttributedStringKey, {QStringLiteral("userSynopsis.attributedString")}},
        {QStringLiteral("bestAssociatedURL"),
         {associatedURLKey, typeKey, QStringLiteral("asin"), QStringLiteral("isbn")}},
    };
    const auto found = affecting.constFind(key);
    if (found != affecting.cend())
        return *found;
    // Keys without an entry here keep the dependencies the parent class declares.
    return TWManagedAbstractMediumClass::keyPathsForValuesAffectingValueForKey(key);
}

QList<foundation::SortDescriptor> TWManagedConceptualMediumClass::standardSortDescriptors() const
{
    // Built on the first call with that call's class object and then shared by all later calls.
    // The sequence matters: each key only decides between items that the keys before it leave
    // equal, and the UUID comes last to separate items alike in everything else.
    static const QList<foundation::SortDescriptor> descriptors = [this] {
        QList<foundation::SortDescriptor> list;
        for (const char *key :
             {"creatorsCompositeString", "seriesSingularString", "publishDate", "creationDate", "uuidString"})
            list.append(sortDescriptorWithKey(QString::fromLatin1(key), true));
        return list;
    }();
    return descriptors;
}

std::shared_ptr<TWManagedObject> TWManagedConceptualMediumClass::insertManagedObjectWithAttributeDictionary(
    const QVariantMap &attributeDictionary, LibraryDocumentInterface *libraryDocument, bool withUndo) const
{
    // Works on a copy because the caller's dictionary is const. A rating in it is dropped before
    // the parent class inserts the object, so the new item does not take it over.
    QVariantMap values = attributeDictionary;
    values.remove(QStringLiteral("rating"));
    return TWManagedAbstractMediumClass::insertManagedObjectWithAttributeDictionary(values, libraryDocument, withUndo);
}

// ---- Instance --------------------------------------------------------------------------------------------------

const QStringList &TWManagedConceptualMedium::coverImageURLKeys()
{
    // The addresses that count as the cover. updateAttributesFromItemDictionary uses the list
    // twice: to let these keys follow the catalogue, and to see whether the cover held now is out
    // of date.
    static const QStringList keys = {QStringLiteral("coverImageLargeURLString"),
                                     QStringLiteral("coverImageMediumURLString"),
                                     QStringLiteral("coverImageSmallURLString")};
    return keys;
}

TWManagedConceptualMedium::TWManagedConceptualMedium() = default;

TWManagedConceptualMedium::~TWManagedConceptualMedium()
{
    // The operation is held by a shared pointer, so letting go of ours would not stop it if
    // someone else still holds it.
    if (m_creationOperation)
        m_creationOperation->cancel();
}

const TWManagedConceptualMediumClass &TWManagedConceptualMedium::classObject()
{
    static const TWManagedConceptualMediumClass mediumClass(QStringLiteral("TWManagedConceptualMedium"),
                                                            &TWManagedAbstractMedium::classObject(),
                                                            QStringLiteral("ConceptualMedium"));
    return mediumClass;
}

QDateTime TWManagedConceptualMedium::creationDate() const
{
    return typedValue<QDateTime>(creationDateKey);
}

void TWManagedConceptualMedium::setCreationDate(const QDateTime &date)
{
    // An invalid date is stored as no value at all, which awakeFromInsert then reads as a date
    // still to be set.
    setValueForKey(date.isValid() ? QVariant(date) : QVariant(), creationDateKey);
}

QString TWManagedConceptualMedium::creationFetchKeyName() const
{
    return valueForKey(creationFetchKeyNameKey).toString();
}

void TWManagedConceptualMedium::setCreationFetchKeyName(const QString &keyName)
{
    // Null and empty differ here. Null removes the name and means that no lookup is owed, while an
    // empty name is stored and still counts as owed, because the callers test with isNull.
    setValueForKey(keyName.isNull() ? QVariant() : QVariant(keyName), creationFetchKeyNameKey);
}

foundation::Error TWManagedConceptualMedium::creationFetchingError() const
{
    // Must call the parent's valueForKey: the override in this class answers this key by calling
    // this very method, and the two would recurse without end.
    return TWErrorFromPropertyList(TWManagedAbstractMedium::valueForKey(creationFetchingErrorKey));
}

void TWManagedConceptualMedium::setCreationFetchingError(const foundation::Error &error)
{
    // Stores the property list form, not the error object. The parent's setter is named explicitly
    // because the override sends this key back here.
    TWManagedAbstractMedium::setValueForKey(error.isNull() ? QVariant() : QVariant(TWPropertyListFromError(error)),
                                            creationFetchingErrorKey);
}

QByteArray TWManagedConceptualMedium::networkDictionaryData() const
{
    return typedValue<QByteArray>(networkDictionaryDataKey);
}

void TWManagedConceptualMedium::setNetworkDictionaryData(const QByteArray &data)
{
    setValueForKey(data.isNull() ? QVariant() : QVariant(data), networkDictionaryDataKey);
}

QDateTime TWManagedConceptualMedium::amazonLastLookupDate() const
{
    return typedValue<QDateTime>(QStringLiteral("amazonLastLookupDate"));
}

void TWManagedConceptualMedium::setAmazonLastLookupDate(const QDateTime &date)
{
    setValueForKey(date, QStringLiteral("amazonLastLookupDate"));
}

QDateTime TWManagedConceptualMedium::amazonLastPricesLookupDate() const
{
    return typedValue<QDateTime>(QStringLiteral("amazonLastPricesLookupDate"));
}

void TWManagedConceptualMedium::setAmazonLastPricesLookupDate(const QDateTime &date)
{
    setValueForKey(date, QStringLiteral("amazonLastPricesLookupDate"));
}

QDateTime TWManagedConceptualMedium::amazonLastSynopsesLookupDate() const
{
    return typedValue<QDateTime>(QStringLiteral("amazonLastSynopsesLookupDate"));
}

void TWManagedConceptualMedium::setAmazonLastSynopsesLookupDate(const QDateTime &date)
{
    setValueForKey(date, QStringLiteral("amazonLastSynopsesLookupDate"));
}

QString TWManagedConceptualMedium::associatedURL() const
{
    return typedValue<QString>(associatedURLKey);
}

void TWManagedConceptualMedium::setAssociatedURL(const QString &url)
{
    setPrimitiveAssociatedURL(url);
}

void TWManagedConceptualMedium::setPrimitiveAssociatedURL(const QString &url)
{
    // The override of setValueForKey leads this key to setAssociatedURL and so back here, hence
    // the explicit call to the parent class. A null text removes the link.
    TWManagedAbstractMedium::setValueForKey(url.isNull() ? QVariant() : QVariant(url), associatedURLKey);
}

bool TWManagedConceptualMedium::hasExperienced() const
{
    return typedValue<bool>(QStringLiteral("hasExperienced"));
}

void TWManagedConceptualMedium::setHasExperienced(bool experienced)
{
    setValueForKey(experienced, QStringLiteral("hasExperienced"));
}

bool TWManagedConceptualMedium::privateCollection() const
{
    return typedValue<bool>(QStringLiteral("privateCollection"));
}

void TWManagedConceptualMedium::setPrivateCollection(bool isPrivate)
{
    setValueForKey(isPrivate, QStringLiteral("privateCollection"));
}

QString TWManagedConceptualMedium::foreignUUIDString() const
{
    return typedValue<QString>(QStringLiteral("foreignUUIDString"));
}

QString TWManagedConceptualMedium::notes() const
{
    return typedValue<QString>(QStringLiteral("notes"));
}

void TWManagedConceptualMedium::setNotes(const QString &notes)
{
    setValueForKey(notes, QStringLiteral("notes"));
}

std::shared_ptr<TWManagedObject> TWManagedConceptualMedium::rootShelf() const
{
    // The cast gives null both for an unset relationship and for an object of another class.
    return std::dynamic_pointer_cast<TWManagedObject>(objectForRelationship(rootShelfKey));
}

void TWManagedConceptualMedium::setRootShelf(const std::shared_ptr<TWManagedObject> &rootShelf)
{
    setValueForKey(foundation::objectValue(rootShelf), rootShelfKey);
}

std::shared_ptr<TWManagedObject> TWManagedConceptualMedium::creationReason() const
{
    return std::dynamic_pointer_cast<TWManagedObject>(objectForRelationship(QStringLiteral("creationReason")));
}

std::shared_ptr<TWManagedUserSynopsis> TWManagedConceptualMedium::userSynopsis() const
{
    return std::dynamic_pointer_cast<TWManagedUserSynopsis>(objectForRelationship(userSynopsisKey));
}

void TWManagedConceptualMedium::setUserSynopsis(const std::shared_ptr<TWManagedUserSynopsis> &synopsis)
{
    setValueForKey(foundation::objectValue(synopsis), userSynopsisKey);
}

QList<std::shared_ptr<TWManagedSynopsis>> TWManagedConceptualMedium::amazonSynopses() const
{
    // Keeps the sequence in which the relationship delivers its objects, not that of their order
    // value; synopsisForPrimaryDescription does its own choosing by order.
    QList<std::shared_ptr<TWManagedSynopsis>> synopses;
    for (const auto &object : objectsForRelationship(amazonSynopsesKey))
        if (auto synopsis = std::dynamic_pointer_cast<TWManagedSynopsis>(object))
            synopses.append(synopsis);
    return synopses;
}

void TWManagedConceptualMedium::setCreationOperation(std::shared_ptr<TWCreateMediumOperation> operation)
{
    // Only stores the pointer. It neither starts the new operation nor cancels one held before,
    // which is the task of cancelCreationOperation.
    m_creationOperation = std::move(operation);
}

// ---- Creation lookup -------------------------------------------------------------------------------------------

void TWManagedConceptualMedium::scheduleCreationOperation()
{
    if (creationFetchKeyName().isNull())
        return;
    // Keeps a second lookup from being queued when the item is saved again while one is held. A
    // cancelled operation does not count, so a retry can follow it.
    if (m_creationOperation && !m_creationOperation->isCancelled())
        return;
    auto *helper = LibraryDocumentAmazonHelperInterface::amazonHelperForDocument(libraryDocument());
    if (!helper)
        return; // no document to run lookups for; the lookup stays owed
    // Requires that the item is already owned by a shared pointer, so this cannot be called from
    // the constructor or destructor.
    const auto self = std::static_pointer_cast<TWManagedConceptualMedium>(shared_from_this());
    // The member is not set here but through setCreationOperation, and the guard above takes
    // effect only once that has been called. If no operation can be made, nothing is queued and
    // the key name stays.
    if (const auto operation = TWCreateMediumOperation::initWithConceptualMedium(self))
        helper->lookupOperationQueue().addOperation(operation);
}

QString TWManagedConceptualMedium::creationFetchKeyValue() const
{
    return fetchKeyValueForKeyName(creationFetchKeyName());
}

// Turns a key name into the value to search for. The result is a null text whenever the item lacks
// the needed values or the name is unknown, and valueForKey relies on that to report no value.
QString TWManagedConceptualMedium::fetchKeyValueForKeyName(const QString &keyName) const
{
    if (keyName == TWAmazonFetchOperation::TWFetchKeyNameByASIN) {
        const QString storeNumber = asin();
        if (!storeNumber.isEmpty())
            return storeNumber;
        // Without a store number of its own, a book's ISBN can stand in, but only in countries
        // where the store numbers books by ISBN.
        if (TWAmazonFetchOperation::asinIsBookISBNForCountryCode(countryCode())) {
            const QString isbn10 = BK::isbnStringForUnknownNumericIdentifierString(isbn());
            return isbn10.isEmpty() ? QString() : isbn10;
        }
        return {};
    }
    if (keyName == TWAmazonFetchOperation::TWFetchKeyNameByEAN) {
        // The EAN is preferred and the ISBN is the fallback; it is handed over as stored, without
        // conversion.
        if (!ean().isEmpty())
            return ean();
        if (!isbn().isEmpty())
            return isbn();
        return {};
    }
    if (keyName == TWAmazonFetchOperation::TWFetchKeyNameByKeywords) {
        const QString itemTitle = title();
        const QString creators = creatorsCompositeString();
        // Each part is quoted separately so that it stays together as a phrase: title T and
        // creators C give "T" "C".
        if (!itemTitle.isEmpty() && !creators.isEmpty())
            return quoted(itemTitle) + QLatin1Char(' ') + quoted(creators);
        if (!itemTitle.isEmpty())
            return quoted(itemTitle);
        // With no title, the creators, one to a line, are joined by commas inside one pair of
        // quotes: the lines A and B give "A,B".
        if (!creators.isEmpty())
            return quoted(BK::componentsSeparatedByLinefeed(creators).join(QLatin1Char(',')));
        return {};
    }
    return {};
}

bool TWManagedConceptualMedium::creationOfferRetryToUser() const
{
    const foundation::Error error = creationFetchingError();
    // A retry makes sense only while a lookup is still owed and an earlier attempt has left an
    // error.
    if (creationFetchKeyName().isNull() || error.isNull())
        return false;
    // Also covers lookups cut short by the end of a session, since awakeFromFetch records this
    // same error for them.
    if (error.domain() == foundation::CocoaErrorDomain && error.code() == foundation::UserCancelledError)
        return true;
    // Any error of the URL loading domain qualifies, whatever its code.
    if (error.domain() == URLErrorDomain)
        return true;
    // In the application's own domain just this one code allows a retry; code 404 there, for
    // example, gives false.
    return error.domain() == TW::TWErrorDomain && error.code() == TWCatalogueRefusedErrorCode;
}

QString TWManagedConceptualMedium::creationFetchingErrorLocalizedDescription() const
{
    const foundation::Error error = creationFetchingError();
    // The null text for no error becomes an empty variant in valueForKey, so a view bound to it
    // shows nothing.
    if (error.isNull())
        return {};
    return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Error: %@")),
                                        error.localizedDescription());
}

// ---- Downloaded values -----------------------------------------------------------------------------------------

void TWManagedConceptualMedium::updateAttributesFromItemDictionary(const QVariantMap &itemDictionary,
                                                                   bool dictionaryIsComplete)
{
    // Entries that are not attributes of this class are left out, so the loop below can ask for
    // each key by name.
    const QVariantMap known = objectClass().dictionaryWithKnownAttributesFromDictionary(itemDictionary);
    // A custom mark without a picture has nothing to protect. It must be cleared before
    // coverIsCustom is read below, or the new cover addresses would be held back.
    if (!coverImageDataHolder())
        setCoverImageIsCustom(false);
    // The values of the previous download, against which user edits are recognised. They have to
    // be read before _storeDownloadedItemDictionary replaces them further down.
    const QVariantMap downloaded = networkDictionary();
    const bool coverIsCustom = coverImageIsCustom();

    QVariantMap changes;
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        const QString &key = it.key();
        const QVariant &value = it.value();
        // A null in a download says nothing about the item and leaves the attribute alone;
        // revertAttributesFromItemDictionary clears it instead.
        if (isNullValue(value))
            continue;
        const QVariant current = valueForKey(key);
        // Equal values stay out of the changes, so the attribute is not written again and an
        // unchanged cover address does not discard the picture.
        if (!foundation::isNil(current) && foundation::valuesAreEqual(current, value))
            continue;
        // The cover follows the catalogue unless the user chose it; other values the user edited since the last
        // download are theirs.
        const bool followsCatalogue = !coverIsCustom && coverImageURLKeys().contains(key);
        // Say the last download held A and this one holds C. If the item still has A, it becomes
        // C; if the user made it B or emptied it, it stays so. Where the last download had no
        // value for the key, there is nothing to prove an edit and C is taken.
        if (!followsCatalogue) {
            const QVariant previous = downloaded.value(key);
            if (BK::isNonEmpty(previous) &&
                (foundation::isNil(current) || !foundation::valuesAreEqual(current, previous)))
                continue;
        }
        changes.insert(key, value);
        // A new product group brings its media type along. The map is walked in key order, so a
        // type entry in the dictionary itself comes after this one and replaces it if it passes
        // the same tests.
        if (key == amazonProductGroupKey) {
            const QString mediaType = LibraryDocumentAmazonHelperInterface::mediaTypeForAmazonProductGroupInDocument(
                libraryDocument(), value.toString());
            if (!mediaType.isEmpty())
                changes.insert(typeKey, mediaType);
        }
    }
    setValuesForKeysExceptUUIDStringAndRelationshipsWithDictionary(changes);
    // Stores the whole download, including values not taken over above. If the user kept B while
    // the catalogue went from A to C, C is stored, and at the next download B still differs from
    // it and is kept again.
    _storeDownloadedItemDictionary(itemDictionary, dictionaryIsComplete);
    // A successful download settles any earlier failure. The key name is not touched here.
    setCreationFetchingError({});
    if (!coverImageIsCustom()) {
        const QStringList &coverKeys = coverImageURLKeys();
        // One changed address is enough to drop the picture, even if the other sizes stayed the
        // same.
        if (std::any_of(coverKeys.cbegin(), coverKeys.cend(),
                        [&](const QString &key) { return changes.contains(key); }))
            setCoverImageDataHolder(nullptr); // downloaded again from the new address when next shown
    }
}

void TWManagedConceptualMedium::revertAttributesFromItemDictionary(const QVariantMap &itemDictionary)
{
    // Unlike an update, this overwrites what the user edited. Attributes that the dictionary does
    // not mention keep their values.
    QVariantMap values = objectClass().dictionaryWithKnownAttributesFromDictionary(itemDictionary);
    for (auto it = values.begin(); it != values.end(); ++it)
        if (isNullValue(it.value()))
            it.value() = QVariant(); // clears the attribute
    setValuesForKeysExceptUUIDStringAndRelationshipsWithDictionary(values);
    // Must follow the assignment above, because amazonProductGroup() is read from the item and
    // should be the reverted one.
    const QString mediaType = LibraryDocumentAmazonHelperInterface::mediaTypeForAmazonProductGroupInDocument(
        libraryDocument(), amazonProductGroup());
    // A product group without a known media type clears the type instead of leaving the old one.
    setType(mediaType.isEmpty() ? QString() : mediaType);
    // Passed as complete, so it replaces the stored download and the attributes just set are
    // compared with it from now on.
    _storeDownloadedItemDictionary(itemDictionary, true);
    setCreationFetchingError({});
    // Gives up a cover chosen by the user as well, so later updates may set the cover addresses
    // again.
    setCoverImageIsCustom(false);
    setCoverImageDataHolder(nullptr);
}

void TWManagedConceptualMedium::_storeDownloadedItemDictionary(const QVariantMap &itemDictionary,
                                                               bool dictionaryIsComplete)
{
    const QVariantMap known = objectClass().dictionaryWithKnownAttributesFromDictionary(itemDictionary);
    if (dictionaryIsComplete) {
        setNetworkDictionary(known);
        return;
    }
    // A partial download is laid over the stored one. With title A and EAN 1 stored, a partial
    // dictionary with title B leaves title B and EAN 1, whereas a complete one would leave title B
    // alone.
    QVariantMap merged = networkDictionary();
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        merged.insert(it.key(), it.value());
    setNetworkDictionary(merged);
}

QVariantMap TWManagedConceptualMedium::networkDictionary() const
{
    const QByteArray data = networkDictionaryData();
    // Having no data is the normal state before the first download, so it gives an empty map
    // without a warning.
    if (data.isEmpty())
        return {};
    foundation::Error error;
    const QVariant propertyList = foundation::PropertyListSerialization::propertyListWithData(data, nullptr, &error);
    if (const auto reader = BKSafePlistReader::initWithDictionary(propertyList))
        return reader->dictionary();
    // Data can be a valid property list and yet no dictionary. Reading then reports no error, so
    // one is made here for the log message.
    if (error.isNull())
        error = foundation::PropertyListSerialization::readError(QStringLiteral("The stored value is no dictionary."));
    foundation::logToSystem(foundation::stringWithFormat(
        QString::fromUtf8("WARNING: Removing bad network dictionary data for medium %@ (‘%@’)\n%@"), uuidString(),
        title(), error.userInfo().value(foundation::DebugDescriptionErrorKey, error.localizedDescription())));
    // This getter can change the item: removing the unreadable data keeps the same warning from
    // returning at every read. The cast is needed because the method is const.
    const_cast<TWManagedConceptualMedium *>(this)->setNetworkDictionaryData({});
    return {};
}

void TWManagedConceptualMedium::setNetworkDictionary(const QVariantMap &dictionary)
{
    foundation::Error error;
    const QByteArray data = foundation::PropertyListSerialization::dataWithPropertyList(
        dictionary, foundation::PropertyListFormat::Binary, &error);
    // No data means that the dictionary holds something a property list cannot express. Throwing
    // before the setter is reached leaves the stored download as it was.
    if (data.isEmpty())
        throw foundation::Exception(
            foundation::InvalidArgumentException,
            foundation::stringWithFormat(
                QStringLiteral("Unable to serialize network dictionary: %@"),
                error.userInfo().value(foundation::DebugDescriptionErrorKey, error.localizedDescription())));
    setNetworkDictionaryData(data);
}

void TWManagedConceptualMedium::clearNetworkDictionary()
{
    setNetworkDictionaryData({});
}

void TWManagedConceptualMedium::updatePhysicalSizeIfNeeded()
{
    QVariantMap downloaded = networkDictionary();
    // The two lists must stay in the same sequence, as the loop pairs key and current value by
    // index.
    const std::array<QString, 3> keys = {boxWidthKey, boxHeightKey, boxLengthKey};
    const std::array<double, 3> current = {boxWidthInInches(), boxHeightInInches(), boxLengthInInches()};
    std::array<double, 3> values{};
    for (size_t index = 0; index < keys.size(); ++index) {
        const QVariant value = downloaded.value(keys[index]);
        // One missing, non-numeric or differing side ends the whole method, so a size the user
        // edited is not rearranged. Nothing has been written at this point.
        if (!foundation::isNumberValue(value) || value.toDouble() != current[index]) {
            TW::logStringIntoWindow(TW::periodicEventsLogWindow, QStringLiteral("not all the same, not updating"));
            return;
        }
        values[index] = value.toDouble();
    }
    // Sorts the sides in ascending order: the smallest becomes the length, the middle one the
    // width and the largest the height. Width 8, height 1 and length 5 become length 1, width 5
    // and height 8.
    std::sort(values.begin(), values.end());
    setBoxLengthInInches(values[0]);
    setBoxWidthInInches(values[1]);
    setBoxHeightInInches(values[2]);
    // The stored download gets the same rearranged values. Otherwise the next update would see a
    // difference and take the new sizes for edits by the user.
    downloaded.insert(boxLengthKey, values[0]);
    downloaded.insert(boxWidthKey, values[1]);
    downloaded.insert(boxHeightKey, values[2]);
    setNetworkDictionary(downloaded);
}

// ---- Ownership, matching, descriptions, links --------------------------------------------------------------------

bool TWManagedConceptualMedium::isInUsersPersonalLibrary() const
{
    const LibraryDocumentInterface *document = libraryDocument();
    if (!document)
        return false;
    const auto shelf = rootShelf();
    const auto library = document->library();
    // The item belongs to the user if its root shelf is the library object of the document itself.
    // Both are compared by address as the same base type; an item without a root shelf does not
    // belong to the user.
    return shelf && library && shelf.get() == static_cast<TWManagedObject *>(library.get());
}

bool TWManagedConceptualMedium::isDeletableByUser() const
{
    return isInUsersPersonalLibrary();
}

bool TWManagedConceptualMedium::matchesNumericIdentifierString(const QString &identifier) const
{
    // Must come first: the last line compares with the UUID, and an empty identifier should not
    // match an item whose UUID text is empty.
    if (identifier.isEmpty())
        return false;
    const QString storeNumber = asin();
    // The store number is tried directly before any conversion. Store number 0306406152 matches
    // the typed 9780306406157, because the first 12 digits, 978030640615, end with its first nine,
    // 030640615.
    if (!storeNumber.isEmpty()) {
        if (identifier.size() == 10 && identifier.compare(storeNumber, Qt::CaseInsensitive) == 0)
            return true;
        // An EAN-13 of a book (with or without its 5-digit add-on) holds the ISBN-10 body before its check digit.
        if (storeNumber.size() == 10 && (identifier.size() == 13 || identifier.size() == 18) &&
            identifier.left(12).endsWith(storeNumber.left(9)))
            return true;
    }
    const QString itemEAN = ean();
    if (!itemEAN.isEmpty()) {
        // Both sides are compared as EANs, so another form of the same number can match too. A
        // failed conversion gives an empty text and must not count as a match.
        const QString typedEAN = BK::eanStringForUnknownNumericIdentifierString(identifier);
        if (!typedEAN.isEmpty() && typedEAN.compare(itemEAN, Qt::CaseInsensitive) == 0)
            return true;
    }
    if (!storeNumber.isEmpty()) {
        // The reverse way, for items that the EAN did not settle: the typed number is converted
        // into a store number.
        const QString typedStoreNumber = BK::amazonStringForUnknownNumericIdentifierString(identifier);
        if (!typedStoreNumber.isEmpty() && typedStoreNumber.compare(storeNumber, Qt::CaseInsensitive) == 0)
            return true;
    }
    // Last resort, so that an item can also be found by its own UUID, whatever other numbers it
    // has.
    return identifier.compare(uuidString(), Qt::CaseInsensitive) == 0;
}

std::shared_ptr<TWManagedAbstractSynopsis> TWManagedConceptualMedium::synopsisForPrimaryDescription() const
{
    // The user's own text wins, but only if it has content; an emptied synopsis object stays
    // attached and must not hide the catalogue's text.
    if (const auto own = userSynopsis(); own && !own->string().isEmpty())
        return own;
    std::shared_ptr<TWManagedAbstractSynopsis> first;
    // Picks the lowest order value. Because the comparison is strict, the first one met wins a
    // tie, and without any synopsis the result is null.
    for (const auto &synopsis : amazonSynopses())
        if (!first || synopsis->order() < first->order())
            first = synopsis;
    return first;
}

TWAttributedString TWManagedConceptualMedium::primaryDescriptionAttributedString() const
{
    const auto synopsis = synopsisForPrimaryDescription();
    return synopsis ? synopsis->attributedString() : nullptr;
}

QString TWManagedConceptualMedium::primaryDescriptionString() const
{
    const auto synopsis = synopsisForPrimaryDescription();
    return synopsis ? synopsis->string() : QString();
}

TWAttributedString TWManagedConceptualMedium::userSynopsisAttributedString() const
{
    const auto synopsis = userSynopsis();
    return synopsis ? synopsis->attributedString() : nullptr;
}

void TWManagedConceptualMedium::setUserSynopsisAttributedString(const TWAttributedString &text)
{
    auto synopsis = userSynopsis();
    // Clearing the text keeps an existing synopsis object and creates none where there was none.
    if (TW::attributedStringIsEmpty(text)) {
        if (synopsis)
            synopsis->setAttributedString(nullptr);
        return;
    }
    // Compared in the form synopses are stored in, so an unchanged text marks nothing as edited.
    const TWAttributedString stored = TW::attributedStringFromRTF(TW::RTFFromAttributedString(*text));
    if (synopsis && TW::attributedStringsEqual(synopsis->attributedString(), stored))
        return;
    // The object is made only when there is a first text to hold. An item without a context cannot
    // create one, and the text is then not stored.
    if (!synopsis) {
        coredata::ManagedObjectContext *context = managedObjectContext();
        if (!context)
            return;
        synopsis = std::dynamic_pointer_cast<TWManagedUserSynopsis>(
            context->insertNewObjectForEntityForName(TWManagedUserSynopsis::classObject().entityName()));
        if (!synopsis)
            return;
        // Tied to the item before the text is set, so that the relationship already exists when
        // the text changes.
        setUserSynopsis(synopsis);
    }
    synopsis->setAttributedString(text);
}

QUrl TWManagedConceptualMedium::bestAssociatedURL() const
{
    const QString link = associatedURL();
    // A link of the item's own has precedence even if it cannot be parsed: the result is then an
    // empty URL, not the book page below.
    if (!link.isEmpty()) {
        const QUrl url(link, QUrl::StrictMode);
        return url.isValid() ? url : QUrl();
    }
    if (type() == TW::TWBookMediaType) {
        // Books without a link get a page built from the ISBN or, failing that, the store number.
        const QString identifier = !isbn().isEmpty() ? isbn() : asin();
        if (identifier.isEmpty())
            return {};
        // The host comes from the United States marketplace for every book, regardless of the
        // item's country code.
        const QString host =
            TWAmazonFetchOperation::amazonMarketplaces().value(QStringLiteral("us")).mediumViewingHost();
        return QUrl(QStringLiteral("https://") + host + QStringLiteral("/gp/reader/") + identifier);
    }
    return {};
}

bool TWManagedConceptualMedium::openBestAssociatedURL() const
{
    const QUrl url = bestAssociatedURL();
    if (!url.isValid())
        return false;
    static const QStringList openableSchemes = {QStringLiteral("http"), QStringLiteral("https"),
                                                QStringLiteral("mailto"), QStringLiteral("file")};
    // A file link of a friend's or imported item names a file on someone else's computer, and opening a local
    // file may run it: only the user's own links to files are followed.
    const QString scheme = url.scheme().toLower();
    // Refuses for two separate reasons: a scheme outside the list, for any item, or a file link of
    // an item outside the user's library. Web and mail links of such items are still opened.
    if (!openableSchemes.contains(scheme) || (url.isLocalFile() && !isInUsersPersonalLibrary())) {
        foundation::logToSystem(QString::fromUtf8("Not opening the link of item %1: links of the kind “%2” are not "
                                                  "opened for it")
                                    .arg(uuidString(), scheme));
        return false;
    }
    const AssociatedURLHandler &handler = associatedURLHandler();
    // The second argument says whether to reveal the file; false asks for opening it.
    return handler ? handler(url, false) : openOrRevealOnDesktop(url, false);
}

bool TWManagedConceptualMedium::revealInFinderBestAssociatedURL() const
{
    const QUrl url = bestAssociatedURL();
    // Stricter than opening: the link must name an existing local file and the item must be the
    // user's own. A refusal is not logged.
    if (!url.isLocalFile() || !isInUsersPersonalLibrary() || !QFileInfo::exists(url.toLocalFile()))
        return false;
    const AssociatedURLHandler &handler = associatedURLHandler();
    return handler ? handler(url, true) : openOrRevealOnDesktop(url, true);
}

void TWManagedConceptualMedium::setAssociatedURLHandlerForTesting(AssociatedURLHandler handler)
{
    // Applies to all items until the next call; passing an empty handler returns to the desktop
    // services.
    associatedURLHandler() = std::move(handler);
}

// ---- Lifecycle and key-value coding ------------------------------------------------------------------------------

void TWManagedConceptualMedium::awakeFromInsert()
{
    TWManagedAbstractMedium::awakeFromInsert();
    // The parent class runs first, and a date already present by then is kept. Otherwise the
    // present moment is stored in UTC.
    if (!creationDate().isValid())
        setCreationDate(QDateTime::currentDateTimeUtc());
}

void TWManagedConceptualMedium::awakeFromFetch()
{
    TWManagedAbstractMedium::awakeFromFetch();
    // Told from storage first: nearly every item owes no lookup, and every item fetched wakes here.
    const bool owesNoLookup = foundation::isNil(primitiveValueForKey(creationFetchKeyNameKey)) &&
                              objectClass().defaultValueForKeyPath(creationFetchKeyNameKey).toString().isEmpty();
    // A key name without an error means that the lookup had not ended when the item was last
    // saved. willSave schedules only newly inserted items, so it would not start again by itself;
    // recording a cancellation makes creationOfferRetryToUser return true.
    if (!owesNoLookup && !creationFetchKeyName().isNull() && creationFetchingError().isNull()) {
        setCreationFetchingError(
            foundation::Error(foundation::CocoaErrorDomain, foundation::UserCancelledError,
                              {{foundation::LocalizedDescriptionKey,
                                foundation::localizedString(QStringLiteral("The operation was cancelled."))}}));
    }
}

void TWManagedConceptualMedium::willSave()
{
    // Starts the lookup at the save of a new item, when its key name is settled. Fetched items and
    // those with a recorded error are passed over, so a failed lookup is not repeated at each
    // save.
    if (isInserted() && !creationFetchKeyName().isNull() && creationFetchingError().isNull())
        scheduleCreationOperation();
    TWManagedAbstractMedium::willSave();
}

void TWManagedConceptualMedium::prepareForDeletion()
{
    // Stopped before the parent class prepares the deletion, so the lookup is not left working for
    // an item that is going away.
    cancelCreationOperation();
    TWManagedAbstractMedium::prepareForDeletion();
}

bool TWManagedConceptualMedium::userRequestsDeleteWithUndo(bool withUndo)
{
    // Refuses items outside the user's library, items already deleted and items that belong to no
    // context.
    if (!isDeletableByUser() || isDeleted() || !managedObjectContext())
        return false;
    if (!TWManagedAbstractMedium::userRequestsDeleteWithUndo(withUndo))
        return false;
    // Cancelled only after the parent class has accepted the deletion, so a refused request leaves
    // a running lookup alone.
    cancelCreationOperation();
    return true;
}

void TWManagedConceptualMedium::cancelCreationOperation()
{
    // The member is emptied before the cancel call, so code reached from there no longer finds the
    // operation on the item. A second call does nothing.
    if (const auto operation = std::exchange(m_creationOperation, nullptr))
        operation->cancel();
}

QVariant TWManagedConceptualMedium::valueForKey(const QString &key) const
{
    // An item that owes no lookup must stay apart from one with an empty key name, so no default here.
    if (key == creationFetchKeyNameKey) {
        // The parent's answer may be a default instead of a stored value. Only if nothing is
        // stored and the answer is empty does the key count as unset; a default with content still
        // passes.
        const QVariant stored = TWManagedAbstractMedium::valueForKey(key);
        return foundation::isNil(primitiveValueForKey(key)) && stored.toString().isEmpty() ? QVariant() : stored;
    }
    // Hands out an error object, although a property list is what is stored.
    if (key == creationFetchingErrorKey) {
        const foundation::Error error = creationFetchingError();
        return error.isNull() ? QVariant() : QVariant::fromValue(error);
    }
    if (key == networkDictionaryKey)
        return networkDictionary();
    // For the derived texts below, a null text is returned as an empty variant, so that callers
    // can tell no value from an empty one.
    if (key == QLatin1String("creationFetchKeyValue")) {
        const QString value = creationFetchKeyValue();
        return value.isNull() ? QVariant() : QVariant(value);
    }
    if (key == QLatin1String("creationOfferRetryToUser"))
        return creationOfferRetryToUser();
    if (key == QLatin1String("creationFetchingErrorLocalizedDescription")) {
        const QString text = creationFetchingErrorLocalizedDescription();
        return text.isNull() ? QVariant() : QVariant(text);
    }
    if (key == QLatin1String("isInUsersPersonalLibrary"))
        return isInUsersPersonalLibrary();
    if (key == QLatin1String("isEditableByUser"))
        return isEditableByUser();
    if (key == QLatin1String("isDeletableByUser"))
        return isDeletableByUser();
    if (key == QLatin1String("isDraggableByUser"))
        return isDraggableByUser();
    if (key == QLatin1String("synopsisForPrimaryDescription"))
        return foundation::objectValue(synopsisForPrimaryDescription());
    if (key == QLatin1String("primaryDescriptionAttributedString"))
        return TW::attributedStringValue(primaryDescriptionAttributedString());
    if (key == QLatin1String("primaryDescriptionString")) {
        const QString text = primaryDescriptionString();
        return text.isNull() ? QVariant() : QVariant(text);
    }
    if (key == userSynopsisAttributedStringKey)
        return TW::attributedStringValue(userSynopsisAttributedString());
    if (key == QLatin1String("bestAssociatedURL")) {
        const QUrl url = bestAssociatedURL();
        return url.isValid() ? QVariant(url) : QVariant();
    }
    return TWManagedAbstractMedium::valueForKey(key);
}

// Keys whose stored form differs from the value given, or that have a setter with work of its own,
// are led to that setter. Such setters must store through the parent class or under another key,
// or they would end up here again.
void TWManagedConceptualMedium::setValueForKey(const QVariant &value, const QString &key)
{
    if (key == creationFetchingErrorKey) {
        // Takes an error object as well as its property list form; anything else becomes a null
        // error and clears the stored one.
        setCreationFetchingError(TWErrorFromPropertyList(value));
        return;
    }
    if (key == associatedURLKey) {
        setAssociatedURL(foundation::isNil(value) ? QString() : value.toString());
        return;
    }
    if (key == networkDictionaryKey) {
        // No value removes the stored download, while an empty map goes through serialization like
        // any other.
        if (foundation::isNil(value))
            clearNetworkDictionary();
        else
            setNetworkDictionary(value.toMap());
        return;
    }
    if (key == userSynopsisAttributedStringKey) {
        setUserSynopsisAttributedString(TW::attributedStringInValue(value));
        return;
    }
    // The remaining keys are stored as given, including the creation fetch key name, whose special
    // treatment applies to reading only.
    TWManagedAbstractMedium::setValueForKey(value, key);
}
