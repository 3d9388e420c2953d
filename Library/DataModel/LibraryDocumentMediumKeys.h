#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

class TWCustomFieldDescription;

namespace TW {
// Markers inside the key catalogue: the element after a separator is a group title; the element after a
// single-type marker is a media type, and the keys up to the next marker apply to that type only.
inline const QString TWSeparatorMarker = QStringLiteral("TWSeparatorMarker");
inline const QString TWSingleTypeOnlyMarker = QStringLiteral("TWSingleTypeOnlyMarker");
} // namespace TW

// The medium keys the library document offers the user (list columns, sorts, rules, inspector fields, import
// mapping) in one ordered, grouped catalogue, and the display names of key paths for the media types in view.
// The document owns one and tells it where its custom fields are; everything that needs key names or the custom
// fields (rules, search) reads them here. Main thread.
class LibraryDocumentMediumKeys {
public:
    // The document's custom fields in the document's order, read anew on every use.
    using CustomFieldsFunction = std::function<QList<std::shared_ptr<TWCustomFieldDescription>>()>;
    using StopFlagBlock = std::function<void(const QString &value, bool *stop)>;

    explicit LibraryDocumentMediumKeys(CustomFieldsFunction customFields = {});

    void setCustomFieldsFunction(CustomFieldsFunction customFields) { m_customFields = std::move(customFields); }
    QList<std::shared_ptr<TWCustomFieldDescription>> customFields() const;
    QStringList customFieldKeys() const;

    // The catalogue: a fixed head, the custom field keys, a fixed tail, with the markers above.
    QStringList interestingAttributeKeysSeparatedByMarkers() const;

    // Walks the catalogue for the media types (none: every media type). The separator block gets each non-empty
    // group title and, for a type-only part whose type is among the media types, the type's plural name; the
    // attribute block gets the key paths that apply to the media types, each once unless duplicates are allowed.
    // Either block may set the stop flag to end the walk.
    void enumerateKeyPathsForMediaTypes(const std::optional<QStringList> &mediaTypes, bool allowDuplicateKeyPaths,
                                        const StopFlagBlock &separatorBlock, const StopFlagBlock &attributeBlock) const;

    // Display names of key paths; a null string stands for no name. The standard table is
    // "humanReadableNamesForMediaKeys"; a table's key is a key path, or a key path + "." + a media type.
    QString localizedNameForKeyPath(const QString &keyPath) const;
    QString localizedNameForKeyPath(const QString &keyPath, const QStringList &mediaTypes) const;
    QString localizedNameForKeyPath(const QString &keyPath, const QString &table) const;
    QString localizedNameForKeyPath(const QString &keyPath, const QString &table, const QStringList &mediaTypes) const;
    QString localizedNameForKeyPath(const QString &keyPath, const QString &table, const QStringList &mediaTypes,
                                    const QString &failureString) const;
    // The name of the key path's sorting form, capitalised; the series sorts by series, then title.
    QString localizedNameForSortingKeyPath(const QString &keyPath, const QStringList &mediaTypes) const;

private:
    CustomFieldsFunction m_customFields;
};
