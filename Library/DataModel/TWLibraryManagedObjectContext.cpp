/*
 * Runs the object context behind a library document: it supplies the shared object model, tracks
 * the store that carries the library's metadata, and turns a failed save into a question to the
 * user. Setting the coordinator picks the metadata store; the metadata readers and the writer then
 * go through mainStore(), which checks that choice again on each call. The same coordinator is
 * handed to the cover-loading context on that context's own queue. The model and the alert
 * presenter are shared by the whole process, while the document reference and the chosen store
 * belong to one context.
 */
#include "TWLibraryManagedObjectContext.h"

#include "Bundle.h"
#include "ErrorAlert.h"
#include "Exception.h"
#include "KeyValueCoding.h"
#include "ModelVersions.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWEntityClassTable.h"
#include "TWPendingUserWorkToken.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>

#include <cstdio>
#include <cstdlib>

namespace {

QMutex &presenterMutex()
{
    static QMutex mutex;
    return mutex;
}

// Read and written under presenterMutex(). Empty until one is installed, and an empty presenter
// selects the standard alert.
TWLibraryManagedObjectContext::SaveFailureAlertPresenter &installedPresenter()
{
    static TWLibraryManagedObjectContext::SaveFailureAlertPresenter presenter;
    return presenter;
}

TWSaveFailureAlertChoice runStandardSaveFailureAlert(const QString &title, const QString &message,
                                                     const QStringList &buttons)
{
    // The cases are positions in the button list built by saveAndRaiseOnError(), so the two must
    // change together. Position 1 and any unexpected answer fall to the default, which keeps the
    // process running.
    switch (appkit::runAlert(appkit::AlertStyle::Critical, title, message, buttons)) {
    case 0:
        return TWSaveFailureAlertChoice::CreateCrashReport;
    case 2:
        return TWSaveFailureAlertChoice::Quit;
    default:
        return TWSaveFailureAlertChoice::ContinueAnyway;
    }
}

} // namespace

// The document is kept twice: the raw pointer gives its type, the QPointer tells whether it still
// exists. A null documentObject therefore makes libraryDocument() return null even when document
// is set.
TWLibraryManagedObjectContext::TWLibraryManagedObjectContext(LibraryDocument *document, QObject *documentObject,
                                                             ConcurrencyType type)
    : TWManagedObjectContext(type), m_unsafeLibraryDocument(document), m_libraryDocumentGuard(documentObject),
      m_managedObjectContextForCoverLoading(
          foundation::makeOwned<TWManagedObjectContext>(ConcurrencyType::PrivateQueue))
{
    // Objects found once stay in memory for the document's life, so the weak UUID map keeps resolving them.
    setRetainsRegisteredObjects(true);
    // The observation runs on the context's thread; only the main-queue context is created on it.
    if (type == ConcurrencyType::MainQueue)
        TWPendingUserWorkToken::disableAutomaticAndSuddenTerminationWhenManagedObjectContextHasUnsavedChanges(*this);
}

TWLibraryManagedObjectContext::~TWLibraryManagedObjectContext() = default;

QString TWLibraryManagedObjectContext::className() const
{
    return QStringLiteral("TWLibraryManagedObjectContext");
}

QString TWLibraryManagedObjectContext::managedObjectModelFolder()
{
    return QDir(foundation::Bundle::main().resourcePath()).filePath(QStringLiteral("Models/Library"));
}

std::shared_ptr<const coredata::ManagedObjectModel> TWLibraryManagedObjectContext::managedObjectModel()
{
    // The initializer runs once, and concurrent first callers wait for it. If it throws, the
    // static stays uninitialized and the next call tries to load again.
    static const std::shared_ptr<const coredata::ManagedObjectModel> model = [] {
        foundation::Error error;
        const auto versions = coredata::ModelVersions::loadFromFolder(managedObjectModelFolder(), &error);
        // A failed load and a set without a current version both end as null here, so the one
        // check below covers both.
        const auto current = versions ? versions->currentModel() : nullptr;
        if (!current)
            throw foundation::Exception(
                foundation::InternalErrorException,
                QStringLiteral("The library object model couldn’t be loaded: %1").arg(error.localizedFailureReason()));
        // A copy of our own, so the templates and factories added here change no model shared elsewhere.
        std::shared_ptr<coredata::ManagedObjectModel> loaded = current->copy();
        // Templates and factories go in while the copy is still mutable; callers get it only as
        // const.
        for (const coredata::EntityDescription *entity : loaded->entities())
            loaded->setFetchRequestTemplate(fetchByUUIDTemplateNameForEntityName(entity->name()),
                                            fetchByUUIDTemplateForEntity(*entity));
        TWEntityClassTable::installObjectFactories(*loaded);
        return std::shared_ptr<const coredata::ManagedObjectModel>(loaded);
    }();
    return model;
}

void TWLibraryManagedObjectContext::setPersistentStoreCoordinator(
    std::shared_ptr<coredata::PersistentStoreCoordinator> coordinator)
{
    TWManagedObjectContext::setPersistentStoreCoordinator(coordinator);
    // Cleared first, so a null coordinator or one without a matching store leaves no metadata
    // store. Only the last path component is compared, so the folder doesn't matter.
    m_storeForMetadata = nullptr;
    if (coordinator)
        for (coredata::PersistentStore *store : coordinator->persistentStores())
            if (QFileInfo(store->path()).fileName() == TWUserLibrarySQLFileName)
                m_storeForMetadata = store;
    // Weakly, so the queued work never holds the last reference to the context whose queue runs it.
    const std::weak_ptr<TWManagedObjectContext> coverContext = m_managedObjectContextForCoverLoading;
    // The capture keeps the coordinator alive until the work has run. If the cover context is gone
    // by then, nothing happens.
    m_managedObjectContextForCoverLoading->perform([coverContext, coordinator] {
        if (const auto context = coverContext.lock())
            context->setPersistentStoreCoordinator(coordinator);
    });
}

coredata::PersistentStore *TWLibraryManagedObjectContext::mainStore() const
{
    // The coordinator owns its stores; one removed since it was found must not be used.
    const auto &coordinator = persistentStoreCoordinator();
    // The remembered pointer is only compared with the coordinator's current stores, not
    // dereferenced, so the test works even after the store was destroyed.
    if (!coordinator || !m_storeForMetadata || !coordinator->persistentStores().contains(m_storeForMetadata))
        return nullptr;
    return m_storeForMetadata;
}

QVariantMap TWLibraryManagedObjectContext::metadata() const
{
    coredata::PersistentStore *store = mainStore();
    return store ? persistentStoreCoordinator()->metadataForPersistentStore(store) : QVariantMap();
}

QVariant TWLibraryManagedObjectContext::objectForMetadataKey(const QString &key) const
{
    return metadata().value(key);
}

void TWLibraryManagedObjectContext::setObjectForMetadataKey(const QVariant &value, const QString &key)
{
    coredata::PersistentStore *store = mainStore();
    if (!store)
        return;
    // The coordinator takes the dictionary as a whole, so the change is made in a full copy to
    // keep the other keys.
    QVariantMap changed = metadata();
    const bool removing = foundation::isNil(value);
    // With {"a": 1} stored, setting "a" to 1 or "b" to nil returns here without a save; setting
    // "a" to nil goes on and leaves an empty dictionary.
    if (removing ? !changed.contains(key) : (changed.contains(key) && changed.value(key) == value))
        return;
    if (removing)
        changed.remove(key);
    else
        changed.insert(key, value);
    persistentStoreCoordinator()->setMetadata(changed, store);
    if (savesAutomatically())
        saveSoon();
}

void TWLibraryManagedObjectContext::removeObjectForMetadataKey(const QString &key)
{
    setObjectForMetadataKey(QVariant(), key);
}

QString TWLibraryManagedObjectContext::uuidString() const
{
    // An empty string when there is no main store, since the missing value converts to one.
    return objectForMetadataKey(coredata::StoreUUIDKey).toString();
}

LibraryDocument *TWLibraryManagedObjectContext::libraryDocument() const
{
    return m_libraryDocumentGuard ? m_unsafeLibraryDocument : nullptr;
}

void TWLibraryManagedObjectContext::setSaveFailureAlertPresenter(SaveFailureAlertPresenter presenter)
{
    QMutexLocker locker(&presenterMutex());
    installedPresenter() = std::move(presenter);
}

void TWLibraryManagedObjectContext::saveAndRaiseOnError()
{
    try {
        // Only the save-failure exception leads to the alert; others pass through unchanged.
        TWManagedObjectContext::saveAndRaiseOnError();
    } catch (const foundation::Exception &exception) {
        if (exception.name() != TWManagedObjectContextSaveDidFailException)
            throw;
        const QString title = foundation::localizedString(QStringLiteral("Brambly Library is Confused"));
        const QString format = foundation::localizedString(
            QStringLiteral("I apologize, but I have become confused, and am in kind of a bad state. I can't save your "
                           "very latest changes, and I recommend you restart me to get me back into a normal state.\n\n"
                           "Here is my debugging information. Please report this part to "
                           "<library-support@bramblykestrane.com>:\n\n %@"));
        const QString message = foundation::stringWithFormat(
            format, exception.userInfo().value(QStringLiteral("simplifiedDescription")).toString());
        const QStringList buttons{foundation::localizedString(QStringLiteral("Create Crash Report")),
                                  foundation::localizedString(QStringLiteral("Continue Anyway")),
                                  foundation::localizedString(QStringLiteral("Quit"))};
        SaveFailureAlertPresenter presenter;
        {
            // The presenter is copied under the lock and called after its release, so an open
            // alert blocks no other thread and a presenter may itself install another one.
            QMutexLocker locker(&presenterMutex());
            presenter = installedPresenter();
        }
        const TWSaveFailureAlertChoice choice =
            presenter ? presenter(title, message, buttons) : runStandardSaveFailureAlert(title, message, buttons);
        switch (choice) {
        case TWSaveFailureAlertChoice::CreateCrashReport:
            throw;
        case TWSaveFailureAlertChoice::ContinueAnyway:
            // The caller sees a normal return, just as after a successful save.
            return;
        case TWSaveFailureAlertChoice::Quit:
            // _Exit runs no destructors or exit handlers, so buffered output is flushed by hand
            // first.
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
}
