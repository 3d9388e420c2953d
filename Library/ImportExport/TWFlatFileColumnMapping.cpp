/*
 * Gives every import target a column name and recognises header texts as targets. The constructor
 * fills three tables in order: the attributes marked as exportable, then column names to keys,
 * then normalised header text to keys. The later tables are built from the first one and from the
 * static pseudo key table. Guessing reduces a header to its letters, looks up the key and turns
 * that back into a column name, so both directions have to use the same naming and normalising
 * methods.
 */
#include "TWFlatFileColumnMapping.h"

#include "BKStringExtensions.h"
#include "LibraryDocumentMediumKeys.h"
#include "ObjectModel.h"

#include <QtCore/QCoreApplication>

namespace {

// One row of the table below. A null tableKey means that the target has no format, and
// formatForPseudoKey then returns a null string without looking at the format member.
struct PseudoKey {
    const char *key;
    const char *name;
    const char *tableKey; // the key of its format in the localised formats table
    const char *format;   // used when the table has no entry
};

// Display names and formats of the pseudo keys, in the order the import handles them.
const PseudoKey pseudoKeyTable[] = {
    {"notesLabeledPseudoKey", "Labeled Notes", "Label: %@, Note: %@", "%1$@: %2$@"},
    {"locationLabeledPseudoKey", "Labeled Location", "Label: %@, Location: %@", "%1$@: %2$@"},
    {"publishersLocationPseudoKey", "Publisher Place", "Publisher: %@, Place: %@", "%2$@: %1$@"},
    {"featuresRegionPseudoKey", "Region", "Region %@", "Region %@"},
    {"buyPlacePseudoKey", "Place of Purchase", "Price: %@, Place: %@", "%1$@, %2$@"},
    {"writersPseudoKey", "Writers", nullptr, nullptr},
    {"creatorFirstNamePseudoKey", "Creator First Name", nullptr, nullptr},
    {"creatorLastNamePseudoKey", "Creator Last Name", nullptr, nullptr},
    {"creatorRoleEditorPseudoKey", "Editor", "(Editor) %@", "(Editor) %@"},
    {"creatorRoleMixerPseudoKey", "Mixer", "(Mix) %@", "(Mix) %@"},
    {"creatorRoleNarratorPseudoKey", "Narrator", "(Narrator) %@", "(Narrator) %@"},
    {"creatorRoleProducerPseudoKey", "Producer", "(Producer) %@", "(Producer) %@"},
    {"creatorRoleTranslatorPseudoKey", "Translator", "(Translator) %@", "(Translator) %@"},
    {"composerRoleArrangementPseudoKey", "Arrangement", "(Arrangement) %@", "(Arrangement) %@"},
    {"editionIsSpecialPseudoKey", "Special Edition", nullptr, nullptr},
    {"loanBorrowerPseudoKey", "Loan Borrower", nullptr, nullptr},
    {"loanEmailPseudoKey", "Loan Email", nullptr, nullptr},
    {"loanDueDatePseudoKey", "Loan Due Date", nullptr, nullptr},
    {"loanStartPseudoKey", "Loan Start", nullptr, nullptr},
    {"loanNotesPseudoKey", "Loan Notes", nullptr, nullptr},
};

// Searches the table in order and returns null for a key that is no pseudo key. The result points
// into static data, so it stays valid.
const PseudoKey *pseudoKeyEntry(const QString &key)
{
    for (const PseudoKey &entry : pseudoKeyTable)
        if (key == QLatin1String(entry.key))
            return &entry;
    return nullptr;
}

} // namespace

TWFlatFileColumnMapping::TWFlatFileColumnMapping(const coredata::EntityDescription *ownedItemEntity,
                                                 const LibraryDocumentMediumKeys *names)
    : m_names(names)
{
    // The map keeps pointers to the entity's attribute descriptions and does not own them, so they
    // have to outlive this object. A null entity leaves only the pseudo keys as targets.
    if (ownedItemEntity)
        for (const coredata::AttributeDescription *attribute : ownedItemEntity->attributes())
            if (attribute->userInfo().contains(QStringLiteral("exportable")))
                m_properties.insert(attribute->name(), attribute);

    // QMap hands out its keys sorted, so if two attributes share a column name, the one later in
    // key order is kept. The pseudo keys must follow, because insert replaces an earlier entry.
    for (const QString &key : m_properties.keys())
        m_columnNamesToKeys.insert(columnNameForKey(key), key);
    for (const QString &key : pseudoKeys())
        m_columnNamesToKeys.insert(columnNameForKey(key), key);

    // An attribute is recognised by its raw key and, when names are given, by its singular and
    // plural display names. The same replacing rule holds here, so a pseudo key's name inserted
    // afterwards wins over an equal attribute name.
    for (const QString &key : m_properties.keys()) {
        m_recognition.insert(normalizedImportKeyWithString(key), key);
        if (m_names) {
            m_recognition.insert(normalizedImportKeyWithString(m_names->localizedNameForKeyPath(key)), key);
            m_recognition.insert(normalizedImportKeyWithString(
                                     m_names->localizedNameForKeyPath(key, u"humanReadablePluralNamesForMediaKeys"_qs)),
                                 key);
        }
    }
    for (const QString &key : pseudoKeys())
        m_recognition.insert(normalizedImportKeyWithString(humanReadableNameForPseudoKey(key)), key);
    // A name without any letter from a to z normalises to the empty string. Its entry has to go
    // after all the insertions, or a header such as "2024" would be recognised as that key.
    m_recognition.remove(QString());
}

const QStringList &TWFlatFileColumnMapping::pseudoKeys()
{
    static const QStringList keys = [] {
        QStringList all;
        for (const PseudoKey &entry : pseudoKeyTable)
            all.append(QLatin1String(entry.key));
        return all;
    }();
    return keys;
}

QString TWFlatFileColumnMapping::humanReadableNameForPseudoKey(const QString &pseudoKey)
{
    const PseudoKey *entry = pseudoKeyEntry(pseudoKey);
    return entry ? QCoreApplication::translate("humanReadableNamesForPseudoKeys", entry->name) : QString();
}

QString TWFlatFileColumnMapping::formatForPseudoKey(const QString &pseudoKey)
{
    const PseudoKey *entry = pseudoKeyEntry(pseudoKey);
    if (!entry || !entry->tableKey)
        return QString();
    // translate returns its source text when there is no translation, so getting the table key
    // back means that the entry is missing. The built-in formats number their arguments: "%2$@:
    // %1$@" for publisher and place puts the place first.
    const QString translated = QCoreApplication::translate("localizedImportedFieldFormats", entry->tableKey);
    return translated == QLatin1String(entry->tableKey) ? QString::fromLatin1(entry->format) : translated;
}

// The suffix alone decides the branch, so a key that ends in "PseudoKey" but is not in the table
// yields no readable name. An attribute without a display name falls back to its key.
QString TWFlatFileColumnMapping::columnNameForKey(const QString &key) const
{
    if (key.endsWith(u"PseudoKey"))
        return BK::iCapitalizedString(humanReadableNameForPseudoKey(key));
    const QString name = m_names ? m_names->localizedNameForKeyPath(key) : QString();
    return BK::iCapitalizedString(name.isEmpty() ? key : name);
}

// Drops digits, blanks, punctuation and letters outside a to z, accented ones included:
// "Release-Date 2" becomes "releasedate" and "Künstler" becomes "knstler".
QString TWFlatFileColumnMapping::normalizedImportKeyWithString(const QString &text)
{
    QString normalized;
    for (QChar c : text.toLower())
        if (c >= u'a' && c <= u'z')
            normalized += c;
    return normalized;
}

// Synonyms are stored as given, while lookups use normalised text, so they must already consist of
// lower-case letters a to z to be found. A synonym replaces an existing entry of the same text.
void TWFlatFileColumnMapping::addSynonyms(const QMap<QString, QStringList> &synonymsByKey)
{
    for (auto it = synonymsByKey.cbegin(); it != synonymsByKey.cend(); ++it)
        for (const QString &synonym : it.value())
            m_recognition.insert(synonym, it.key());
}

QStringList TWFlatFileColumnMapping::guessedColumnNamesForHeaders(const QStringList &headers,
                                                                  bool *firstRowIsData) const
{
    QStringList names;
    int unrecognised = 0;
    for (const QString &header : headers) {
        const QString key = m_recognition.value(normalizedImportKeyWithString(header));
        if (key.isEmpty()) {
            ++unrecognised;
            // An unknown header still gets a target, the labeled notes, so its column is not lost.
            // An empty header gets no column name, yet it counts as unrecognised as well.
            names.append(header.isEmpty() ? QString() : columnNameForKey(u"notesLabeledPseudoKey"_qs));
        } else {
            // A doNotGuessKey match leaves the column without a name but counts as recognised, so
            // it does not make the line look like data.
            names.append(key == doNotGuessKey ? QString() : columnNameForKey(key));
        }
    }
    // The share must exceed 0.8: 4 unknown headers of 5 still make a header line, 5 of 6 (about
    // 0.83) make it data. The test for an empty list avoids dividing zero by zero.
    if (firstRowIsData)
        *firstRowIsData = !headers.isEmpty() && double(unrecognised) / double(headers.size()) > 0.8;
    return names;
}
