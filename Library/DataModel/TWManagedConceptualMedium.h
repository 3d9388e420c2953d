#pragma once

#include "Error.h"
#include "TWAttributedString.h"
#include "TWManagedAbstractMedium.h"

#include <QtCore/QDateTime>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

class TWCreateMediumOperation;
class TWManagedAbstractSynopsis;
class TWManagedSynopsis;
class TWManagedUserSynopsis;

// The class side of the library's items: what the derived keys depend on, and their standard order.
class TWManagedConceptualMediumClass : public TWManagedAbstractMediumClass {
public:
    using TWManagedAbstractMediumClass::insertManagedObjectWithAttributeDictionary;
    using TWManagedAbstractMediumClass::TWManagedAbstractMediumClass;

    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
    // Creators, series, publish date, creation date and UUID, each ascending.
    QList<foundation::SortDescriptor> standardSortDescriptors() const override;
    // The rating is left out of the inserted values: it belongs to the rating holder the insertion finds.
    std::shared_ptr<TWManagedObject>
    insertManagedObjectWithAttributeDictionary(const QVariantMap &attributeDictionary,
                                               LibraryDocumentInterface *libraryDocument, bool withUndo) const;
};

// An item of a library: an owned copy, a wish or a friend's item. Most are born from a scanned or typed code and
// filled from the online catalogue; this class keeps the lookup that is still owed to a new item, merges
// downloaded values without overwriting what the user changed since the last download, and answers who may edit
// or delete the item, whether it matches a typed number, its descriptions and its link. Made by the library
// context; main thread.
class TWManagedConceptualMedium : public TWManagedAbstractMedium {
public:
    // The keys of an item dictionary whose change replaces the cover.
    static const QStringList &coverImageURLKeys();

    TWManagedConceptualMedium();
    ~TWManagedConceptualMedium() override;

    static const TWManagedConceptualMediumClass &classObject();

    // ---- Attributes ------------------------------------------------------------------------------------------

    QDateTime creationDate() const;
    void setCreationDate(const QDateTime &date);
    // The kind of lookup still owed to the item ("byASIN", "byEAN", "byKeywords"); null when none is owed.
    QString creationFetchKeyName() const;
    void setCreationFetchKeyName(const QString &keyName);
    // Why the last creation lookup failed; a null error while none has.
    foundation::Error creationFetchingError() const;
    void setCreationFetchingError(const foundation::Error &error);
    QByteArray networkDictionaryData() const;
    void setNetworkDictionaryData(const QByteArray &data);
    QDateTime amazonLastLookupDate() const;
    void setAmazonLastLookupDate(const QDateTime &date);
    QDateTime amazonLastPricesLookupDate() const;
    void setAmazonLastPricesLookupDate(const QDateTime &date);
    QDateTime amazonLastSynopsesLookupDate() const;
    void setAmazonLastSynopsesLookupDate(const QDateTime &date);
    QString associatedURL() const;
    virtual void setAssociatedURL(const QString &url);
    bool hasExperienced() const;
    void setHasExperienced(bool experienced);
    bool privateCollection() const;
    void setPrivateCollection(bool isPrivate);
    QString foreignUUIDString() const;
    QString notes() const;
    void setNotes(const QString &notes);
    std::shared_ptr<TWManagedObject> rootShelf() const;
    void setRootShelf(const std::shared_ptr<TWManagedObject> &rootShelf);
    std::shared_ptr<TWManagedObject> creationReason() const;
    std::shared_ptr<TWManagedUserSynopsis> userSynopsis() const;
    void setUserSynopsis(const std::shared_ptr<TWManagedUserSynopsis> &synopsis);
    QList<std::shared_ptr<TWManagedSynopsis>> amazonSynopses() const;

    // Kept in memory only, for the lookups of the online catalogue.
    std::shared_ptr<TWCreateMediumOperation> creationOperation() const { return m_creationOperation; }
    void setCreationOperation(std::shared_ptr<TWCreateMediumOperation> operation);
    QDateTime amazonLastPricesStartLookupDate() const { return m_amazonLastPricesStartLookupDate; }
    void setAmazonLastPricesStartLookupDate(const QDateTime &date) { m_amazonLastPricesStartLookupDate = date; }
    QDateTime amazonLastSynopsesStartLookupDate() const { return m_amazonLastSynopsesStartLookupDate; }
    void setAmazonLastSynopsesStartLookupDate(const QDateTime &date) { m_amazonLastSynopsesStartLookupDate = date; }

    // ---- Creation lookup -------------------------------------------------------------------------------------

    // Queues the creation lookup on the document's lookup queue when one is owed and none is alive.
    void scheduleCreationOperation();
    QString creationFetchKeyValue() const;
    // What a lookup of that kind sends for this item; null when the item has nothing to send.
    QString fetchKeyValueForKeyName(const QString &keyName) const;
    // Whether the failed lookup is worth trying again: cancelled, a network failure, or refused by the catalogue.
    bool creationOfferRetryToUser() const;
    // "Error: <description>"; null without an error.
    QString creationFetchingErrorLocalizedDescription() const;

    // ---- Downloaded values -----------------------------------------------------------------------------------

    // Merges a refresh: a value the user changed since the last download is kept; null values change nothing. No
    // undo is recorded. A partial dictionary (not complete) adds to the stored downloaded values.
    void updateAttributesFromItemDictionary(const QVariantMap &itemDictionary, bool dictionaryIsComplete = true);
    // Overwrites from the dictionary (a null value clears the attribute): the first fill of a new item, and the
    // user's return to the catalogue's values.
    void revertAttributesFromItemDictionary(const QVariantMap &itemDictionary);
    // Synopses come with their own lookup; nothing to do here.
    void revertSynopsesFromItemDictionary(const QVariantMap &) {}
    void _storeDownloadedItemDictionary(const QVariantMap &itemDictionary, bool dictionaryIsComplete);
    // The values of the last download; empty when there are none or the stored data is unreadable (then removed).
    QVariantMap networkDictionary() const;
    // Raises foundation::Exception (NSInvalidArgumentException) when the dictionary is no property list.
    void setNetworkDictionary(const QVariantMap &dictionary);
    void clearNetworkDictionary();
    // Puts box dimensions that still hold downloaded values in order: length the smallest, height the largest.
    void updatePhysicalSizeIfNeeded();

    // ---- Ownership, matching, descriptions, links --------------------------------------------------------------

    bool isInUsersPersonalLibrary() const;
    bool isEditableByUser() const { return isInUsersPersonalLibrary(); }
    bool isDeletableByUser() const override;
    virtual bool isDraggableByUser() const { return true; }

    // A typed or scanned number: the store number, an EAN-13 (with or without add-on) of a book whose store number
    // is its ISBN, the EAN, or the item's UUID in any case.
    bool matchesNumericIdentifierString(const QString &identifier) const;

    // The user's description when it has text, else the downloaded one that sorts first.
    std::shared_ptr<TWManagedAbstractSynopsis> synopsisForPrimaryDescription() const;
    TWAttributedString primaryDescriptionAttributedString() const;
    QString primaryDescriptionString() const;
    TWAttributedString userSynopsisAttributedString() const;
    // Creates the user's synopsis for a first text; an empty text empties it (the sweep removes it later).
    void setUserSynopsisAttributedString(const TWAttributedString &text);

    // The link the user attached, else for a book with a store number or ISBN the store's reader page; may be
    // invalid.
    QUrl bestAssociatedURL() const;
    // Only web, mail and file links are opened: the stored text may come from another library. False when
    // nothing was opened.
    bool openBestAssociatedURL() const;
    // Shows a linked file in the file manager; false for anything but an existing file.
    bool revealInFinderBestAssociatedURL() const;
    // Where the desktop opens and reveals links; replaceable so tests see the requests. Null restores the
    // desktop's.
    using AssociatedURLHandler = std::function<bool(const QUrl &url, bool reveal)>;
    static void setAssociatedURLHandlerForTesting(AssociatedURLHandler handler);

    // ---- Lifecycle and key-value coding ----------------------------------------------------------------------

    void awakeFromInsert() override;
    // A lookup owed when the library was last closed shows as cancelled, ready to be tried again.
    void awakeFromFetch() override;
    void willSave() override;
    void prepareForDeletion() override;
    bool userRequestsDeleteWithUndo(bool withUndo) override;

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;

protected:
    // Sets the modelled value itself, for setters that normalise before storing.
    void setPrimitiveAssociatedURL(const QString &url);

private:
    void cancelCreationOperation();

    std::shared_ptr<TWCreateMediumOperation> m_creationOperation;
    QDateTime m_amazonLastPricesStartLookupDate;
    QDateTime m_amazonLastSynopsesStartLookupDate;
};

using TWManagedConceptualMediumPtr = std::shared_ptr<TWManagedConceptualMedium>;

// Stored form of errors in transformable attributes: domain, code and the texts of the user info.
QVariantMap TWPropertyListFromError(const foundation::Error &error);
foundation::Error TWErrorFromPropertyList(const QVariant &propertyList);
