#pragma once

#include "TWManagedConceptualMedium.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <limits>
#include <optional>

class BKNotificationObserver;
class QMimeData;
class ScriptCommand;

// The entity of owned items.
inline const QString TWMediumEntityName = QStringLiteral("PhysicalMedium");

// Posted (object: the item's context) when the user deleted a sample item, so the document can offer to delete
// the other samples.
inline const QString TWUserRequestedDeleteOfSampleItemNotification =
    QStringLiteral("TWUserRequestedDeleteOfSampleItemNotification");
// Posted by the source list when the titles of its visible sources change.
inline const QString TWRootFlattenedVisibleSourceTitlesDidChangeNotification =
    QStringLiteral("TWRootFlattenedVisibleSourceTitlesDidChange");

// The class side of owned items: custom fields read, sort and edit like other string keys, the buy price is a
// currency text, and the shelf titles are a composite string.
class TWManagedPhysicalMediumClass : public TWManagedConceptualMediumClass {
public:
    using TWManagedConceptualMediumClass::TWManagedConceptualMediumClass;

    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
    int valueTypeForKey(const QString &key) const override;
    bool isValueEditableAtKey(const QString &key) const override;
    // "mediaForAppleScript".
    QString pluralApplescriptContainerObjectiveCAttributeKey() const override;
};

// An item the user has in a library: an owned copy in the user's own library, a copy in a friend's library, and
// (through subclasses) an item of the media-library mirror. Besides the copy's own fields it carries the values
// of the user's custom fields, names the undo steps of its changes, and knows which shelves show it. Also the home
// of the media types and their display names. Made by the library context; main thread.
class TWManagedPhysicalMedium : public TWManagedConceptualMedium {
public:
    TWManagedPhysicalMedium();
    ~TWManagedPhysicalMedium() override;

    static const TWManagedPhysicalMediumClass &classObject();

    // ---- Media types (shared lists, built once) --------------------------------------------------------------

    static const QStringList &bramblyLibraryNativeMediaTypes();
    static const QStringList &iTunesMediaTypes();
    static const QStringList &mediaTypes();
    // The display name from "humanReadableNamesForMediaTypes"; no type names the receiving class's entity.
    static QString localizedNameForMediaType(const QString &mediaType,
                                             const TWManagedObjectClass &receiver = classObject());
    static QString localizedPluralNameForMediaType(const QString &mediaType,
                                                   const TWManagedObjectClass &receiver = classObject());
    // The types of the media, leaving out deleted media and empty types.
    static QSet<QString> mediaTypesRepresentedInMedia(const QList<std::shared_ptr<TWManagedAbstractMedium>> &media);
    // The property names the resources "propertiesRelevantToMediaType<type>.plist" list for the types; empty
    // for types without one.
    static QSet<QString> propertiesRelevantToMediaTypes(const QSet<QString> &mediaTypes);
    // "Book", "Books", "Books & Movies", "Items" (more types than the maximum).
    static QString localizedPluralNamesForMediaTypesRepresentedInMedia(
        const QList<std::shared_ptr<TWManagedAbstractMedium>> &media,
        qsizetype maximumTypesBeforeGeneralization = std::numeric_limits<qsizetype>::max());
    // The same for the items among objects in values, read in place: a shelf's whole list is not copied for it.
    static QString localizedPluralNamesForMediaTypesRepresentedInMedia(
        const QVariantList &media, qsizetype maximumTypesBeforeGeneralization = std::numeric_limits<qsizetype>::max());
    // The format (one "%@") filled with the medium's capitalised type name: "Delete %@" gives "Delete Book".
    static QString localizedMenuAppropriateStringForMedium(const TWManagedAbstractMedium &medium,
                                                           const QString &actionFormat);
    static QString localizedMenuAppropriateStringForMedia(const QList<std::shared_ptr<TWManagedAbstractMedium>> &media,
                                                          const QString &disabledActionName,
                                                          const QString &singularActionFormat,
                                                          const QString &pluralActionFormat);

    // ---- Attributes ------------------------------------------------------------------------------------------

    QString buyPrice() const;
    void setBuyPrice(const QString &price);
    QDateTime purchaseDate() const;
    void setPurchaseDate(const QDateTime &date);
    QString conditionSingularString() const;
    bool used() const;
    bool rare() const;
    bool isSigned() const;
    QString serialNumber() const;
    QString key() const;
    QString locationSingularString() const;
    void setLocationSingularString(const QString &location);
    QString ownerSingularString() const;
    // Field key -> value; empty when no field has a value.
    QVariantMap customAttributesDictionary() const;
    std::shared_ptr<TWLibraryDocumentManagedObject> loan() const;
    QList<std::shared_ptr<TWManagedObject>> includedShelves() const;
    QList<std::shared_ptr<TWManagedObject>> excludedShelves() const;

    // Normalises what the user typed: a bare word becomes "http://www.<word>.com", a dotted name gains "http://",
    // the path of an existing file becomes a file URL; text with a scheme is kept.
    void setAssociatedURL(const QString &url) override;

    // ---- Derived values --------------------------------------------------------------------------------------

    // The title cut before the first of ":/-[({.!?+" standing at its third character or later.
    QString shortTitle() const;
    QStringList titleStringsForMatching() const;
    double buyPriceForSorting() const;
    QSet<QString> containingSourcePersistentIdentifiers() const
    {
        return QSet<QString>(m_containingSourcePersistentIdentifiers.cbegin(),
                             m_containingSourcePersistentIdentifiers.cend());
    }
    // Items read by the same shelves share one list: its data identifies the combination.
    const QStringList &containingSourcePersistentIdentifierList() const
    {
        return m_containingSourcePersistentIdentifiers;
    }
    bool isContainedInSourceWithPersistentIdentifier(const QString &identifier) const
    {
        return m_containingSourcePersistentIdentifiers.contains(identifier);
    }
    void addContainingSourcePersistentIdentifier(const QString &identifier);
    void removeContainingSourcePersistentIdentifier(const QString &identifier);
    // The titles of the user shelves showing the item, one per line.
    QString containingShelfTitlesCompositeString() const;
    // What the source list answers: the titles of the user shelves, in source-list order, whose identifiers are
    // among the given ones. Installed by the source list; without it no shelf titles are known.
    using ShelfTitlesFunction =
        std::function<QStringList(LibraryDocumentInterface *document, const QSet<QString> &sourceIdentifiers)>;
    static void setContainingShelfTitlesFunction(ShelfTitlesFunction function);

    // ---- Editing ---------------------------------------------------------------------------------------------

    // Names the undo step after the change ("Change Title of Book to Dune", "Change Book into Movie").
    bool setValue(const QVariant &value, const QString &key, bool withUndo) override;
    // Also ends the item's loan, and tells the document when a sample item went.
    bool userRequestsDeleteWithUndo(bool withUndo) override;
    // The cover the user chose: from a dropped or pasted item (its link or its image data), from a file or web
    // address, or from image data. False when nothing changed.
    bool setCustomCoverFromPasteboardItem(const QMimeData &item, bool withUndo);
    bool setCustomCoverFromImageURL(const QUrl &url, const QByteArray &imageData, bool withUndo);
    // Back to the downloaded cover; false unless the item is the user's and its cover custom.
    bool removeCustomCoverWithUndo(bool withUndo);

    // ---- Key-value coding ------------------------------------------------------------------------------------

    // Custom field keys (also with "ForSorting") read and write the field dictionary.
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;
    // Every write of the field dictionary announces exactly the fields it changes, so observers of one field do
    // not also hear of the dictionary (the class still names it as what a field depends on).
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
    // With the custom fields at the top level, so copies, the pasteboard and the search index carry them.
    TWAttributeDictionary attributeDictionaryExcludingRelationships(bool excludeRelationships) const override;
    using TWManagedObject::attributeDictionaryExcludingRelationships;

    // ---- Scripting -------------------------------------------------------------------------------------------

    // Between scripting class names ("book", "user shelf"), entities, media types and element keys
    // ("booksForAppleScript"); null where the tables have no answer.
    static QString entityNameForAppleScriptClassName(const QString &className);
    static QString mediaTypeForAppleScriptClassName(const QString &className);
    static QString mediaTypeForAppleScriptKeyName(const QString &keyName);
    static QString appleScriptKeyNameForMediaType(const QString &mediaType);
    // The native media type a free text (a format or category column) names: one of the type's recognition
    // strings equal to the text, else the type whose strings the text contains most often; null on a tie or none.
    static QString mediaTypeSuggestedByString(const QString &text);

    // The scripting class by the item's type: "book" and 'B00K', ..., "medium" and 'M3BK' for other types.
    virtual QString className() const;
    virtual quint32 classCode() const;
    // The first cover link the item has, from the large one down.
    QString coverImageURLStringForAppleScript() const;
    // A custom cover from an image file or an image's web address; only for the user's own items, without undo.
    void setCoverImageURLStringForAppleScript(const QString &urlString);
    QList<std::shared_ptr<TWManagedObject>> shelvesForAppleScript() const;
    QList<std::shared_ptr<TWManagedObject>> userShelvesForAppleScript() const;
    // The "refetch" command: queues a refresh of the item from the online catalogue.
    void handleRefetchScriptCommand();
    // The "add" and "remove" verbs sent to an item: the item becomes the command's direct parameter and the command
    // does what it does for any media.
    QVariant handleLibraryScriptCommand(ScriptCommand &command);

    // "<key>ForAppleScript" reads a composite string as a list of its lines (the primary description as a new
    // rich text) and writes a string, or a list joined by linefeeds; writes of other values, and of any other
    // unknown key, are ignored.
    QVariant valueForUndefinedKey(const QString &key) const override;
    void setValueForUndefinedKey(const QVariant &value, const QString &key) override;

    // ---- Completions and sorting labels ----------------------------------------------------------------------

    // The values the user may mean while typing `text` for the key path: values used in the document's library,
    // the attribute's preset values and, for countries and languages, the system's lists; those starting with
    // the text (case-insensitive, numbers by value), sorted, each once. Nothing when the key path offers no
    // completion or the library could not be read (the error is presented).
    static std::optional<QStringList> possibleCompletionsOfString(const QString &text, const QString &keyPath,
                                                                  LibraryDocumentInterface *document);
    // The label under which the item is listed when sorted by the key path ("★★½", "yesterday, 09:15 PM",
    // "unpriced").
    QString sortingLabelStringForKeyPath(const QString &keyPath) const;

    void willTurnIntoFault() override;

private:
    void setCustomFieldValue(const QVariant &value, const QString &fieldKey);
    void replaceCustomAttributesDictionary(const QVariant &dictionary);

    // Each identifier once. A short list rather than a hash set: an item is on a few shelves, every shelf adds its
    // identifier to each of its items, and a set per item of a large library would cost its memory many times over.
    QStringList m_containingSourcePersistentIdentifiers;
    mutable std::shared_ptr<BKNotificationObserver> m_flattenedVisibleSourceTitlesDidChangeObserver;
};

using TWManagedPhysicalMediumPtr = std::shared_ptr<TWManagedPhysicalMedium>;
