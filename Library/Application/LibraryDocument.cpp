/*
 * Opens, runs and closes the library document. initWithType builds the object context, adds the
 * two stores, fills in defaults, then makes the root source, the six helpers and finally the
 * observers, each step relying on the ones before it. While the document is open, observers feed
 * model and filter changes back into it, and key-value coding exposes its sources and shelves by
 * name. Quitting goes through canCloseDocument, which answers no while operations run and shows a
 * sheet whose timer or button later asks the application to terminate again. The calls that touch
 * the application itself go through a replaceable table of services.
 */
#include "LibraryDocument.h"

#include "BKKeyValueObserver.h"
#include "BKLogWindowController.h"
#include "BKNotificationObserver.h"
#include "Bundle.h"
#include "DebouncedPerform.h"
#include "Dispatch.h"
#include "FetchRequest.h"
#include "LibraryDataFileLocation.h"
#include "LibraryDocumentAmazonHelper.h"
#include "LibraryDocumentLoanHelper.h"
#include "LibraryDocumentMediumKeys.h"
#include "LibraryDocumentPhotographHelper.h"
#include "LibraryDocumentSearchHelper.h"
#include "LibraryDocumentSpotlightHelper.h"
#include "LibraryDocumentUniqueMediaHelper.h"
#include "ManagedObject.h"
#include "ModelVersions.h"
#include "NotificationCenter.h"
#include "OperationQueue.h"
#include "PersistentStoreCoordinator.h"
#include "PropertyList.h"
#include "StringTable.h"
#include "SheetPresenter.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWAbstractRightPaneViewController.h"
#include "TWApplication.h"
#include "TWCustomFieldDescription.h"
#include "TWDetachedDetailsWindowController.h"
#include "TWDocumentWindowController.h"
#include "TWLibraryAbstractImporter.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedRootShelf.h"
#include "TWManagedSort.h"
#include "TWRootSource.h"
#include "TWSourceViewController.h"
#include "TWStoreVersionGate.h"
#include "Timer.h"
#include "UndoManager.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>


namespace {

// Posted with the library context as its object; startObserving listens for it with that same
// object.
const QString userRequestedDeleteOfSampleItemNotification =
    QStringLiteral("TWUserRequestedDeleteOfSampleItemNotification");
const QString lastUnforcedFilterMediaTypeKey = QStringLiteral("TWLastUnforcedFilterMediaType");
// This key and the string below form a marker in the library's metadata: the size correction
// counts as done only when the stored value equals that string.
const QString sizeDataFromAmazonWasCorrectedKey = QStringLiteral("TWSizeDataFromAmazonWasCorrectedKey");
const QString sizeDataFromAmazonWasCorrectedString = QStringLiteral("TWSizeDataFromAmazonWasCorrectedString");
const QString customAttributesDictionaryKey = QStringLiteral("TWCustomAttributesDictionaryKey");
const QString forAppleScriptSuffix = QStringLiteral("ForAppleScript");
// The alert's first button, as the platform numbers it.
constexpr int alertFirstButtonReturn = 1000;
// How often the waiting sheet recounts the running operations, so it ends at most about a third of
// a second after the last one on an idle main thread.
constexpr auto operationsTimerInterval = std::chrono::milliseconds(330);

// Shared by the whole process and set only in operationsAlertDidEnd. It lets the second
// termination review pass canCloseDocument even though operations may still be running.
bool quitConfirmedFlag = false;

// An SQLite database may consist of several files, so each possible one is tried. A file that
// isn't there counts as removed, and one failure doesn't stop the loop, so as many files as
// possible go before false is returned.
bool removeDatabaseFiles(const QUrl &databaseURL)
{
    bool removed = true;
    for (const QUrl &url : LibraryDataFileLocation::possibleConstituentURLsOfSQLiteDatabaseAtURL(databaseURL)) {
        const QString path = url.toLocalFile();
        if (QFileInfo::exists(path) && !QFile::remove(path))
            removed = false;
    }
    return removed;
}

// Builds a fresh table on each call, which is what lets resetApplicationServices undo any
// replacement.
LibraryDocument::ApplicationServices standardApplicationServices()
{
    LibraryDocument::ApplicationServices services;
    // Outside a sandbox the folder is reachable as far as the file system allows; a refusal shows up when the
    // store is added.
    services.requestUserPermissionForPath = [](const QString &, bool, bool, const QString &) { return true; };
    services.removeDatabaseAtURL = removeDatabaseFiles;
    services.terminate = [] {
        // The shared application can be null; the request to quit then does nothing, and
        // isTerminating below answers false.
        if (TWApplication *application = TWApplication::sharedApplication())
            application->terminate();
    };
    services.isTerminating = [] {
        TWApplication *application = TWApplication::sharedApplication();
        return application && application->isTerminating();
    };
    return services;
}

// The scripting element keys of the media library's own media types.
bool isITunesMediaElementKey(const QString &key)
{
    // Built once, on first use. A key counts only when its media type is also in
    // iTunesMediaTypes(): "iTunesMoviesForAppleScript" maps to "iTunesMovie", and the answer is
    // true only if that list contains "iTunesMovie".
    static const QHash<QString, QString> mediaTypesForKeys{
        {QStringLiteral("iTunesAudiobooksForAppleScript"), QStringLiteral("iTunesAudiobook")},
        {QStringLiteral("iTunesMusicForAppleScript"), QStringLiteral("iTunesAlbum")},
        {QStringLiteral("iTunesMoviesForAppleScript"), QStringLiteral("iTunesMovie")},
        {QStringLiteral("iTunesShowsForAppleScript"), QStringLiteral("iTunesShow")},
        {QStringLiteral("iTunesBooksForAppleScript"), QStringLiteral("iTunesBook")},
    };
    const auto entry = mediaTypesForKeys.constFind(key);
    return entry != mediaTypesForKeys.constEnd() && TWManagedPhysicalMedium::iTunesMediaTypes().contains(entry.value());
}

// A null marker counts as nil.
QString filterValue(const QVariant &value)
{
    // A null QString stands for "no filter" throughout this document, as distinct from an empty
    // string.
    return foundation::isNil(value) ? QString() : value.toString();
}

// The library's custom fields as the metadata holds them now, in the stored dictionary's order. An entry without
// a UUID can key no item's values, so it is no field.
QList<TWCustomFieldDescriptionPtr> customFieldsInMetadata(const TWLibraryManagedObjectContext *context)
{
    // The list is rebuilt on every call, so a change to the metadata shows at the next use without
    // any cache to refresh. Without a context it is empty.
    QList<TWCustomFieldDescriptionPtr> fields;
    if (!context)
        return fields;
    // A missing or wrongly typed value becomes an empty map. A QVariantMap iterates in ascending
    // key order, so that is the order of the fields returned.
    const QVariantMap stored =
        foundation::propertyListValue<QVariantMap>(context->objectForMetadataKey(customAttributesDictionaryKey))
            .value_or(QVariantMap());
    for (const QVariant &entry : stored) {
        const std::optional<QVariantMap> attributes = foundation::propertyListValue<QVariantMap>(entry);
        // One malformed entry is passed over and the remaining fields still load.
        if (!attributes)
            continue;
        TWCustomFieldDescriptionPtr field =
            TWCustomFieldDescription::customFieldDescriptionWithAttributeDictionary(*attributes);
        if (!field->UUID().isNull())
            fields.append(std::move(field));
    }
    return fields;
}

const coredata::ManagedObjectContext *notificationObject(const std::shared_ptr<TWLibraryManagedObjectContext> &context)
{
    // Converts to the base class pointer, so both registrations in startObserving name the context
    // by the same type.
    return context.get();
}

} // namespace

LibraryDocument::ApplicationServices &LibraryDocument::applicationServices()
{
    // Created on first use and handed out by reference, so assigning to a member changes what
    // every later call in the document uses.
    static ApplicationServices services = standardApplicationServices();
    return services;
}

void LibraryDocument::resetApplicationServices()
{
    // Assigns into the existing object, so references obtained earlier stay valid and see the
    // standard services.
    applicationServices() = standardApplicationServices();
}

// The lambda reads m_context at each call instead of capturing its value, because the context is
// made only later in initWithType. Until then customFieldsInMetadata gets null and returns no
// fields.
LibraryDocument::LibraryDocument(QObject *parent)
    : appkit::Document(parent), m_mediumKeys(std::make_unique<LibraryDocumentMediumKeys>(
                                    [this] { return customFieldsInMetadata(m_context.get()); }))
{}

LibraryDocument::~LibraryDocument()
{
    // The sheet and timer end first, then the observers, so none of them can call into a document
    // whose helpers are already gone.
    endOperationsAlert();
    m_observers.clear();
    // Helpers go before the context and the root source they may still read.
    m_uniqueMediaHelper.reset();
    // The helpers are released in the reverse of the order in which initWithType made them.
    m_spotlightHelper.reset();
    m_searchHelper.reset();
    m_photographHelper.reset();
    m_loanHelper.reset();
    m_amazonHelper.reset();
}

std::unique_ptr<LibraryDocument> LibraryDocument::makeLibraryDocumentOfType(const QString &type,
                                                                            foundation::Error *error)
{
    std::unique_ptr<LibraryDocument> document = std::make_unique<foundation::Owned<LibraryDocument>>();
    // When opening fails, the partly opened document is destroyed on return, so the caller never
    // receives one without its stores.
    if (!document->initWithType(type, error))
        return nullptr;
    return document;
}

QUrl LibraryDocument::libraryDatabaseURL()
{
    return LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(userLibrarySQLFileName, true);
}

QUrl LibraryDocument::iTunesLibraryDatabaseURL()
{
    return LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(iTunesLibrarySQLFileName, true);
}

// The order of the steps matters: stores before the coordinator is attached, the attached context
// before any fetch, the root shelves before the root source, and the helpers before the observers.
// A false result comes only from addStores, before the context has been given its coordinator.
bool LibraryDocument::initWithType(const QString &type, foundation::Error *error)
{
    setFileType(type);

    // The context is made before the stores are added, but it gets its coordinator only once
    // addStores has succeeded.
    m_context = foundation::makeOwned<TWLibraryManagedObjectContext>(
        this, coredata::ManagedObjectContext::ConcurrencyType::MainQueue);
    m_context->setName(QStringLiteral("MainContext"));
    m_context->setSavesAutomatically(true);
    attachToContext(*m_context);
    // The main-queue library context holds off sudden termination by itself while it has unsaved changes.

    m_coordinator =
        std::make_shared<coredata::PersistentStoreCoordinator>(TWLibraryManagedObjectContext::managedObjectModel());

    // Access is requested for the folder, not the file, since the database may not exist yet and
    // the second database and SQLite's companion files also need room. The answer is ignored; a
    // refusal surfaces in addStores.
    const QString databasePath = libraryDatabaseURL().toLocalFile();
    const QString folder = QFileInfo(databasePath).absolutePath();
    if (applicationServices().requestUserPermissionForPath)
        applicationServices().requestUserPermissionForPath(
            folder, true, true,
            foundation::localizedString(QStringLiteral("Brambly Library is requesting access to your collection.")));

    // Stays empty unless addStores had to fall back to the in-memory store. It is kept until the
    // root source exists, because the iTunes source that displays it is reached through the root
    // source.
    QString iTunesErrorMessage;
    if (!addStores(m_coordinator, error, &iTunesErrorMessage))
        return false;

    m_context->setPersistentStoreCoordinator(m_coordinator);
    // Written at every successful opening, and only after the coordinator is attached, so that the
    // context has a store to hold it.
    m_context->setObjectForMetadataKey(oldestRequiredAppVersion, TWOldestRequiredAppVersion);

    insertDefaultSortsIfNeeded();

    BK_LOG_INTO_WINDOW(BKLogWindowController::automaticDeletionsLogWindow,
                       QStringLiteral("Checking for dangling managed objects"));
    QElapsedTimer sweepTime;
    sweepTime.start();
    // Runs before the root shelves are fetched and before any source or helper exists, so none of
    // them can be holding an object that the sweep deletes.
    m_context->deleteDanglingManagedObjects();
    // Nanoseconds become seconds: 1500000000 is logged as "Completed in 1.500s".
    BK_LOG_INTO_WINDOW(BKLogWindowController::automaticDeletionsLogWindow, QStringLiteral("Completed in %.3fs"),
                       double(sweepTime.nsecsElapsed()) / 1e9);

    // Both root shelves are fetched, or inserted when the library is new, so they are in place
    // when the root source is built.
    m_library = TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedLibrary>(*m_context);
    m_iTunesRootShelf = TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedITunesRootShelf>(*m_context);

    m_rootSource = std::make_shared<TWRootSource>(this);
    if (!iTunesErrorMessage.isEmpty())
        m_rootSource->libraryHeaderSource()->iTunesItemsSource()->setLocalizedErrorString(iTunesErrorMessage);

    // Changes from the opening steps are processed here and again after the helpers are made, in
    // both cases before startObserving registers this document for change notifications.
    m_context->processPendingChanges();

    // Each helper is handed this document, so they are made only after the context, the library
    // and the root source are set.
    m_amazonHelper = std::make_unique<LibraryDocumentAmazonHelper>(this);
    m_loanHelper = std::make_unique<LibraryDocumentLoanHelper>(this);
    m_photographHelper = std::make_unique<LibraryDocumentPhotographHelper>(this);
    m_searchHelper = std::make_unique<LibraryDocumentSearchHelper>(this);
    m_spotlightHelper = std::make_unique<LibraryDocumentSpotlightHelper>(this);
    m_uniqueMediaHelper = std::make_unique<LibraryDocumentUniqueMediaHelper>(this);

    m_context->processPendingChanges();

    m_rightPaneIsExpandedByClassName = QVariantMap{
        {QStringLiteral("TWScanPaneViewController"), false},
        {QStringLiteral("TWRatedItemsPaneViewController"), true},
        {QStringLiteral("TWRecommendedItemsPaneViewController"), true},
        {QStringLiteral("TWLoanedItemsPaneViewController"), true},
    };

    // Comes late because the callbacks use the context and the displayed source; registering
    // earlier would expose them to a half-built document.
    startObserving();

    // The check is put off for a second so that it doesn't lengthen opening. By then the document
    // may have been destroyed or may be closing with its helpers invalidated, hence the guarded
    // pointer and the test of m_documentIsClosing.
    const QPointer<LibraryDocument> guard(this);
    foundation::dispatchAfterMain(std::chrono::seconds(1), [guard] {
        if (guard && guard->m_spotlightHelper && !guard->m_documentIsClosing)
            guard->m_spotlightHelper->rewriteAllMetadataIfPreferencesWriteMarkerDoesNotMatchManagedLibrary();
    });

    // The context's metadata must be readable here, so this can't move above the attaching of the
    // coordinator.
    if (!sizeDataFromAmazonWasCorrected())
        correctSizeDataFromAmazon();
    return true;
}

// The two stores are treated differently. Failing to open the user's library ends the opening and
// leaves its files alone, whereas the iTunes store is a mirror that may be deleted, recreated or
// replaced by one in memory.
bool LibraryDocument::addStores(const std::shared_ptr<coredata::PersistentStoreCoordinator> &coordinator,
                                foundation::Error *error, QString *iTunesErrorMessage)
{
    const QString databasePath = libraryDatabaseURL().toLocalFile();
    foundation::Error versionsError;
    const std::shared_ptr<const coredata::ModelVersions> modelVersions = coredata::ModelVersions::loadFromFolder(
        TWLibraryManagedObjectContext::managedObjectModelFolder(), &versionsError);

    coredata::PersistentStoreCoordinator::StoreOptions options;
    // Adding a store may migrate it, which is why the version gate below runs first and can still
    // stop the opening.
    options.migrateAutomatically = true;
    options.modelVersions = modelVersions;

    TWStoreVersionGate gate(databasePath, modelVersions);
    // Both other outcomes end the opening here, before any store is added. Whatever error there is
    // comes from the gate itself.
    switch (gate.run(error)) {
    case TWStoreVersionGate::Outcome::GoOn:
        break;
    case TWStoreVersionGate::Outcome::Refused:
    case TWStoreVersionGate::Outcome::Terminating:
        return false;
    }

    foundation::Error storeError;
    m_userLibraryStore = coordinator->addPersistentStore(coredata::SQLiteStoreType, databasePath, options, &storeError);
    if (!m_userLibraryStore) {
        // The gate turns the store's error into the one to report. It is asked even when the
        // caller passed no error pointer, and its second argument tells it which case this is.
        const foundation::Error failure = gate.errorForFailedStoreAddition(storeError, error != nullptr);
        if (error)
            *error = failure;
        return false;
    }

    const QUrl iTunesURL = iTunesLibraryDatabaseURL();
    m_iTunesLibraryStore =
        coordinator->addPersistentStore(coredata::SQLiteStoreType, iTunesURL.toLocalFile(), options, &storeError);
    // Second attempt: the iTunes database files are deleted and the same path is opened again,
    // which creates a new, empty database. The log is written first because the retry reuses
    // storeError.
    if (!m_iTunesLibraryStore) {
        foundation::logToSystem(
            foundation::stringWithFormat(QStringLiteral("Error opening iTunes database. Will attempt to remove.\n%@"),
                                         storeError.debugDescription()));
        if (applicationServices().removeDatabaseAtURL)
            applicationServices().removeDatabaseAtURL(iTunesURL);
        m_iTunesLibraryStore =
            coordinator->addPersistentStore(coredata::SQLiteStoreType, iTunesURL.toLocalFile(), options, &storeError);
    }
    // Third attempt: a store in memory keeps the iTunes shelf usable for this run. storeError now
    // describes the retry, and that description goes into the message shown on the shelf.
    if (!m_iTunesLibraryStore) {
        foundation::logToSystem(QStringLiteral("Unable to remove bad iTunes database. Falling back to in-memory store. "
                                               "iTunes will not persist across launches."));
        // The details with the error's domain went to the log above; the shelf says what the user can act on.
        *iTunesErrorMessage = foundation::localizedString(
                                  QStringLiteral("Brambly Library can\u2019t save the music library database file. ")) +
                              storeError.localizedDescription();
        foundation::Error memoryError;
        m_iTunesLibraryStore = coordinator->addPersistentStore(coredata::InMemoryStoreType, {}, {}, &memoryError);
    }
    return true;
}

void LibraryDocument::insertDefaultSortsIfNeeded()
{
    coredata::FetchRequest request(TWManagedSort::classObject().entityName());
    // Only whether a sort exists matters, so one match is enough.
    request.setFetchLimit(1);
    foundation::Error error;
    const qint64 count = m_context->countForFetchRequest(request, &error);
    // A negative count means the fetch failed. Nothing is inserted then, since existing sorts
    // could otherwise be joined by a second set of defaults.
    if (count < 0) {
        foundation::logToSystem(foundation::stringWithFormat(
            QStringLiteral("Unexpected state: TWManagedSort fetch request gave error %@"), error.debugDescription()));
        return;
    }
    // Any remaining sort stops the insertion, so a default the user deleted doesn't come back. If
    // all of them are gone, the next opening inserts the whole set again.
    if (count > 0)
        return;
    const QList<QList<foundation::SortDescriptor>> &defaults = TWManagedSort::defaultSortDescriptorsArray();
    for (qsizetype index = 0; index < defaults.size(); ++index) {
        const auto sort = std::dynamic_pointer_cast<TWManagedSort>(
            m_context->insertNewObjectForEntityForName(TWManagedSort::classObject().entityName()));
        if (!sort)
            continue;
        // The position in the defaults becomes the order: the first three get 0.0, 1.0 and 2.0.
        sort->setSortDescriptors(defaults.at(index));
        // Lists show sorts by order, so the defaults keep theirs.
        sort->setOrder(double(index));
    }
    m_context->saveAndRaiseOnError();
}

// The observers are kept in m_observers, and the destructor clears that list before anything the
// callbacks use. Each callback receives its owner and casts it back to the document.
void LibraryDocument::startObserving()
{
    m_observers.push_back(BKNotificationObserver::observerForName(
        coredata::ManagedObjectContextObjectsDidChangeNotification, notificationObject(m_context), *this,
        [](const foundation::Notification *, foundation::LifetimeOwner *owner, BKNotificationObserver &) {
            if (auto *document = dynamic_cast<LibraryDocument *>(owner))
                document->managedObjectContextObjectsDidChange();
        }));

    // Must exist before the observer below is registered, because that callback dereferences it
    // without a check.
    m_sampleItemsPrompt =
        std::make_unique<foundation::DebouncedPerform>([this] { promptUserToDeleteOtherSampleItems(); });
    m_observers.push_back(BKNotificationObserver::observerForName(
        userRequestedDeleteOfSampleItemNotification, notificationObject(m_context), *this,
        [](const foundation::Notification *, foundation::LifetimeOwner *owner, BKNotificationObserver &) {
            auto *document = dynamic_cast<LibraryDocument *>(owner);
            // Redoing a deletion repeats something the user has already been asked about, so it
            // doesn't prompt again.
            if (!document || document->undoManager()->isRedoing())
                return;
            // Deletions in quick succession ask once, a tenth of a second after the last.
            document->m_sampleItemsPrompt->perform(std::chrono::milliseconds(100));
        }));

    // The key path spans two objects, so it reports a change of filter on the current source as
    // well as a switch to a source with another filter. filterMediaTypeDidChange tells the two
    // apart.
    m_observers.push_back(BKKeyValueObserver::observerWithKeyPath(
        QStringLiteral("displayedSource.filterMediaType"), *this, *this,
        foundation::KeyValueObservingOption::Old | foundation::KeyValueObservingOption::New,
        [](const foundation::KeyValueChange *change, foundation::LifetimeOwner *owner, BKKeyValueObserver &) {
            auto *document = dynamic_cast<LibraryDocument *>(owner);
            if (document && change)
                document->filterMediaTypeDidChange(change->oldValue, change->newValue);
        }));
}

void LibraryDocument::filterMediaTypeDidChange(const QVariant &oldValue, const QVariant &newValue)
{
    const QString oldType = filterValue(oldValue);
    const QString newType = filterValue(newValue);
    // QString treats a null and an empty string as equal, so nullness is compared separately;
    // otherwise a change between "no filter" and an empty filter would be missed.
    if (oldType.isNull() == newType.isNull() && oldType == newType)
        return;
    // Only a change the source would also have allowed the other way was the user's own choice; one forced by
    // switching to a source that can't show the old filter is not remembered.
    if (m_displayedSource && m_displayedSource->validateFilterMediaType(oldType))
        setLastUnforcedFilterMediaType(newType);
}

QString LibraryDocument::lastUnforcedFilterMediaType() const
{
    // Null means either that no filter is remembered or that there is no context yet.
    return m_context ? filterValue(m_context->objectForMetadataKey(lastUnforcedFilterMediaTypeKey)) : QString();
}

void LibraryDocument::setLastUnforcedFilterMediaType(const QString &mediaType)
{
    // A null filter is stored as an invalid QVariant, not as an empty string, so that reading it
    // back through filterValue gives null again.
    if (m_context)
        m_context->setObjectForMetadataKey(mediaType.isNull() ? QVariant() : QVariant(mediaType),
                                           lastUnforcedFilterMediaTypeKey);
}

bool LibraryDocument::sizeDataFromAmazonWasCorrected() const
{
    // Without a context the answer is false, as it is for a missing marker or any other stored
    // text.
    return m_context && m_context->objectForMetadataKey(sizeDataFromAmazonWasCorrectedKey).toString() ==
                            sizeDataFromAmazonWasCorrectedString;
}

void LibraryDocument::correctSizeDataFromAmazon()
{
    foundation::Error error;
    const auto media = m_context->executeFetchRequest(coredata::FetchRequest(TWMediumEntityName), &error);
    // An empty result, from a new library or a failed fetch, leaves the marker unset, so the
    // correction is tried again at the next opening.
    if (media.isEmpty())
        return;
    // Only physical media carry a size to correct; other kinds fetched under the same entity fail
    // the cast and are skipped.
    for (const auto &medium : media)
        if (auto physical = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(medium))
            physical->updatePhysicalSizeIfNeeded();
    // Set after the loop, so the marker never claims more than was done.
    m_context->setObjectForMetadataKey(sizeDataFromAmazonWasCorrectedString, sizeDataFromAmazonWasCorrectedKey);
}

graphics::ImageRef LibraryDocument::CGImageForMedium(const TWManagedAbstractMedium &medium, const QSize &sizeInPixels,
                                                     bool avoidLoadingFullCover) const
{
    // The helper exists only once initWithType has made it; until then there is no image.
    if (!m_photographHelper)
        return nullptr;
    // The helper takes a shared pointer to a mutable item, while the caller passes a const
    // reference. The item must therefore already be owned by a shared_ptr, or shared_from_this
    // can't produce one.
    auto shared = std::dynamic_pointer_cast<TWManagedAbstractMedium>(
        std::const_pointer_cast<coredata::ManagedObject>(medium.shared_from_this()));
    return m_photographHelper->CGImageForMedium(shared, sizeInPixels, avoidLoadingFullCover);
}

QList<LibraryDocumentHelper *> LibraryDocument::helpers() const
{
    QList<LibraryDocumentHelper *> list;
    // Helpers not made yet are left out, so the list is empty before initWithType has reached them
    // and callers need no null checks.
    for (LibraryDocumentHelper *helper : std::initializer_list<LibraryDocumentHelper *>{
             m_amazonHelper.get(), m_loanHelper.get(), m_photographHelper.get(), m_searchHelper.get(),
             m_spotlightHelper.get(), m_uniqueMediaHelper.get()})
        if (helper)
            list.append(helper);
    return list;
}

QUrl LibraryDocument::fileURL() const
{
    return libraryDatabaseURL();
}

QString LibraryDocument::displayName() const
{
    const QVariantMap info = foundation::Bundle::main().infoDictionary();
    // The first non-empty name wins: the bundle's display name, then its plain name, then the
    // fixed text below. The result also appears in the waiting sheet's message.
    for (const QString &key : {QStringLiteral("CFBundleDisplayName"), QStringLiteral("CFBundleName")}) {
        const QString name = info.value(key).toString();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Brambly Library");
}

bool LibraryDocument::isDocumentEdited() const
{
    // A service that isn't set counts as no quit under way.
    return applicationServices().isTerminating && applicationServices().isTerminating();
}

// Quitting

bool LibraryDocument::quitConfirmed()
{
    return quitConfirmedFlag;
}

QList<TWSourceViewController *> LibraryDocument::sourcesWithOperationsInProgress() const
{
    QList<TWSourceViewController *> sources;
    if (m_rootSource)
        for (const auto &source : m_rootSource->flattenedVisibleChildSources())
            if (source->normalizedProgress() != 1.0 && !sources.contains(source.get()))
                sources.append(source.get());
    // Online lookups work for the whole library, whose header comes first in the list.
    if (m_rootSource && m_amazonHelper && m_amazonHelper->lookupOperationQueue().operationCount() > 0)
        if (TWSourceViewController *library = m_rootSource->libraryHeaderSource(); library && !sources.contains(library))
            sources.prepend(library);
    return sources;
}

QString
LibraryDocument::messageTextForSourcesWithOperationsInProgress(const QList<TWSourceViewController *> &sources) const
{
    QString list;
    for (const TWSourceViewController *source : sources) {
        list += foundation::stringWithFormat(QStringLiteral("  \u2022\u00A0%@"), source->titleForMenusAndUndo());
        // A source at 0 is listed by title alone. One at 0.42 gets "(42%)" after its title, with
        // non-breaking spaces so that the parts stay on one line.
        if (source->normalizedProgress() != 0)
            list += foundation::stringWithFormat(QStringLiteral("\u00A0(%.0f%%)"), source->normalizedProgress() * 100);
        list += QLatin1Char('\n');
    }
    return foundation::stringWithFormat(
        foundation::localizedString(QStringLiteral(
            "These shelves have operations running:\n\n%@\nIf you quit now they\u2019ll be stopped immediately, "
            "which might leave them in a strange state.\n\n%@ will quit automatically once all operations "
            "have finished.")),
        list, displayName());
}

QMessageBox *LibraryDocument::operationsInProgressAlert() const
{
    return m_operationsAlert;
}

// The answer is given before the sheet is even built, so the termination review never waits for
// the user. Agreeing later starts a new review, which arrives here again and passes because
// quitConfirmedFlag is set.
void LibraryDocument::canCloseDocument(std::function<void(bool)> answer)
{
    const QList<TWSourceViewController *> sources = sourcesWithOperationsInProgress();
    if (sources.isEmpty() || quitConfirmedFlag) {
        answer(true);
        return;
    }
    answer(false);
    // A repeated request to quit is still answered no, but it must not stack a second sheet or
    // start a second timer.
    if (m_operationsAlert)
        return; // already asking

    QWidget *window = windowForSheet();
    auto *alert = new QMessageBox(window);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(foundation::localizedString(QStringLiteral("Operations are in Progress")));
    alert->setInformativeText(messageTextForSourcesWithOperationsInProgress(sources));
    QPushButton *quitNow =
        alert->addButton(foundation::localizedString(QStringLiteral("Quit Now")), QMessageBox::AcceptRole);
    QPushButton *dontQuit =
        alert->addButton(foundation::localizedString(QStringLiteral("Don't Quit")), QMessageBox::RejectRole);
    alert->setDefaultButton(quitNow);
    alert->setEscapeButton(dontQuit);
    // The alert deletes itself when closed. m_operationsAlert is a QPointer and so turns null by
    // itself, also when the window takes the alert down with it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_operationsAlert = alert;
    const QPointer<LibraryDocument> guard(this);
    // When the timer ends the alert no button was clicked, so clickedButton() alone would read as
    // a refusal; the property set by operationsTimerFired supplies the consent. Passing this as
    // the context drops the connection when the document dies.
    QObject::connect(alert, &QMessageBox::finished, this, [this, alert, quitNow] {
        operationsAlertDidEnd(alert->clickedButton() == quitNow || alert->property("twEndedByTimer").toBool());
    });
    // Common modes: without a window the alert is application-modal, and it must still end by itself.
    m_operationsTimer = foundation::Timer::scheduledTimer(
        operationsTimerInterval, true,
        [guard] {
            if (guard)
                guard->operationsTimerFired();
        },
        foundation::Timer::Modes::Common);
    appkit::SheetPresenter::beginSheet(alert, window);
}

void LibraryDocument::operationsTimerFired()
{
    // The sheet may already have gone with its window, in which case there is nothing to update or
    // end.
    if (!m_operationsAlert)
        return;
    const QList<TWSourceViewController *> sources = sourcesWithOperationsInProgress();
    if (sources.isEmpty()) {
        // As if the user had chosen "Quit Now".
        m_operationsAlert->setProperty("twEndedByTimer", true);
        m_operationsAlert->done(alertFirstButtonReturn);
        return;
    }
    // While operations remain, each tick rewrites the list, so percentages advance and finished
    // shelves drop out.
    m_operationsAlert->setInformativeText(messageTextForSourcesWithOperationsInProgress(sources));
}

// Both endings of the sheet arrive here. Timer and pointer are cleared in either case, so after
// "Don't Quit" the next attempt to quit can ask afresh.
void LibraryDocument::operationsAlertDidEnd(bool quitNow)
{
    if (m_operationsTimer)
        m_operationsTimer->invalidate();
    m_operationsTimer.reset();
    m_operationsAlert = nullptr;
    if (!quitNow)
        return;
    // Set before the request is dispatched, because the review that follows reads it in
    // canCloseDocument.
    quitConfirmedFlag = true;
    // After the alert's own handling has finished.
    foundation::dispatchAsyncMain([] {
        if (applicationServices().terminate)
            applicationServices().terminate();
    });
}

// Takes the sheet down without treating that as an answer; for closing and destruction, where no
// new quit may be started.
void LibraryDocument::endOperationsAlert()
{
    if (m_operationsTimer)
        m_operationsTimer->invalidate();
    m_operationsTimer.reset();
    if (m_operationsAlert) {
        QMessageBox *alert = m_operationsAlert;
        m_operationsAlert = nullptr;
        // Disconnected before closing, since close() would otherwise emit finished into
        // operationsAlertDidEnd.
        alert->disconnect(this);
        alert->close();
    }
}

void LibraryDocument::close()
{
    // Saving and invalidating happen once, even if close() is called again. The flag goes up
    // first, so that windowShouldClose lets the window go and the delayed metadata check stays
    // away.
    if (!m_documentIsClosing) {
        m_documentIsClosing = true;
        if (m_windowController)
            saveRestorableState();
        // Editors in the window hand their text to the model when they lose focus.
        if (QWidget *focus = QApplication::focusWidget())
            if (windows().contains(focus->window()))
                focus->clearFocus();
        // A change of the library's metadata alone waits for its save too.
        if (m_context && (m_context->hasChanges() || m_context->hasScheduledSave()))
            m_context->saveAndRaiseOnError();
        // Only after the save, so the helpers are still working while the last changes are
        // written.
        for (LibraryDocumentHelper *helper : helpers())
            helper->invalidate();
    }
    endOperationsAlert();
    appkit::Document::close();
}

// The window never closes on the user's click alone. The click becomes a request to terminate, and
// the window is allowed to go once close() has set m_documentIsClosing.
bool LibraryDocument::windowShouldClose(QWidget *)
{
    if (m_documentIsClosing)
        return true;
    // An import pumps events while its undo group is open; the window stays until it ends.
    if (TWLibraryAbstractImporter::isImportRunning())
        return false;
    // Not from inside the window's close handling.
    foundation::dispatchAsyncMain([] {
        if (applicationServices().terminate)
            applicationServices().terminate();
    });
    return false;
}

// Key-value coding

QVariant LibraryDocument::valueForKey(const QString &key) const
{
    if (key == u"displayedSource")
        return foundation::objectValue(m_displayedSource);
    if (key == u"rootSource")
        return foundation::objectValue(std::static_pointer_cast<TWSourceViewController>(m_rootSource));
    if (key == u"library")
        return foundation::objectValue(std::static_pointer_cast<coredata::ManagedObject>(m_library));
    if (key == u"iTunesRootShelf")
        return foundation::objectValue(std::static_pointer_cast<coredata::ManagedObject>(m_iTunesRootShelf));
    if (key == u"lastUnforcedFilterMediaType") {
        // No remembered filter is reported as an invalid QVariant, so a reader sees nil and not an
        // empty string.
        const QString type = lastUnforcedFilterMediaType();
        return type.isNull() ? QVariant() : QVariant(type);
    }
    if (key == u"documentIsClosing")
        return m_documentIsClosing;
    if (key == u"rightPaneIsExpandedByClassName")
        return m_rightPaneIsExpandedByClassName;
    // Any other key goes to the base class; names it doesn't know may come back through
    // valueForUndefinedKey, where the scripting keys are handled.
    return KeyValueObject::valueForKey(key);
}

void LibraryDocument::setValueForKey(const QVariant &value, const QString &key)
{
    // Goes through the setter and not straight to the member, so setting by key does the same work
    // as calling setDisplayedSource. Only this key and the filter are written here; the rest go to
    // the base class.
    if (key == u"displayedSource")
        setDisplayedSource(foundation::sharedObjectInValueAs<TWSourceViewController>(value));
    else if (key == u"lastUnforcedFilterMediaType")
        setLastUnforcedFilterMediaType(filterValue(value));
    else
        KeyValueObject::setValueForKey(value, key);
}

QVariant LibraryDocument::valueForUndefinedKey(const QString &key) const
{
    if (!key.endsWith(forAppleScriptSuffix))
        return KeyValueObject::valueForUndefinedKey(key);
    // The media library's keys are picked out first, as they share the suffix with the rest.
    // "iTunesMoviesForAppleScript" goes to the iTunes source if its type is known, while any other
    // key with the suffix is looked up on the user's library.
    if (key == u"iTunesMediaForAppleScript" || isITunesMediaElementKey(key)) {
        if (m_rootSource)
            return m_rootSource->libraryHeaderSource()->iTunesItemsSource()->valueForKey(key);
        // Before the root source exists these keys read as an empty value and don't fall through
        // to the user's library.
        return {};
    }
    return m_library ? m_library->valueForKey(key) : QVariant();
}

void LibraryDocument::setValueForUndefinedKey(const QVariant &value, const QString &key)
{
    if (key.endsWith(forAppleScriptSuffix))
        return;
    KeyValueObject::setValueForUndefinedKey(value, key);
}
