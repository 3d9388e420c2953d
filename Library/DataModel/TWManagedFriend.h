#pragma once

#include "Person.h"
#include "TWManagedLibrary.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QSet>

#include <functional>
#include <optional>

namespace foundation {
class Error;
}

class LibraryDocumentInterface;
class TWHUDProgressPanelWindowController;
class TWManagedPhysicalMedium;

// The format version of the shared-library files this program writes and reads; a file whose "earliest compatible
// file format version" is above it is left alone.
inline constexpr double TWReadOnlySharedLibraryFileFormatVersion = 1.1;
inline constexpr double TWReadOnlySharedLibraryEarliestCompatibleFileFormatVersion = 1.0;
inline const QString TWReadOnlySharedLibraryEarliestCompatibleFileFormatVersionKey =
    QStringLiteral("earliest compatible file format version");
// The dump's two top-level dictionaries and the key of a medium entry's nested cover dictionary.
inline const QString TWReadOnlySharedLibraryMediaKey = QStringLiteral("media");
inline const QString TWReadOnlySharedLibraryShelvesKey = QStringLiteral("shelves");
inline const QString TWReadOnlySharedLibraryCoverImageKey = QStringLiteral("CoverImage");

// Error codes of TWErrorDomain about merging a friend's library.
inline constexpr int TWFriendLibraryMergeEntryErrorCode = 200;
inline constexpr int TWFriendLibraryCorruptErrorCode = 201;

// What a shared library carries of a physical medium, for the writer and for the merge alike: attribute name -> key
// path in a medium entry. The eight cover attributes go under "CoverImage"; every other attribute the model marks
// "exportable" goes under its own name. Built once from the library model; any thread.
const QMap<QString, QString> &TWReadOnlySharedLibraryNetworkKeyPaths();
// The eight cover attributes -> their key inside a medium entry's "CoverImage" dictionary.
const QMap<QString, QString> &TWReadOnlySharedLibraryCoverKeys();

// The class side of friends: the scripting names, no standard order (the friends header orders them), and the
// ways a friend is made from an address-book person.
class TWManagedFriendClass : public TWManagedLibraryClass {
public:
    using TWManagedLibraryClass::insertManagedObjectWithAttributeDictionary;
    using TWManagedLibraryClass::TWManagedLibraryClass;
    QList<foundation::SortDescriptor> standardSortDescriptors() const override;
    QString pluralApplescriptContainerObjectiveCAttributeKey() const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

    // The generic insert of importers, after which the friend's names are taken from the address book again.
    std::shared_ptr<TWManagedObject> insertManagedObjectWithAttributeDictionary(const QVariantMap &attributeDictionary,
                                                                                TWManagedObjectContext &context) const;
};

// The persistent part of a friend that merges the friend's published library (the dump of a shared library) into
// the friend's own collection: media and user shelves whose root shelf is the friend. The merge checks everything
// it reads, since the dump comes from the network. Main thread (it may show a progress panel and error sheets on
// the document's window).
class TWAbstractManagedFriend : public TWManagedLibrary {
public:
    static const TWManagedFriendClass &classObject();

    // Dumps longer than this show a progress panel while they merge.
    static constexpr qsizetype ProgressPanelThresholdBytes = 204800;
    // How many entries pass between pumps of the progress panel.
    static constexpr int ProgressPanelPumpInterval = 50;
    // The largest custom cover image a merged medium may carry, and the largest tiny cover.
    static constexpr qsizetype MaximumPlainCoverImageDataLength = qsizetype(8) << 20;
    static constexpr qsizetype MaximumTinyCoverImageDataLength = qsizetype(256) << 10;
    // The longest string value a merged medium may carry.
    static constexpr qsizetype MaximumMergedStringLength = qsizetype(1) << 20;

    // What the merge shows: its progress panel, its error sheets and the offer to unsubscribe. The application's
    // own by default; tests replace them.
    struct MergeInteraction {
        // A progress panel for the document, or null when none can be shown now.
        std::function<std::shared_ptr<TWHUDProgressPanelWindowController>(LibraryDocumentInterface *document)>
            makeProgressPanel;
        // Presents an error on the document's window.
        std::function<void(LibraryDocumentInterface *document, const foundation::Error &error)> presentError;
        // Asks whether to unsubscribe; `answer` receives true for "Unsubscribe", at once or later.
        std::function<void(LibraryDocumentInterface *document, const QString &message, const QString &informativeText,
                           std::function<void(bool unsubscribe)> answer)>
            offerToUnsubscribe;
    };
    static MergeInteraction &mergeInteraction();
    static void resetMergeInteraction();

    // True while a merge runs; a second merge of the same friend is refused meanwhile.
    bool isMergingLibrary() const { return m_isMergingLibrary; }

    // Brings the friend's collection into line with `data`, the decompressed dump: updates media and shelves that
    // are there, inserts new ones and deletes those the dump no longer holds, matched by the friend's own UUIDs.
    // Runs to completion before it returns, pumping its progress panel itself. Entries the merge cannot take are
    // skipped and listed together in one error sheet. Nothing at all without a context or while a merge runs.
    // Answers whether the merge went through: not for a corrupt or incompatible file, nor when the user stopped it.
    bool mergeDatabaseWithReadOnlySharedLibraryData(const QByteArray &data);
    // The status line of the merge's progress panel.
    virtual QString mergeDatabaseStatusMessage() const;
    // The user stopped a merge: removes the merged library and processes the context's pending changes.
    virtual void abortMergeDatabase();
    // Unlinks the merged media and user shelves from the friend (the sweep of objects without an owner deletes
    // them); the friend's built-in shelves stay.
    void removeSharedLibrary();

    bool isDeletableByUser() const override;

private:
    static MergeInteraction defaultMergeInteraction();

    bool m_isMergingLibrary = false;
};

// A person from the address book to whom the user lends items and whose published library the user may subscribe
// to: a library of its own (entity "Friend"). Its names are copies of the person's, refreshed from the address book.
// Made by the class operations below; main thread.
class TWManagedFriend : public TWAbstractManagedFriend {
public:
    static const TWManagedFriendClass &classObject();

    // A new friend for the address-book person (which needs a unique id), with the subscription flag, in the
    // library's context; null otherwise. Neither saves nor processes pending changes.
    static std::shared_ptr<TWManagedFriend> insertFriendWithABRecord(const addressbook::Person &record,
                                                                     bool shouldAttemptToLoadSharedLibrary,
                                                                     const std::shared_ptr<TWManagedLibrary> &library);
    // The friend for the address-book person of that unique id, subscribed; null for an empty or unknown id.
    // Despite the name it answers the friend, not a source.
    static std::shared_ptr<TWManagedFriend>
    createFriendSourceWithAddressBookUniqueIDString(const QString &uniqueId,
                                                    const std::shared_ptr<TWManagedLibrary> &library);

    QString addressBookUniqueIDString() const;
    // An equal value changes nothing; another is stored and the names are refreshed from the address book.
    void setAddressBookUniqueIDString(const QString &uniqueId);
    bool shouldAttemptToLoadSharedLibrary() const;
    // A new value also resets sharedLibraryLastModificationDate to the distant past.
    void setShouldAttemptToLoadSharedLibrary(bool shouldAttempt);
    // The URL of the folder of the friend's published library; null when none (never stored empty).
    QString sharedLibraryURL() const;
    // An empty string counts as none; a new value also resets sharedLibraryLastModificationDate.
    void setSharedLibraryURL(const QString &urlString);
    // When the published library last merged changed; the distant past until it is loaded.
    QDateTime sharedLibraryLastModificationDate() const;
    void setSharedLibraryLastModificationDate(const QDateTime &date);

    // The friend's person in the address book: by unique id, else the one person whose first name, last name and
    // organization equal the stored ones (adopted). Remembered, also when not found, until refreshFromAddressBook.
    std::optional<addressbook::Person> addressBookPerson() const override;
    // Forgets the remembered person and copies the names from the address book again (absent ones as none); when
    // the person cannot be found the names stay as they are.
    bool refreshFromAddressBook();
    // The stored first name, last name and organization under the address book's keys, empty ones left out.
    QVariantMap personRecordValues() const override;

    QString mergeDatabaseStatusMessage() const override;
    // Also offers to unsubscribe when the friend has a URL.
    void abortMergeDatabase() override;

    // Deletes the friend's loans first.
    bool userRequestsDeleteWithUndo(bool withUndo) override;

    void awakeFromInsert() override;
    void willTurnIntoFault() override;
    // The subscription fields and the unique id keep their setters' rules when set by key.
    void setValueForKey(const QVariant &value, const QString &key) override;

    // The distant past, as the subscription compares it.
    static QDateTime distantPast();

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;

private:
    void adoptAddressBookUniqueIDString(const QString &uniqueId);
    void copyNamesFromPerson(const std::optional<addressbook::Person> &person);

    enum class PersonCache { Unknown, Found, NotFound };
    mutable PersonCache m_personCacheState = PersonCache::Unknown;
    mutable std::optional<addressbook::Person> m_cachedPerson;
};

using TWManagedFriendPtr = std::shared_ptr<TWManagedFriend>;
