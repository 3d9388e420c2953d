/*
 * Holds the ordered catalogue of medium keys and finds the names shown for them. The catalogue is
 * one flat list in which marker elements open groups; enumerateKeyPathsForMediaTypes reads the
 * markers back and reports headings and keys to its two blocks. Names come from the custom fields
 * or from string tables, refined by media type where one has wording of its own. The only state is
 * the function that supplies the custom fields, asked anew each time so that changes to them show.
 */
#include "LibraryDocumentMediumKeys.h"

#include "BKKeyPathFunctions.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWCustomFieldDescription.h"
#include "TWMediumKeyPathHolder.h"
#include "TWPhysicalMediumInfo.h"
#include "TWStringWords.h"

#include <QtCore/QSet>

using namespace TW;

namespace {

const QString standardTable = QStringLiteral("humanReadableNamesForMediaKeys");
const QString customAttributesPlaceholder = QStringLiteral("Custom attributes...");

// A marker and its title form a pair that the enumeration consumes together, so the title must be
// present even when empty. An empty title reports no heading but still ends a restriction to one
// media type.
QStringList group(const QString &title, const QStringList &keys)
{
    return QStringList{TWSeparatorMarker, title} + keys;
}

// The keys count only for this media type, up to the next marker.
QStringList typeOnly(const QString &mediaType, const QStringList &keys)
{
    return QStringList{TWSingleTypeOnlyMarker, mediaType} + keys;
}

// Ends with an open "custom fields" group that has no keys yet: customFieldKeys() must follow
// directly to fall under that heading.
const QStringList &catalogueHead()
{
    static const QStringList head =
        group(QString(), {QStringLiteral("title"), QStringLiteral("seriesSingularString"),
                          QStringLiteral("creatorsCompositeString"), QStringLiteral("rating"),
                          QStringLiteral("hasExperienced"), QStringLiteral("type")}) +
        QStringList{TWSeparatorMarker, QStringLiteral("custom fields")};
    return head;
}

const QStringList &catalogueTail()
{
    // Built once, so the group titles keep the language in use at the first call.
    static const QStringList tail = [] {
        const QString composers = QStringLiteral("composersCompositeString");
        const QString tracks = QStringLiteral("tracksCompositeString");
        const QString minutes = QStringLiteral("minutes");
        const QString platforms = QStringLiteral("platformsCompositeString");
        const QString key = QStringLiteral("key");
        QStringList keys;
        keys += group(foundation::localizedString(QStringLiteral("secondary stuff")),
                      {QStringLiteral("subtitle"), QStringLiteral("numberInSeries"),
                       QStringLiteral("genresCompositeString"), QStringLiteral("publishersCompositeString"),
                       QStringLiteral("publishDate"), QStringLiteral("editionsCompositeString"),
                       QStringLiteral("featuresCompositeString"), QStringLiteral("formatSingularString"),
                       QStringLiteral("numberOfMedia"), QStringLiteral("languagesCompositeString"),
                       QStringLiteral("audienceRecommendedAgeSingularString"), QStringLiteral("notes"),
                       QStringLiteral("coverImageColorsCompositeString")});
        keys += group(foundation::localizedString(QStringLiteral("collecting")),
                      {QStringLiteral("price"), QStringLiteral("currentValue"), QStringLiteral("buyPrice"),
                       QStringLiteral("purchaseDate"), QStringLiteral("serialNumber"), QStringLiteral("used"),
                       QStringLiteral("conditionSingularString"), QStringLiteral("isSigned"), QStringLiteral("rare"),
                       QStringLiteral("privateCollection")});
        // Several keys, such as the composers and minutes, stand in more than one of the following
        // groups; the enumeration decides whether they are reported again.
        keys += typeOnly(TWBookMediaType, {QStringLiteral("illustratorsCompositeString"), QStringLiteral("pages")});
        keys += typeOnly(TWMovieMediaType,
                         {QStringLiteral("actorsCompositeString"), QStringLiteral("screenwritersCompositeString"),
                          QStringLiteral("cinematographersCompositeString"), composers,
                          QStringLiteral("theatricalDate"), minutes});
        keys += typeOnly(TWMusicMediaType, {composers, QStringLiteral("conductorsCompositeString"), tracks, minutes});
        keys += typeOnly(TWVideoGameMediaType, {platforms, QStringLiteral("minimumPlayers"),
                                                QStringLiteral("maximumPlayers"), key, composers});
        keys += typeOnly(TWSoftwareMediaType, {platforms, key});
        keys += typeOnly(TWToyMediaType, {QStringLiteral("maximumPlayers"), QStringLiteral("minimumPlayers")});
        keys += typeOnly(TWiTunesAlbumMediaType, {composers, tracks, minutes});
        keys += typeOnly(TWiTunesShowMediaType, {tracks});
        const QString loan = QStringLiteral("loan");
        keys +=
            group(foundation::localizedString(QStringLiteral("where")),
                  {BKKeyPathFromKeys({loan, QStringLiteral("borrower"), QStringLiteral("fullName")}),
                   BKKeyPathFromKeys({loan, QStringLiteral("dueDate")}),
                   BKKeyPathFromKeys({loan, QStringLiteral("daysOverdue")}), QStringLiteral("locationSingularString"),
                   QStringLiteral("ownerSingularString"), QStringLiteral("containingShelfTitlesCompositeString")});
        keys += group(foundation::localizedString(QStringLiteral("physical attributes")),
                      {QStringLiteral("boxLengthInInches"), QStringLiteral("boxWidthInInches"),
                       QStringLiteral("boxHeightInInches"), QStringLiteral("boxWeightInPounds"),
                       QStringLiteral("associatedURL")});
        keys += group(foundation::localizedString(QStringLiteral("creation")),
                      {QStringLiteral("creationDate"), QStringLiteral("deweyDecimal"),
                       QStringLiteral("libraryOfCongressCallNumber"), QStringLiteral("ean"), QStringLiteral("isbn"),
                       QStringLiteral("asin"), QStringLiteral("countryCode")});
        return keys;
    }();
    return tail;
}

// The table's text for the key, or a null string when the table has none (a missing text reads as its key).
QString tableText(const QString &key, const QString &table)
{
    const QString text = foundation::localizedString(key, table);
    // A text that happens to equal its key also counts as missing.
    return text == key ? QString() : text;
}

} // namespace

LibraryDocumentMediumKeys::LibraryDocumentMediumKeys(CustomFieldsFunction customFields)
    : m_customFields(std::move(customFields))
{}

QList<TWCustomFieldDescriptionPtr> LibraryDocumentMediumKeys::customFields() const
{
    // The function may be empty, which stands for a document without custom fields.
    return m_customFields ? m_customFields() : QList<TWCustomFieldDescriptionPtr>();
}

QStringList LibraryDocumentMediumKeys::customFieldKeys() const
{
    QStringList keys;
    for (const TWCustomFieldDescriptionPtr &field : customFields()) {
        if (field)
            keys.append(field->propertyName());
    }
    return keys;
}

QStringList LibraryDocumentMediumKeys::interestingAttributeKeysSeparatedByMarkers() const
{
    return catalogueHead() + customFieldKeys() + catalogueTail();
}

void LibraryDocumentMediumKeys::enumerateKeyPathsForMediaTypes(const std::optional<QStringList> &mediaTypes,
                                                               bool allowDuplicateKeyPaths,
                                                               const StopFlagBlock &separatorBlock,
                                                               const StopFlagBlock &attributeBlock) const
{
    // No list means every media type, whereas an empty list means none: then only the keys outside
    // the groups of a single type are reported.
    const QStringList types = mediaTypes ? *mediaTypes : TWPhysicalMediumInfo::mediaTypes();
    QSet<QString> given;
    QString currentType;
    bool stop = false;
    const QStringList catalogue = interestingAttributeKeysSeparatedByMarkers();
    // Both blocks can set the stop flag, and it is checked before each further element, so nothing
    // more is reported after the call that set it.
    for (qsizetype index = 0; index < catalogue.size() && !stop; ++index) {
        const QString &element = catalogue.at(index);
        if (element == TWSeparatorMarker || element == TWSingleTypeOnlyMarker) {
            // The marked element is consumed here, never walked as a key.
            const QString next = index + 1 < catalogue.size() ? catalogue.at(++index) : QString();
            if (element == TWSeparatorMarker) {
                currentType.clear();
                if (separatorBlock && !next.isEmpty())
                    separatorBlock(next, &stop);
            } else {
                // Remembered even for a type that is not wanted, because the keys that follow are
                // skipped by comparing with it.
                currentType = next;
                // The heading is reported before its keys are looked at, so it can stand alone:
                // with video games and toys wanted and no duplicates allowed, both player counts
                // are given under the games and none is left for the toys.
                if (separatorBlock && types.contains(next))
                    separatorBlock(TWPhysicalMediumInfo::localizedPluralNameForMediaType(next), &stop);
            }
            continue;
        }
        // Without an attribute block the walk still goes on for the sake of the headings.
        if (!attributeBlock || element == customAttributesPlaceholder)
            continue;
        if (!allowDuplicateKeyPaths && given.contains(element))
            continue;
        // Must come before the key is marked as given. With only music wanted, the composers in
        // the movie group are skipped here without being marked, and so are still reported under
        // music.
        if (!currentType.isEmpty() && !types.contains(currentType))
            continue;
        given.insert(element);
        attributeBlock(element, &stop);
    }
}

QString LibraryDocumentMediumKeys::localizedNameForKeyPath(const QString &keyPath) const
{
    return localizedNameForKeyPath(keyPath, standardTable);
}

QString LibraryDocumentMediumKeys::localizedNameForKeyPath(const QString &keyPath, const QStringList &mediaTypes) const
{
    return localizedNameForKeyPath(keyPath, standardTable, mediaTypes);
}

QString LibraryDocumentMediumKeys::localizedNameForKeyPath(const QString &keyPath, const QString &table) const
{
    return localizedNameForKeyPath(keyPath, table, QStringList());
}

// An unnamed key shows as its own path, freed of its sorting form, instead of as nothing. Callers
// that need to know that there is no name pass a null failure string to the overload below.
QString LibraryDocumentMediumKeys::localizedNameForKeyPath(const QString &keyPath, const QString &table,
                                                           const QStringList &mediaTypes) const
{
    return localizedNameForKeyPath(keyPath, table, mediaTypes, keyPathFromKeyPathForSorting(keyPath));
}

QString LibraryDocumentMediumKeys::localizedNameForKeyPath(const QString &keyPath, const QString &table,
                                                           const QStringList &mediaTypes,
                                                           const QString &failureString) const
{
    if (keyPath.isNull())
        return QString();
    QString key = keyPath;
    // The name belongs to the plain key, so the sorting form is undone first. For the series the
    // result also names the title, in the form "series (title)"; the inner calls use plain keys
    // and so do not come back to this branch.
    if (key.endsWith(TWKeySuffixForSorting)) {
        key = keyPathFromKeyPathForSorting(key);
        if (key == u"seriesSingularString") {
            const QString series = localizedNameForKeyPath(key, table, mediaTypes, failureString);
            const QString title = localizedNameForKeyPath(QStringLiteral("title"), table, mediaTypes, failureString);
            return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("%@ (%@)")), series, title);
        }
    }
    // Custom fields are named by their descriptions and not by the tables, and media types play no
    // part in their names.
    if (TWCustomFieldDescription::keyIsCustomField(key)) {
        static const QString linefeedSuffix = QStringLiteral(".componentsSeparatedByLinefeed");
        // A path to the field's separate lines shares the name of the field itself.
        if (key.endsWith(linefeedSuffix))
            key.chop(linefeedSuffix.size());
        for (const TWCustomFieldDescriptionPtr &field : customFields()) {
            if (field && field->propertyName() == key)
                return field->name();
        }
        // A custom key without a description answers with itself, not with the failure string, so
        // even a caller that passed a null one gets text here.
        return key;
    }
    // The given table goes first, then the standard one, then the failure string; the result may
    // still be null when that is null.
    QString generic = tableText(key, table);
    if (generic.isNull() && table != standardTable)
        generic = tableText(key, standardTable);
    if (generic.isNull())
        generic = failureString;

    QStringList names;
    // Asks for a wording per type under the key with the type appended. The inner call gets no
    // media types, which keeps the recursion one level deep, and gets the generic name as its
    // failure string, so a type without its own wording adds the generic name. Equal names are
    // collected once.
    for (const QString &mediaType : mediaTypes) {
        const QString name = localizedNameForKeyPath(key + u'.' + mediaType, table, QStringList(), generic);
        if (!name.isNull() && !names.contains(name))
            names.append(name);
    }
    // All the types agree, or there is just one: its wording fits, whether special or generic.
    if (names.size() == 1)
        return names.first();
    // Two special wordings are joined as "A or B". If one of the two is the generic name, that
    // name alone already covers both.
    if (names.size() == 2 && names.first() != generic && names.last() != generic)
        return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("%@ or %@")), names.first(),
                                            names.last());
    // Also the answer without media types and for three or more different names.
    return generic;
}

QString LibraryDocumentMediumKeys::localizedNameForSortingKeyPath(const QString &keyPath,
                                                                  const QStringList &mediaTypes) const
{
    // The sorting form is made first, since only that gives the series its title in parentheses;
    // the finished text is then capitalized as a whole.
    return capitalizedString(localizedNameForKeyPath(keyPathForSorting(keyPath), mediaTypes));
}
