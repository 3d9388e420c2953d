#pragma once

#include "TWManagedObjectContext.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>

class LibraryDocument;
class QObject;

namespace coredata {
class ManagedObjectModel;
class PersistentStore;
} // namespace coredata

// The library database's file name; the store with this file name holds the library's metadata.
inline const QString TWUserLibrarySQLFileName = QStringLiteral("Brambly Library Items.bramblylibrary3");

// The buttons of the alert shown when an automatic save fails, in order default, alternate, other.
enum class TWSaveFailureAlertChoice { CreateCrashReport, ContinueAnyway, Quit };

// The main object context of the library document: it keeps every object it registers alive for the document's
// life, holds the shared library object model (with a fetch-by-UUID template for every entity), reads and writes
// the main store's metadata, owns a private-queue context for loading covers, and asks the user what to do when
// an automatic save fails. Created by the document with the main-queue type (foundation::makeOwned); main thread.
class TWLibraryManagedObjectContext : public TWManagedObjectContext {
public:
    // `documentObject` is the document as a QObject (the same object), so the reference to it can be weak here
    // where the document's class is not known; pass null for both where there is no document.
    TWLibraryManagedObjectContext(LibraryDocument *document, QObject *documentObject,
                                  ConcurrencyType type = ConcurrencyType::MainQueue);
    template <class Document>
    TWLibraryManagedObjectContext(Document *document, ConcurrencyType type)
        : TWLibraryManagedObjectContext(document, static_cast<QObject *>(document), type)
    {}
    ~TWLibraryManagedObjectContext() override;

    // The library object model, loaded once per process from the resources (Models/Library, current version).
    static std::shared_ptr<const coredata::ManagedObjectModel> managedObjectModel();
    // The folder of the shipped model versions.
    static QString managedObjectModelFolder();

    // Also finds the main store (the last one whose file name is TWUserLibrarySQLFileName) and hands the
    // coordinator to the cover-loading context on its queue.
    void setPersistentStoreCoordinator(std::shared_ptr<coredata::PersistentStoreCoordinator> coordinator) override;

    // The main store's metadata; empty without a main store.
    QVariantMap metadata() const;
    QVariant objectForMetadataKey(const QString &key) const;
    // Nothing when the value equals the current one; otherwise sets (nil removes) it for the next save, which it
    // schedules when saving automatically.
    void setObjectForMetadataKey(const QVariant &value, const QString &key);
    void removeObjectForMetadataKey(const QString &key);
    // The main store's UUID: the library's identity.
    QString uuidString() const;
    coredata::PersistentStore *storeForMetadata() const { return m_storeForMetadata; }

    // The document, or null once it is gone.
    LibraryDocument *libraryDocument() const;
    const std::shared_ptr<TWManagedObjectContext> &managedObjectContextForCoverLoading() const
    {
        return m_managedObjectContextForCoverLoading;
    }

    // When the save fails, asks the user: create a crash report (raises again), continue anyway (returns with the
    // changes unsaved) or quit (ends the process with status 1).
    void saveAndRaiseOnError() override;

    // Shows the save-failure alert and answers the button chosen. Replaceable so it can be answered without a
    // display; a null presenter restores the standard alert.
    using SaveFailureAlertPresenter = std::function<TWSaveFailureAlertChoice(
        const QString &title, const QString &message, const QStringList &buttons)>;
    static void setSaveFailureAlertPresenter(SaveFailureAlertPresenter presenter);

    QString className() const override;

private:
    coredata::PersistentStore *mainStore() const;

    coredata::PersistentStore *m_storeForMetadata = nullptr;
    LibraryDocument *m_unsafeLibraryDocument;
    QPointer<QObject> m_libraryDocumentGuard;
    std::shared_ptr<TWManagedObjectContext> m_managedObjectContextForCoverLoading;
    std::shared_ptr<void> m_pendingUserWorkToken;
};
