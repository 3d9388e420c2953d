/*
 * Turns a saved sort into descriptors and back, with an XML property list kept as text in one
 * attribute as the only stored form. Rule-editor rows and the choice of a first sort both end in
 * setSortDescriptors, which writes the text only when it differs. Reading decodes the text anew on
 * each call and drops entries with unusable keys. The title is built from the decoded descriptors
 * with names from the document's medium keys, so a change of the text is declared to affect the
 * descriptors and, through them, the title.
 */
#include "TWManagedSort.h"

#include "KeyValuePropertyTable.h"
#include "LibraryDocumentInterface.h"
#include "LibraryDocumentMediumKeys.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWManagedPhysicalMedium.h"
#include "TWMediumKeyPathHolder.h"
#include "TWSortDescriptorMediumKeyPathHolder.h"

#include <QtCore/QSet>

namespace {

const QString propertyListStringKey = QStringLiteral("sortDescriptorsProperyListString");
const QString orderKey = QStringLiteral("order");
const QString keyKey = QStringLiteral("key");
const QString ascendingKey = QStringLiteral("ascending");

// The medium's class makes the descriptors, since the keys name properties of items and not of the
// sort itself.
foundation::SortDescriptor mediumSortDescriptor(const QString &key, bool ascending)
{
    return TWManagedPhysicalMedium::classObject().sortDescriptorWithKey(key, ascending);
}

bool firstKeysMatch(const QList<foundation::SortDescriptor> &sort, const QList<foundation::SortDescriptor> &prefix)
{
    // A shorter sort can't start with the prefix, and returning here keeps the index below within
    // range.
    if (sort.size() < prefix.size())
        return false;
    // Directions are not compared. Creators, title, rating starts with creators, title; it doesn't
    // start with creators, publish date, because the second keys differ.
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (sort[i].key() != prefix[i].key())
            return false;
    return true;
}

const LibraryDocumentMediumKeys &mediumKeysOf(LibraryDocumentInterface *libraryDocument)
{
    // Used when there is no document or the document has no keys of its own. Being static, it
    // outlives the call, so a reference to it can be returned.
    static const LibraryDocumentMediumKeys standardKeys;
    const LibraryDocumentMediumKeys *keys = libraryDocument ? libraryDocument->mediumKeys() : nullptr;
    return keys ? *keys : standardKeys;
}

} // namespace

const TWManagedSortClass &TWManagedSort::classObject()
{
    static const TWManagedSortClass sortClass(QStringLiteral("TWManagedSort"),
                                              &TWLibraryDocumentManagedObject::classObject(), QStringLiteral("Sort"));
    return sortClass;
}

const QList<QList<foundation::SortDescriptor>> &TWManagedSort::defaultSortDescriptorsArray()
{
    // The order of this list matters: a new sort takes the first entry that is still unused. Each
    // entry has at least one key, so a sort without descriptors never counts as using one.
    static const QList<QList<foundation::SortDescriptor>> defaults{
        {mediumSortDescriptor(QStringLiteral("type"), true)},
        {mediumSortDescriptor(QStringLiteral("creatorsCompositeString"), true),
         mediumSortDescriptor(QStringLiteral("title"), true)},
        {mediumSortDescriptor(QStringLiteral("creatorsCompositeString"), true),
         mediumSortDescriptor(QStringLiteral("publishDate"), true)},
        {mediumSortDescriptor(QStringLiteral("seriesSingularString"), true),
         mediumSortDescriptor(QStringLiteral("numberInSeries"), true)},
        {mediumSortDescriptor(QStringLiteral("creationDate"), false)},
    };
    return defaults;
}

QString TWManagedSort::localizedTitleForSortDescriptors(const QList<foundation::SortDescriptor> &descriptors,
                                                        const QString &mediaType,
                                                        LibraryDocumentInterface *libraryDocument)
{
    if (descriptors.isEmpty())
        return foundation::localizedString(QStringLiteral("unsorted"));
    const LibraryDocumentMediumKeys &keys = mediumKeysOf(libraryDocument);
    // An empty media type becomes an empty list, which asks for names that hold for any type.
    const QStringList mediaTypes = mediaType.isEmpty() ? QStringList() : QStringList{mediaType};
    QStringList parts;
    for (const foundation::SortDescriptor &descriptor : descriptors) {
        const QString name = keys.localizedNameForSortingKeyPath(descriptor.key(), mediaTypes);
        // Only a descending key names its direction, so a title without parentheses means
        // ascending throughout.
        if (descriptor.ascending())
            parts.append(name);
        else
            parts.append(
                foundation::stringWithFormat(foundation::localizedString(QStringLiteral("%@ (%@)")),
                                             QVariantList{name, TW::localizedNameOfSortDirection(descriptor)}));
    }
    return parts.join(foundation::localizedString(QStringLiteral(", ")));
}

QString TWManagedSort::sortDescriptorsProperyListString() const
{
    return valueForKey(propertyListStringKey).toString();
}

void TWManagedSort::setSortDescriptorsProperyListString(const QString &string)
{
    // A null string clears the attribute instead of storing empty text; setSortDescriptors relies
    // on this for a sort without descriptors.
    setValueForKey(string.isNull() ? QVariant() : QVariant(string), propertyListStringKey);
}

double TWManagedSort::order() const
{
    return valueForKey(orderKey).toDouble();
}

void TWManagedSort::setOrder(double order)
{
    setValueForKey(order, orderKey);
}

QList<foundation::SortDescriptor> TWManagedSort::sortDescriptors() const
{
    const QString stored = primitiveValueForKey(propertyListStringKey).toString();
    if (stored.isEmpty())
        return {};
    QList<foundation::SortDescriptor> descriptors;
    // Text that doesn't decode to a list is treated as a list without entries, so the result is an
    // empty sort rather than an error.
    const auto entries = foundation::propertyListValue<QVariantList>(
        foundation::PropertyListSerialization::propertyListWithData(stored.toUtf8()));
    for (const QVariant &entry : entries.value_or(QVariantList())) {
        const QVariantMap dictionary = foundation::propertyListValue<QVariantMap>(entry).value_or(QVariantMap());
        const QString key = foundation::propertyListValue<QString>(dictionary, keyKey).value_or(QString());
        // Only the entry with the malformed key is dropped; the other keys keep their relative
        // order.
        if (!foundation::isWellFormedKeyPath(key))
            continue;
        const QVariant ascending = dictionary.value(ascendingKey);
        // A Boolean is taken as it is. Otherwise an integer decides, so 1 is ascending and 0
        // descending. With neither, as when the entry has no "ascending", the fallback 0 makes the
        // key descending.
        const bool isAscending = foundation::propertyListValue<bool>(ascending).value_or(
            foundation::propertyListValue<qint64>(ascending).value_or(0) != 0);
        descriptors.append(mediumSortDescriptor(key, isAscending));
    }
    return descriptors;
}

void TWManagedSort::setSortDescriptors(const QList<foundation::SortDescriptor> &descriptors)
{
    QVariantList entries;
    for (const foundation::SortDescriptor &descriptor : descriptors)
        entries.append(QVariantMap{{keyKey, descriptor.key()}, {ascendingKey, descriptor.ascending()}});
    QString string;
    // With no entries the string stays null, which leads to clearing the attribute rather than
    // storing an empty list.
    if (!entries.isEmpty())
        string = QString::fromUtf8(
            foundation::PropertyListSerialization::dataWithPropertyList(entries, foundation::PropertyListFormat::Xml));
    // A null string is matched against "nothing stored" separately, because Qt compares null and
    // empty strings as equal and the text comparison couldn't tell them apart.
    const QVariant stored = primitiveValueForKey(propertyListStringKey);
    // Re-setting the same sort must not count as a change (the writer is deterministic, so equal sorts read equal).
    if (string.isNull() ? foundation::isNil(stored) : stored.toString() == string)
        return;
    setSortDescriptorsProperyListString(string);
}

void TWManagedSort::setupSortDescriptorsConsideringExistingSorts(
    const QList<std::shared_ptr<TWManagedSort>> &existingSorts)
{
    QList<QList<foundation::SortDescriptor>> existing;
    for (const auto &sort : existingSorts)
        if (sort)
            existing.append(sort->sortDescriptors());

    // With existing sorts by type and by creators, title, rating, the first two defaults are used.
    // The third is chosen, since no existing sort has creators followed by publish date.
    for (const QList<foundation::SortDescriptor> &defaultSort : defaultSortDescriptorsArray()) {
        const bool used = std::any_of(existing.cbegin(), existing.cend(),
                                      [&](const auto &sort) { return firstKeysMatch(sort, defaultSort); });
        if (!used) {
            setSortDescriptors(defaultSort);
            return;
        }
    }

    // Reached only when every default is in use. From here on just the leading key of each
    // existing sort counts, and empty sorts have none to add.
    QSet<QString> firstKeys;
    for (const auto &sort : std::as_const(existing))
        if (!sort.isEmpty())
            firstKeys.insert(sort.first().key());
    QString chosen;
    mediumKeysOf(libraryDocument())
        .enumerateKeyPathsForMediaTypes(
            std::nullopt, false, [](const QString &, bool *) {},
            [&](const QString &keyPath, bool *stop) {
                // The catalogue's key path is put into its sorting form before it is looked up
                // among the leading keys. The stop flag ends the walk at the first free key, so
                // the catalogue's order decides.
                if (!firstKeys.contains(TW::keyPathForSorting(keyPath))) {
                    chosen = keyPath;
                    *stop = true;
                }
            });
    // When every catalogue key already leads some sort, this fixed key is used even if it repeats
    // one.
    if (chosen.isNull())
        chosen = QStringLiteral("creatorsCompositeStringForSorting");
    setSortDescriptors({mediumSortDescriptor(chosen, true)});
}

void TWManagedSort::updateFromRuleEditorRules(const QVariantList &rows)
{
    QList<foundation::SortDescriptor> descriptors;
    for (const QVariant &row : rows) {
        const QVariantList criteria = row.toMap().value(QStringLiteral("criteria")).toList();
        if (criteria.isEmpty())
            continue;
        // A row with a key but no second criterion sorts ascending.
        bool ascending = true;
        if (criteria.size() >= 2) {
            // The direction is either a plain Boolean or an object asked for its "ascending"
            // value. Criteria of "title" and false give a descending title.
            const QVariant &direction = criteria[1];
            if (direction.typeId() == QMetaType::Bool)
                ascending = direction.toBool();
            else
                ascending = foundation::valueForKey(direction, ascendingKey).toBool();
        }
        descriptors.append(mediumSortDescriptor(criteria.first().toString(), ascending));
    }
    // Replaces the whole sort, so rows that all lack criteria clear it.
    setSortDescriptors(descriptors);
}

QString TWManagedSort::title() const
{
    // The null media type asks for names that suit any type, as a saved sort isn't bound to one.
    return localizedTitleForSortDescriptors(sortDescriptors(), QString(), libraryDocument());
}

QStringList TWManagedSortClass::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The dependencies form a chain: the stored text affects the descriptors, and the descriptors
    // affect the title. A write to the text thus reaches observers of both.
    if (key == QLatin1String("sortDescriptors"))
        return {propertyListStringKey};
    if (key == QLatin1String("title"))
        return {QStringLiteral("sortDescriptors")};
    return TWLibraryDocumentManagedObjectClass::keyPathsForValuesAffectingValueForKey(key);
}

const foundation::KeyValuePropertyTable *TWManagedSort::keyValueProperties() const
{
    // Extends the base class's table, which keeps inherited properties reachable by key. The
    // descriptors can be set by key; the title has no setter because it is derived.
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(TWLibraryDocumentManagedObject::keyValueProperties())
            .property(QStringLiteral("sortDescriptors"), &TWManagedSort::sortDescriptors,
                      &TWManagedSort::setSortDescriptors)
            .property(QStringLiteral("title"), &TWManagedSort::title);
    return &table;
}
