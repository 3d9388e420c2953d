/*
 * Implements a library item on top of TWManagedConceptualMedium: names for media types, typed
 * access to stored attributes, values derived from title, price and shelves, and edits that name
 * their undo step. Reads and writes go through key-value coding, where valueForKey and
 * setValueForKey pick out the derived and custom-field keys and hand the rest to the base class.
 * Custom fields live together in one stored dictionary, so changing a field rewrites that
 * dictionary. Shelf identifiers are held in memory by the item, and shelf titles are computed from
 * them through a function that has to be installed with setContainingShelfTitlesFunction first.
 */
#include "TWManagedPhysicalMedium.h"

#include "BKCurrency.h"
#include "BKNonEmpty.h"
#include "BKNotificationObserver.h"
#include "BKStringExtensions.h"
#include "Bundle.h"
#include "KeyValueCoding.h"
#include "KeyValueComparison.h"
#include "LearnedDowncast.h"
#include "LibraryDocumentInterface.h"
#include "LibraryDocumentMediumKeys.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWCustomFieldDescription.h"
#include "TWManagedLibrary.h"
#include "TWManagedMediaCreationReason.h"
#include "TWPhysicalMediumInfo.h"
#include "TWStringWords.h"
#include "UndoManager.h"

#include <QtCore/QCollator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>

#include <algorithm>

namespace {

const QString customAttributesDictionaryKey = QStringLiteral("customAttributesDictionary");
const QString containingIdentifiersKey = QStringLiteral("containingSourcePersistentIdentifiers");
const QString shelfTitlesKey = QStringLiteral("containingShelfTitlesCompositeString");
const QString associatedURLKey = QStringLiteral("associatedURL");
const QString typeKey = QStringLiteral("type");
const QString forSortingSuffix = QStringLiteral("ForSorting");
const QString mediaTypeNamesTable = QStringLiteral("humanReadableNamesForMediaTypes");
const QString mediaTypePluralNamesTable = QStringLiteral("humanReadablePluralNamesForMediaTypes");

// Covers come from files the user picked; anything larger is no cover.
constexpr qint64 MaximumCoverFileSize = qint64(64) * 1024 * 1024;

QString localizedStringWithDefault(const QString &key, const QString &defaultValue)
{
    // Getting the key itself back is taken to mean that there is no translation, so the default is
    // used then.
    const QString text = foundation::localizedString(key);
    return text == key ? defaultValue : text;
}

// For text put into a string that is itself used as a format afterwards. "50% off" becomes "50%%
// off", and the second formatting turns it back into a single percent sign.
QString doublingPercentSigns(QString text)
{
    return text.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// The text of a new value in an undo step's name.
QString valueTextForActionName(const QVariant &value)
{
    if (foundation::isNil(value))
        return foundation::localizedString(QStringLiteral("nothing"));
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (const TWAttributedString text = TW::attributedStringInValue(value))
        return TW::attributedStringPlainText(text);
    const QLocale locale;
    // Tested ahead of the general number test below, so that a flag never reaches the integer
    // formatting.
    if (value.typeId() == QMetaType::Bool)
        return foundation::descriptionOfValue(value);
    // Fractional types come before the other numbers, because toLongLong would lose the fraction
    // of a value such as 12.5.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return locale.toString(value.toDouble());
    if (foundation::isNumberValue(value))
        return locale.toString(value.toLongLong());
    if (foundation::isDateValue(value))
        return locale.toString(value.toDateTime().toLocalTime(), QLocale::ShortFormat);
    return foundation::descriptionOfValue(value);
}

// One function serves all items, and the returned reference lets the setter replace it in place.
// As a local static it is constructed on first use, whatever the order in which other statics are
// set up.
TWManagedPhysicalMedium::ShelfTitlesFunction &shelfTitlesFunction()
{
    static TWManagedPhysicalMedium::ShelfTitlesFunction function;
    return function;
}

// A custom field's sorting key reads and writes the same stored entry as the field: "xForSorting"
// gives "x", and a key without the suffix is returned as it is.
QString fieldKeyOf(const QString &key)
{
    return key.endsWith(forSortingSuffix) ? key.chopped(forSortingSuffix.size()) : key;
}

} // namespace

// ---- Class side ------------------------------------------------------------------------------------------------

QStringList TWManagedPhysicalMediumClass::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // A field is an entry of the stored dictionary, so replacing the dictionary can change it.
    if (TWCustomFieldDescription::keyIsCustomField(key))
        return {customAttributesDictionaryKey};
    // The matching strings are built from the title and the short title, and the short title is
    // itself cut from the title, so the title is the one source of both.
    if (key == QLatin1String("shortTitle") || key == QLatin1String("titleStringsForMatching"))
        return {QStringLiteral("title")};
    if (key == QLatin1String("buyPriceForSorting"))
        return {QStringLiteral("buyPrice")};
    // Covers shelves gained or lost. A renamed shelf leaves the identifiers alone and is announced
    // by the observer made in containingShelfTitlesCompositeString.
    if (key == shelfTitlesKey)
        return {containingIdentifiersKey};
    return TWManagedConceptualMediumClass::keyPathsForValuesAffectingValueForKey(key);
}

int TWManagedPhysicalMediumClass::valueTypeForKey(const QString &key) const
{
    if (key == QLatin1String("buyPrice"))
        return TWMediumValueTypeCurrency;
    // The shelf titles are a single string with one title per line, and custom fields are given
    // the same type.
    if (key == shelfTitlesKey || TWCustomFieldDescription::keyIsCustomField(key))
        return TWMediumValueTypeCompositeString;
    return TWManagedConceptualMediumClass::valueTypeForKey(key);
}

bool TWManagedPhysicalMediumClass::isValueEditableAtKey(const QString &key) const
{
    if (TWCustomFieldDescription::keyIsCustomField(key))
        return true;
    return TWManagedConceptualMediumClass::isValueEditableAtKey(key);
}

// ---- Media types -----------------------------------------------------------------------------------------------

TWManagedPhysicalMedium::TWManagedPhysicalMedium() = default;

TWManagedPhysicalMedium::~TWManagedPhysicalMedium()
{
    // Null when the titles were never read or when willTurnIntoFault has already let the observer
    // go. Otherwise it must be stopped here, as its callback works on this item.
    if (m_flattenedVisibleSourceTitlesDidChangeObserver)
        m_flattenedVisibleSourceTitlesDidChangeObserver->invalidate();
}

const TWManagedPhysicalMediumClass &TWManagedPhysicalMedium::classObject()
{
    // Built on the first call and then shared, so callers may keep the reference.
    static const TWManagedPhysicalMediumClass mediumClass(
        QStringLiteral("TWManagedPhysicalMedium"), &TWManagedConceptualMedium::classObject(), TWMediumEntityName);
    return mediumClass;
}

const QStringList &TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes()
{
    return TWPhysicalMediumInfo::bramblyLibraryNativeMediaTypes();
}

const QStringList &TWManagedPhysicalMedium::iTunesMediaTypes()
{
    static const QStringList types = [] {
        const QStringList &all = mediaTypes();
        // Relies on mediaTypes() listing the native types first: with 3 native types in a list of
        // 5, mid(3) leaves the last 2.
        return all.mid(bramblyLibraryNativeMediaTypes().size());
    }();
    return types;
}

const QStringList &TWManagedPhysicalMedium::mediaTypes()
{
    return TWPhysicalMediumInfo::mediaTypes();
}

QString TWManagedPhysicalMedium::localizedNameForMediaType(const QString &mediaType,
                                                           const TWManagedObjectClass &receiver)
{
    return foundation::localizedString(mediaType.isEmpty() ? receiver.entityName() : mediaType, mediaTypeNamesTable);
}

QString TWManagedPhysicalMedium::localizedPluralNameForMediaType(const QString &mediaType,
                                                                 const TWManagedObjectClass &receiver)
{
    return foundation::localizedString(mediaType.isEmpty() ? receiver.entityName() : mediaType,
                                       mediaTypePluralNamesTable);
}

QSet<QString>
TWManagedPhysicalMedium::mediaTypesRepresentedInMedia(const QList<std::shared_ptr<TWManagedAbstractMedium>> &media)
{
    QSet<QString> types;
    const qsizetype allTypes = mediaTypes().size();
    for (const auto &medium : media) {
        // Null entries and deleted items add no type, so a list of nothing else gives an empty
        // set.
        if (!medium || medium->isDeleted())
            continue;
        const QString mediumType = medium->type();
        if (!mediumType.isEmpty())
            types.insert(mediumType);
        // Once as many different types are found as there are known ones, the remaining items are
        // not read.
        if (types.size() >= allTypes)
            break;
    }
    return types;
}

QSet<QString> TWManagedPhysicalMedium::propertiesRelevantToMediaTypes(const QSet<QString> &mediaTypes)
{
    // The table is read from the bundle on the first call and kept for the life of the program, so
    // later calls only look up and merge.
    static const QHash<QString, QSet<QString>> propertiesByType = [] {
        QHash<QString, QSet<QString>> table;
        // The qualified name is needed because the parameter mediaTypes hides the static method of
        // the same name.
        for (const QString &mediaType : TWManagedPhysicalMedium::mediaTypes()) {
            const QString path = foundation::Bundle::main().pathForResource(
                QStringLiteral("propertiesRelevantToMediaType") + mediaType, QStringLiteral("plist"));
            // A type without a property list gets no entry, and the lookup below then yields an
            // empty set for it, just as for an unknown type.
            if (path.isEmpty())
                continue;
            // Content that is not a list counts as an empty one, and elements that are not strings
            // are passed over.
            const QVariant list = foundation::PropertyListSerialization::propertyListWithContentsOfFile(path);
            QSet<QString> names;
            for (const QVariant &name : foundation::propertyListValue<QVariantList>(list).value_or(QVariantList()))
                if (const auto text = foundation::propertyListValue<QString>(name))
                    names.insert(*text);
            table.insert(mediaType, names);
        }
        return table;
    }();
    // The result is a union: a property is in it as soon as one of the given types uses it.
    QSet<QString> properties;
    for (const QString &mediaType : mediaTypes)
        properties.unite(propertiesByType.value(mediaType));
    return properties;
}

namespace {

// The items of `media` through `mediumOf`, which answers null for an element that is no item.
template <class Media, class MediumOf>
QString pluralNamesOfTypesIn(const Media &media, qsizetype maximumTypesBeforeGeneralization, MediumOf mediumOf)
{
    // An empty list is named in the singular by the general word for an item, exactly as the table
    // spells it.
    if (media.isEmpty())
        return TWManagedPhysicalMedium::localizedNameForMediaType(QString());
    // One item is named in the singular. A null element, or an item without a type, falls back to
    // the general word.
    if (media.size() == 1) {
        const TWManagedAbstractMedium *medium = mediumOf(media.first());
        return BK::iCapitalizedString(
            TWManagedPhysicalMedium::localizedNameForMediaType(medium ? medium->type() : QString()));
    }
    // Read only until there are more kinds than are named: a large shelf rarely needs all its items read.
    QSet<QString> types;
    // Names are gathered apart from types because two types may share one plural name, and the
    // limit counts the names a reader would see. The type set spares a second name lookup for a
    // type already met.
    QSet<QString> nameSet;
    bool untyped = false;
    for (const auto &element : media) {
        const TWManagedAbstractMedium *medium = mediumOf(element);
        if (!medium || medium->isDeleted())
            continue;
        const QString mediaType = medium->type();
        untyped = untyped || mediaType.isEmpty();
        if (mediaType.isEmpty() || types.contains(mediaType))
            continue;
        types.insert(mediaType);
        nameSet.insert(BK::iCapitalizedString(TWManagedPhysicalMedium::localizedPluralNameForMediaType(mediaType)));
        // With a maximum of 2, the third different name ends the loop. The lower bound of 1 lets a
        // maximum of 0 still name a list whose items all share one name, as it takes a second name
        // to stop. Returning early cannot hide an untyped item, since that case gives the same
        // word.
        if (nameSet.size() > std::max<qsizetype>(1, maximumTypesBeforeGeneralization))
            return foundation::localizedString(QStringLiteral("Items"));
    }
    // Reached when all elements were null, deleted or without a type.
    if (nameSet.isEmpty())
        return BK::iCapitalizedString(TWManagedPhysicalMedium::localizedPluralNameForMediaType(QString()));
    // Items of no type beside typed ones: only the general word names them all ("2 Items", not "2 Books").
    if (untyped)
        return foundation::localizedString(QStringLiteral("Items"));
    if (nameSet.size() == 1)
        return *nameSet.cbegin();
    if (nameSet.size() > maximumTypesBeforeGeneralization)
        return foundation::localizedString(QStringLiteral("Items"));
    // A QSet has no dependable order, so the names are sorted to give the same text each time.
    // Numeric mode puts "Type 2" before "Type 10".
    QStringList names(nameSet.cbegin(), nameSet.cend());
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    // At least two names are left here, so the list is not empty after taking the last. Books,
    // Games and Movies become "Books, Games & Movies"; two names are joined by the ampersand
    // alone.
    const QString last = names.takeLast();
    return names.join(foundation::localizedString(QStringLiteral(", "))) +
           foundation::localizedString(QStringLiteral(" & ")) + last;
}

} // namespace

QString TWManagedPhysicalMedium::localizedPluralNamesForMediaTypesRepresentedInMedia(
    const QList<std::shared_ptr<TWManagedAbstractMedium>> &media, qsizetype maximumTypesBeforeGeneralization)
{
    return pluralNamesOfTypesIn(media, maximumTypesBeforeGeneralization,
                                [](const std::shared_ptr<TWManagedAbstractMedium> &medium) { return medium.get(); });
}

QString
TWManagedPhysicalMedium::localizedPluralNamesForMediaTypesRepresentedInMedia(const QVariantList &media,
                                                                             qsizetype maximumTypesBeforeGeneralization)
{
    return pluralNamesOfTypesIn(media, maximumTypesBeforeGeneralization, [](const QVariant &value) {
        return foundation::learnedDowncast<TWManagedAbstractMedium>(foundation::objectInValue(value));
    });
}

QString TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedium(const TWManagedAbstractMedium &medium,
                                                                         const QString &actionFormat)
{
    // The format must have one object placeholder, which receives the capitalized singular name of
    // the item's type.
    return foundation::stringWithFormat(actionFormat, BK::iCapitalizedString(localizedNameForMediaType(medium.type())));
}

QString TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
    const QList<std::shared_ptr<TWManagedAbstractMedium>> &media, const QString &disabledActionName,
    const QString &singularActionFormat, const QString &pluralActionFormat)
{
    if (media.isEmpty())
        return disabledActionName;
    // A lone null element cannot be described as an item and goes on to the plural wording.
    if (media.size() == 1 && media.first())
        return localizedMenuAppropriateStringForMedium(*media.first(), singularActionFormat);
    // The count is the size of the list as given, deleted and null elements included, while the
    // names leave those out. Three items of two types read "3 Books & Movies"; with a third type
    // name it is "3 Items". This text then fills the single placeholder of the plural format.
    const QString count = foundation::stringWithFormat(QStringLiteral("%ld %@"), qint64(media.size()),
                                                       localizedPluralNamesForMediaTypesRepresentedInMedia(media, 2));
    return foundation::stringWithFormat(pluralActionFormat, count);
}

// ---- Attributes ------------------------------------------------------------------------------------------------

QString TWManagedPhysicalMedium::buyPrice() const
{
    return typedValue<QString>(QStringLiteral("buyPrice"));
}

void TWManagedPhysicalMedium::setBuyPrice(const QString &price)
{
    setValueForKey(price, QStringLiteral("buyPrice"));
}

QDateTime TWManagedPhysicalMedium::purchaseDate() const
{
    return typedValue<QDateTime>(QStringLiteral("purchaseDate"));
}

void TWManagedPhysicalMedium::setPurchaseDate(const QDateTime &date)
{
    // An invalid date is stored as no value, so that clearing the date leaves the attribute nil
    // instead of holding an invalid date.
    setValueForKey(date.isValid() ? QVariant(date) : QVariant(), QStringLiteral("purchaseDate"));
}

QString TWManagedPhysicalMedium::conditionSingularString() const
{
    return typedValue<QString>(QStringLiteral("conditionSingularString"));
}

bool TWManagedPhysicalMedium::used() const
{
    return typedValue<bool>(QStringLiteral("used"));
}

bool TWManagedPhysicalMedium::rare() const
{
    return typedValue<bool>(QStringLiteral("rare"));
}

bool TWManagedPhysicalMedium::isSigned() const
{
    return typedValue<bool>(QStringLiteral("isSigned"));
}

QString TWManagedPhysicalMedium::serialNumber() const
{
    return typedValue<QString>(QStringLiteral("serialNumber"));
}

QString TWManagedPhysicalMedium::key() const
{
    return typedValue<QString>(QStringLiteral("key"));
}

QString TWManagedPhysicalMedium::locationSingularString() const
{
    return typedValue<QString>(QStringLiteral("locationSingularString"));
}

void TWManagedPhysicalMedium::setLocationSingularString(const QString &location)
{
    setValueForKey(location, QStringLiteral("locationSingularString"));
}

QString TWManagedPhysicalMedium::ownerSingularString() const
{
    return typedValue<QString>(QStringLiteral("ownerSingularString"));
}

QVariantMap TWManagedPhysicalMedium::customAttributesDictionary() const
{
    // Asks the base class directly, since this class's own valueForKey calls this method to read a
    // custom field. A missing value, or one that is no dictionary, reads as an empty map, so
    // callers need no test of their own.
    return foundation::propertyListValue<QVariantMap>(
               TWManagedConceptualMedium::valueForKey(customAttributesDictionaryKey))
        .value_or(QVariantMap());
}

std::shared_ptr<TWLibraryDocumentManagedObject> TWManagedPhysicalMedium::loan() const
{
    // Null when the item is not lent out, which userRequestsDeleteWithUndo relies on to tell
    // whether there is a loan to delete.
    return std::dynamic_pointer_cast<TWLibraryDocumentManagedObject>(objectForRelationship(QStringLiteral("loan")));
}

QList<std::shared_ptr<TWManagedObject>> TWManagedPhysicalMedium::includedShelves() const
{
    QList<std::shared_ptr<TWManagedObject>> shelves;
    for (const auto &object : objectsForRelationship(QStringLiteral("includedShelves")))
        if (auto shelf = std::dynamic_pointer_cast<TWManagedObject>(object))
            shelves.append(shelf);
    return shelves;
}

QList<std::shared_ptr<TWManagedObject>> TWManagedPhysicalMedium::excludedShelves() const
{
    QList<std::shared_ptr<TWManagedObject>> shelves;
    for (const auto &object : objectsForRelationship(QStringLiteral("excludedShelves")))
        if (auto shelf = std::dynamic_pointer_cast<TWManagedObject>(object))
            shelves.append(shelf);
    return shelves;
}

void TWManagedPhysicalMedium::setAssociatedURL(const QString &url)
{
    // Setting the same text again sends no change notices. A null string skips this shortcut and
    // goes on to clear the attribute.
    const QVariant stored = primitiveValueForKey(associatedURLKey);
    if (!foundation::isNil(stored) && stored.toString() == url && !url.isNull())
        return;
    QString text = url;
    if (!text.isEmpty()) {
        // Characters a URL may hold stay as typed, so an address the user pasted keeps its meaning.
        const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(text, "!#$&'()*+,/:;=?@[]~%"));
        // This strict parse only decides which of the cases below applies. The typed text, not the
        // parsed URL, is what gets completed and stored.
        const QUrl parsed(escaped, QUrl::StrictMode);
        QString candidate;
        if (!parsed.isValid()) {
            candidate = QStringLiteral("http://%1.com").arg(text);
        } else if (!parsed.scheme().isEmpty()) {
            // Text that already has a scheme is complete. The empty candidate leaves it as typed.
            candidate.clear();
        } else if (QFileInfo::exists(text)) {
            // An existing path becomes a file URL. The escaped form is used so that a space in the
            // path turns into %20 and the strict check below accepts it.
            candidate = QStringLiteral("file://") + escaped;
        } else {
            if (!text.contains(QLatin1Char('.')))
                text = QStringLiteral("www.%1.com").arg(text);
            candidate = QStringLiteral("http://") + text;
        }
        // The candidate replaces the text only if it parses strictly as a whole.
        if (!candidate.isEmpty() && QUrl(candidate, QUrl::StrictMode).isValid())
            text = candidate;
    }
    // The primitive value is written directly, so the change notices are sent by hand around it.
    // Going through setValueForKey would not be wrong for the notices, but the write here stays
    // below this class's key handling.
    willChangeValueForKey(associatedURLKey);
    // A null string is stored as no value, an empty one as an empty string.
    setPrimitiveValueForKey(text.isNull() ? QVariant() : QVariant(text), associatedURLKey);
    didChangeValueForKey(associatedURLKey);
}

// ---- Derived values --------------------------------------------------------------------------------------------

QString TWManagedPhysicalMedium::shortTitle() const
{
    static const QString stops = QStringLiteral(":/-[({.!?+");
    const QString fullTitle = title();
    const auto found =
        std::find_if(fullTitle.cbegin(), fullTitle.cend(), [](QChar character) { return stops.contains(character); });
    // The first stop character alone decides. "Dune: Part Two" has it at index 4 and gives "Dune".
    // In "E.T. Returns" it is at index 1, and a single letter would be no useful title, so the
    // full title is returned. "Emma (Annotated)" is cut at index 5 and keeps the space after
    // "Emma".
    const qsizetype index = found - fullTitle.cbegin();
    if (found == fullTitle.cend() || index < 2)
        return fullTitle;
    return fullTitle.left(index);
}

QStringList TWManagedPhysicalMedium::titleStringsForMatching() const
{
    const QString fullTitle = title();
    if (fullTitle.isEmpty())
        return {};
    const QString cut = shortTitle();
    // The full title comes first, followed by the cut one only where they differ, so "Dune: Part
    // Two" gives two strings and "Dune" gives one.
    return cut == fullTitle ? QStringList{fullTitle} : QStringList{fullTitle, cut};
}

double TWManagedPhysicalMedium::buyPriceForSorting() const
{
    const QString price = buyPrice();
    // Prices are compared as numbers after conversion to one currency. An item without a price
    // counts as 0.0 and sorts together with free ones.
    return price.isEmpty() ? 0.0 : BK::valueInUnitedStatesDollars(price);
}

void TWManagedPhysicalMedium::addContainingSourcePersistentIdentifier(const QString &identifier)
{
    // An empty or already present identifier changes nothing and sends no notices. This keeps each
    // identifier at most once in the list.
    if (identifier.isEmpty() || m_containingSourcePersistentIdentifiers.contains(identifier))
        return;
    willChangeValueForKey(containingIdentifiersKey);
    // A shelf names itself on every item it reads, and most items it reads are in the same other shelves: those
    // share one list (which also lets a search match each distinct list against the shelves once). The last list
    // extended is kept, so an equal data pointer means the very same list.
    static QStringList lastExtended;
    static QStringList lastResult;
    // Example: two items start with empty lists. Adding "a" to the first fills both statics, and
    // adding "a" to the second finds the same empty list and takes over the finished result.
    // Adding "b" to both then works likewise, as they now share the list holding "a". The test for
    // an empty result covers the very first call, when the statics hold nothing yet.
    if (m_containingSourcePersistentIdentifiers.constData() == lastExtended.constData() &&
        m_containingSourcePersistentIdentifiers.size() == lastExtended.size() && !lastResult.isEmpty() &&
        lastResult.constLast() == identifier) {
        m_containingSourcePersistentIdentifiers = lastResult;
    } else {
        // The copy has to be taken before the append. It shares the item's buffer, which forces
        // the append to write into a new one, so lastExtended keeps the old contents and the old
        // data pointer that the next item is compared with.
        lastExtended = m_containingSourcePersistentIdentifiers;
        m_containingSourcePersistentIdentifiers.append(identifier);
        lastResult = m_containingSourcePersistentIdentifiers;
    }
    didChangeValueForKey(containingIdentifiersKey);
}

void TWManagedPhysicalMedium::removeContainingSourcePersistentIdentifier(const QString &identifier)
{
    if (identifier.isEmpty() || !m_containingSourcePersistentIdentifiers.contains(identifier))
        return;
    willChangeValueForKey(containingIdentifiersKey);
    // One removal is enough, as adding refuses duplicates. Where the list is shared with other
    // items, Qt gives this item its own copy first, so theirs stay as they are.
    m_containingSourcePersistentIdentifiers.removeOne(identifier);
    didChangeValueForKey(containingIdentifiersKey);
}

QString TWManagedPhysicalMedium::containingShelfTitlesCompositeString() const
{
    // The observer is made on the first read, so items whose shelf titles nobody asked for do not
    // listen. It is made even when the item is on no shelf yet, because the early return comes
    // after it. The method is const, hence the cast to get an owner for the observer.
    if (!m_flattenedVisibleSourceTitlesDidChangeObserver) {
        auto *self = const_cast<TWManagedPhysicalMedium *>(this);
        m_flattenedVisibleSourceTitlesDidChangeObserver = BKNotificationObserver::observerForName(
            TWRootFlattenedVisibleSourceTitlesDidChangeNotification, nullptr, *self,
            [](const foundation::Notification *, foundation::LifetimeOwner *owner, BKNotificationObserver &) {
                // The item is reached through the owner handed in, not through a captured pointer.
                // The empty pair of notices is enough to make watchers read again, as the titles
                // are computed afresh on each read.
                if (auto *medium = dynamic_cast<TWManagedPhysicalMedium *>(owner)) {
                    medium->willChangeValueForKey(shelfTitlesKey);
                    medium->didChangeValueForKey(shelfTitlesKey);
                }
            });
    }
    const ShelfTitlesFunction &function = shelfTitlesFunction();
    // With no function installed or no shelves there is nothing to look up, and the document is
    // not asked for.
    if (!function || m_containingSourcePersistentIdentifiers.isEmpty())
        return QStringLiteral("");
    return function(libraryDocument(), containingSourcePersistentIdentifiers()).join(QLatin1Char('\n'));
}

void TWManagedPhysicalMedium::setContainingShelfTitlesFunction(ShelfTitlesFunction function)
{
    // Takes effect for all items at their next read. No change notices are sent, so the function
    // should be in place before titles are shown.
    shelfTitlesFunction() = std::move(function);
}

// ---- Editing ---------------------------------------------------------------------------------------------------

bool TWManagedPhysicalMedium::setValue(const QVariant &value, const QString &key, bool withUndo)
{
    foundation::UndoManager *manager = undoManager();
    QString actionName;
    // While undoing or redoing, no name is made, as the step being replayed has its own. The name
    // is built before the value changes, because it mentions the item by its present type.
    if (withUndo && manager && !manager->isUndoing() && !manager->isRedoing()) {
        if (key == typeKey) {
            const QString newTypeName = doublingPercentSigns(BK::iCapitalizedString(
                localizedNameForMediaType(foundation::isNil(value) ? QString() : value.toString())));
            // Formatted in two passes. With "Movie" as the new type, "Change %%@ into %@" becomes
            // "Change %@ into Movie", and the second pass fills in the old type: "Change Book into
            // Movie".
            const QString format =
                foundation::stringWithFormat(localizedStringWithDefault(QStringLiteral("Change Type Singular"),
                                                                        QStringLiteral("Change %%@ into %@")),
                                             newTypeName);
            actionName = localizedMenuAppropriateStringForMedium(*this, format);
        } else if (const LibraryDocumentInterface *document = libraryDocument(); document && document->mediumKeys()) {
            const QString keyName = document->mediumKeys()->localizedNameForKeyPath(
                key, QStringLiteral("humanReadableNamesForMediaKeys"), QStringList(), QString());
            // A key without a readable name leaves the action name null, and the step is then not
            // named here. Otherwise key name "Location" and value "Attic" give "Change Location of
            // %@ to Attic", and the second pass puts in the item's type.
            if (!keyName.isNull()) {
                const QString format =
                    foundation::stringWithFormat(localizedStringWithDefault(QStringLiteral("Change of to Singular"),
                                                                            QStringLiteral("Change %@ of %%@ to %@")),
                                                 doublingPercentSigns(TW::capitalizedString(keyName)),
                                                 doublingPercentSigns(valueTextForActionName(value)));
                actionName = localizedMenuAppropriateStringForMedium(*this, format);
            }
        }
    }
    const bool changed = TWManagedConceptualMedium::setValue(value, key, withUndo);
    // Set only after a real change, so that a refused or equal value does not rename an earlier
    // undo step. A name exists only if the manager was found above, which is why the pointer is
    // not tested again.
    if (changed && !actionName.isNull())
        manager->setActionName(actionName);
    return changed;
}

bool TWManagedPhysicalMedium::userRequestsDeleteWithUndo(bool withUndo)
{
    // The context is required because it is the object of the notification posted at the end.
    if (!isDeletableByUser() || isDeleted() || !managedObjectContext())
        return false;
    // The creation reason and the context are read up front, since both are still needed once the
    // item has been deleted.
    const auto reason = std::dynamic_pointer_cast<TWManagedMediaCreationReason>(creationReason());
    const bool isSampleItem = reason && reason->reasonType() == TWCreationReasonTypeSampleItem;
    coredata::ManagedObjectContext *context = managedObjectContext();
    // Read before the deletion takes the relationship away.
    const auto lentTo = loan();
    if (!TWManagedConceptualMedium::userRequestsDeleteWithUndo(withUndo))
        return false;
    // The loan goes only after the item itself was deleted; a refused deletion returns earlier and
    // leaves it untouched. Whether the loan could be deleted does not alter the result.
    if (lentTo)
        lentTo->userRequestsDeleteWithUndo(withUndo);
    if (isSampleItem)
        foundation::NotificationCenter::defaultCenter().postNotification(TWUserRequestedDeleteOfSampleItemNotification,
                                                                         context);
    return true;
}

bool TWManagedPhysicalMedium::setCustomCoverFromPasteboardItem(const QMimeData &item, bool withUndo)
{
    QUrl url;
    if (item.hasUrls() && !item.urls().isEmpty())
        url = item.urls().first();
    QByteArray data;
    // The first image format in the order offered is used; the others are not read.
    for (const QString &format : item.formats()) {
        if (format.startsWith(QLatin1String("image/"))) {
            data = item.data(format);
            break;
        }
    }
    if (!url.isValid() && data.isEmpty())
        return false; // nothing a cover can be made of
    // Both are passed on, and the callee settles which counts: for a local file its contents
    // replace the image data, while a remote URL is kept beside the data.
    return setCustomCoverFromImageURL(url, data, withUndo);
}

bool TWManagedPhysicalMedium::setCustomCoverFromImageURL(const QUrl &url, const QByteArray &imageData, bool withUndo)
{
    // Checked before anything is read or changed, so a refusal leaves the item as it was.
    if (!isInUsersPersonalLibrary())
        return false;
    QUrl remoteURL;
    QByteArray data = imageData;
    if (url.isValid() && url.isLocalFile()) {
        // A device, a pipe or a growing file reports no honest size: read one byte past the limit to see.
        QFile file(url.toLocalFile());
        // For a local file the data passed in is dropped and only the file's contents count. A
        // file of exactly 67108864 bytes is accepted; one more byte makes the data empty. An
        // unreadable file also leaves it empty, and the method then returns false without touching
        // the present cover.
        data.clear();
        if (file.open(QIODevice::ReadOnly))
            data = file.read(MaximumCoverFileSize + 1);
        if (data.size() > MaximumCoverFileSize)
            data.clear();
    } else if (url.isValid()) {
        // A remote image is not fetched here; its address is stored as the large cover URL.
        remoteURL = url;
    }
    if (!remoteURL.isValid() && data.isEmpty())
        return false;
    // The action name below covers all five changes.
    TWManagedConceptualMedium::setValue(data.isEmpty() ? QVariant() : QVariant(data),
                                        QStringLiteral("plainCoverImageData"), withUndo);
    // These writes call the base class's setValue on purpose: this class's own version would give
    // each of them an action name of its own.
    TWManagedConceptualMedium::setValue(remoteURL.isValid() ? QVariant(remoteURL.toString(QUrl::FullyEncoded))
                                                            : QVariant(),
                                        QStringLiteral("coverImageLargeURLString"), withUndo);
    // The medium and small URLs belong to the previous cover and are cleared so that they do not
    // stay beside the new one.
    TWManagedConceptualMedium::setValue(QVariant(), QStringLiteral("coverImageMediumURLString"), withUndo);
    TWManagedConceptualMedium::setValue(QVariant(), QStringLiteral("coverImageSmallURLString"), withUndo);
    TWManagedConceptualMedium::setValue(true, QStringLiteral("coverImageIsCustom"), withUndo);
    if (withUndo && undoManager())
        undoManager()->setActionName(localizedMenuAppropriateStringForMedium(
            *this, localizedStringWithDefault(QStringLiteral("Add Custom Cover to Singular"),
                                              QStringLiteral("Add Custom Cover to %@"))));
    return true;
}

bool TWManagedPhysicalMedium::removeCustomCoverWithUndo(bool withUndo)
{
    const LibraryDocumentInterface *document = libraryDocument();
    const auto library = document ? document->library() : nullptr;
    const auto shelf = rootShelf();
    // Only items whose root shelf is the document's library itself qualify, and only if their
    // cover is custom. The cast makes both sides pointers to the same base type for the
    // comparison.
    if (!library || shelf.get() != static_cast<TWManagedObject *>(library.get()) || !coverImageIsCustom())
        return false;
    // The downloaded values are the source from which the cover URLs are restored.
    const QVariantMap downloaded = networkDictionary();
    TWManagedConceptualMedium::setValue(false, QStringLiteral("coverImageIsCustom"), withUndo);
    // A URL missing from the downloaded values comes back as an invalid QVariant, which clears
    // that key instead of leaving the custom cover's URL in it.
    for (const QString &key : coverImageURLKeys())
        TWManagedConceptualMedium::setValue(downloaded.value(key), key, withUndo);
    TWManagedConceptualMedium::setValue(QVariant(), QStringLiteral("plainCoverImageData"), withUndo);
    if (withUndo && undoManager())
        undoManager()->setActionName(localizedMenuAppropriateStringForMedium(
            *this, localizedStringWithDefault(QStringLiteral("Remove Custom Cover from Singular"),
                                              QStringLiteral("Remove Custom Cover from %@"))));
    return true;
}

// ---- Key-value coding ------------------------------------------------------------------------------------------

QVariant TWManagedPhysicalMedium::valueForKey(const QString &key) const
{
    // Custom fields are answered first and never reach the base class. A field without an entry
    // gives an invalid QVariant, and a sorting key gives the same value as its field.
    if (TWCustomFieldDescription::keyIsCustomField(key))
        return customAttributesDictionary().value(fieldKeyOf(key));
    if (key == QLatin1String("shortTitle"))
        return shortTitle();
    if (key == QLatin1String("titleStringsForMatching"))
        return titleStringsForMatching();
    if (key == QLatin1String("buyPriceForSorting"))
        return buyPriceForSorting();
    if (key == containingIdentifiersKey) {
        return m_containingSourcePersistentIdentifiers;
    }
    if (key == shelfTitlesKey)
        return containingShelfTitlesCompositeString();
    return TWManagedConceptualMedium::valueForKey(key);
}

void TWManagedPhysicalMedium::setValueForKey(const QVariant &value, const QString &key)
{
    // Both custom-field routes end in a write of the whole dictionary through the base class, so
    // neither comes back into this override.
    if (TWCustomFieldDescription::keyIsCustomField(key)) {
        setCustomFieldValue(value, fieldKeyOf(key));
        return;
    }
    if (key == customAttributesDictionaryKey) {
        replaceCustomAttributesDictionary(value);
        return;
    }
    TWManagedConceptualMedium::setValueForKey(value, key);
}

QStringList TWManagedPhysicalMedium::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The class object names the dictionary as the source of a custom field, but an item reports
    // none: setCustomFieldValue and replaceCustomAttributesDictionary announce the changed fields
    // themselves.
    if (TWCustomFieldDescription::keyIsCustomField(key))
        return {};
    return TWManagedConceptualMedium::keyPathsForValuesAffectingValueForKey(key);
}

void TWManagedPhysicalMedium::setCustomFieldValue(const QVariant &value, const QString &fieldKey)
{
    // The notice comes before the dictionary is read and rewritten, so watchers of the field can
    // still see its old value.
    willChangeValueForKey(fieldKey);
    QVariantMap fields = customAttributesDictionary();
    // Fields are stored as text, so the number 12 becomes "12". An empty value removes the entry
    // instead of storing an empty one.
    if (BK::isNonEmpty(value))
        fields.insert(fieldKey, value.typeId() == QMetaType::QString ? value : QVariant(value.toString()));
    else
        fields.remove(fieldKey);
    // A dictionary without entries is stored as no value, so having no custom fields looks the
    // same whether they were removed or never set.
    TWManagedConceptualMedium::setValueForKey(fields.isEmpty() ? QVariant() : QVariant(fields),
                                              customAttributesDictionaryKey);
    didChangeValueForKey(fieldKey);
}

void TWManagedPhysicalMedium::replaceCustomAttributesDictionary(const QVariant &dictionary)
{
    const QVariantMap oldFields = customAttributesDictionary();
    // A value that is no dictionary counts as an empty one and so removes all fields.
    const QVariantMap newFields = foundation::propertyListValue<QVariantMap>(dictionary).value_or(QVariantMap());
    QStringList changedKeys;
    // The union of old and new keys catches added, removed and altered fields alike. From {a: 1,
    // b: 2} to {b: 2, c: 3}, the fields a and c are announced and b is not.
    QSet<QString> keys(oldFields.keyBegin(), oldFields.keyEnd());
    keys.unite(QSet<QString>(newFields.keyBegin(), newFields.keyEnd()));
    for (const QString &fieldKey : std::as_const(keys)) {
        const QVariant oldValue = oldFields.value(fieldKey);
        const QVariant newValue = newFields.value(fieldKey);
        // Validity is compared as well, so that a field present on one side only counts as changed
        // whatever the value comparison says.
        if (!(oldValue.isValid() == newValue.isValid() && foundation::valuesAreEqual(oldValue, newValue)))
            changedKeys.append(fieldKey);
    }
    // All notices for the coming change go out before the single write, since that write changes
    // all these fields at once.
    for (const QString &fieldKey : std::as_const(changedKeys))
        willChangeValueForKey(fieldKey);
    TWManagedConceptualMedium::setValueForKey(newFields.isEmpty() ? QVariant() : QVariant(newFields),
                                              customAttributesDictionaryKey);
    // Closed in reverse order, so that the pairs nest: opened as a, c and closed as c, a.
    for (auto it = changedKeys.crbegin(); it != changedKeys.crend(); ++it)
        didChangeValueForKey(*it);
}

TWAttributeDictionary
TWManagedPhysicalMedium::attributeDictionaryExcludingRelationships(bool excludeRelationships) const
{
    TWAttributeDictionary dictionary =
        TWManagedConceptualMedium::attributeDictionaryExcludingRelationships(excludeRelationships);
    // Custom fields are added one by one under their own keys, beside the attributes collected by
    // the base class, and a reader can treat both alike.
    const QVariantMap fields = customAttributesDictionary();
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        dictionary.insert(it.key(), it.value());
    return dictionary;
}

void TWManagedPhysicalMedium::willTurnIntoFault()
{
    // The member is emptied before the observer is stopped, so the destructor finds nothing left
    // to do and a later read of the shelf titles makes a new observer. This happens before the
    // base class lets go of the item's values.
    if (const auto observer = std::exchange(m_flattenedVisibleSourceTitlesDidChangeObserver, nullptr))
        observer->invalidate();
    TWManagedConceptualMedium::willTurnIntoFault();
}
