#pragma once

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

class LibraryDocumentMediumKeys;
namespace coredata {
class AttributeDescription;
class EntityDescription;
} // namespace coredata

// What a column of a flat file can be imported into: the importable attributes of owned items, the pseudo keys
// (targets that are no attributes) with their formats, the column name of every key, and the recognition of
// header texts. The import sheet shows it; the record import compiles its handlers from it. Main thread.
class TWFlatFileColumnMapping {
public:
    static inline const QString doNotGuessKey = QStringLiteral("__DO_NOT_GUESS__");

    TWFlatFileColumnMapping(const coredata::EntityDescription *ownedItemEntity, const LibraryDocumentMediumKeys *names);

    // Attribute name to description, for the attributes marked "exportable".
    const QMap<QString, const coredata::AttributeDescription *> &availableProperties() const { return m_properties; }
    static const QStringList &pseudoKeys();
    static QString humanReadableNameForPseudoKey(const QString &pseudoKey);
    // The format of a pseudo key: the localised table's entry, else the built-in one.
    static QString formatForPseudoKey(const QString &pseudoKey);

    QString columnNameForKey(const QString &key) const;
    // Column name to key; a pseudo key replaces an attribute of the same name.
    const QHash<QString, QString> &columnNamesToMediaKeys() const { return m_columnNamesToKeys; }
    // Lower case, letters a to z only.
    static QString normalizedImportKeyWithString(const QString &text);
    // Normalised header text to key; synonyms may map to doNotGuessKey.
    const QHash<QString, QString> &normalizedImportKeysToMediaKeys() const { return m_recognition; }
    void addSynonyms(const QMap<QString, QStringList> &synonymsByKey);

    // The guessed column names for a header line (empty for none) and whether the line is data rather than headers.
    QStringList guessedColumnNamesForHeaders(const QStringList &headers, bool *firstRowIsData) const;

private:
    QMap<QString, const coredata::AttributeDescription *> m_properties;
    const LibraryDocumentMediumKeys *m_names;
    QHash<QString, QString> m_columnNamesToKeys;
    QHash<QString, QString> m_recognition;
};
