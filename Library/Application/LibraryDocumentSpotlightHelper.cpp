/*
 * Mirrors the library's physical media into a folder of binary property lists, one file per item
 * named by its UUID, for desktop search to read. Before each save of the document's context the
 * helper writes or removes the files of the changed items; when the folder is missing it rebuilds
 * everything, and above the item limit it deletes the folder. Every update that runs to its end
 * stores one fresh marker in both the library and the user defaults. The check made by
 * rewriteAllMetadataIfPreferencesWriteMarkerDoesNotMatchManagedLibrary compares the two to learn
 * whether the files still belong to this library. Bookmark files share the attributes and the
 * writer but go wherever the caller asks.
 */
#include "LibraryDocumentSpotlightHelper.h"

#include "BKNonEmpty.h"
#include "BKNotificationObserver.h"
#include "Error.h"
#include "ErrorPresentation.h"
#include "Exception.h"
#include "Expression.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "LibraryDataFileLocation.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "Predicate.h"
#include "PropertyListSerialization.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWHUDProgressPanelWindowController.h"
#include "TWImageHelpers.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWSpotlightStubDictionary.h"
#include "UserDefaults.h"
#include "Uuid.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSaveFile>
#include <QtCore/QScopedValueRollback>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>

namespace {

using MediumPtr = std::shared_ptr<TWManagedPhysicalMedium>;

QUrl stubFolderURL(bool createDirectory)
{
    // Resolved once; only the creation is asked for again.
    static const QUrl folder = LibraryDataFileLocation::externalRecordsDirectoryURLCreateDirectory(false);
    // The result of this call is dropped, so a failed creation goes unnoticed here; a caller that
    // passes true has to check the folder itself, as _rewriteAllMetadata does.
    if (createDirectory)
        LibraryDataFileLocation::externalRecordsDirectoryURLCreateDirectory(true);
    return folder;
}

bool isReachableFolder(const QUrl &url)
{
    // False for a missing path and for a plain file in the folder's place. QFileInfo follows
    // symbolic links, so a link to a folder counts as one.
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
}

// Removes the stub folder and what it holds; a missing folder is Cocoa's "no such file". The folder is removed only
// where the locator puts it, so a damaged setting can never send a recursive delete elsewhere.
bool removeStubFolder(foundation::Error *error)
{
    // A URL that is not a local file gives an empty path, which is not absolute and is therefore
    // refused below, before anything is deleted.
    const QString path = stubFolderURL(false).toLocalFile();
    const QString expectedEnd = QStringLiteral("/Metadata/") + productName;
    if (!QDir::isAbsolutePath(path) || !path.endsWith(expectedEnd)) {
        *error =
            foundation::Error(foundation::CocoaErrorDomain, foundation::FileWriteUnknownError,
                              {{foundation::LocalizedDescriptionKey,
                                QStringLiteral("The desktop-search folder “%1” is not where it belongs.").arg(path)}});
        return false;
    }
    const std::filesystem::path folder = path.toStdString();
    std::error_code code;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present and gets removed instead of being reported as missing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, code))) {
        *error = foundation::Error(foundation::CocoaErrorDomain, foundation::FileNoSuchFileError);
        return false;
    }
    std::filesystem::remove_all(folder, code);
    if (code) {
        *error = foundation::Error::posixError(code.value(), path);
        return false;
    }
    return true;
}

bool isNoSuchFileError(const foundation::Error &error)
{
    // Error codes are unique only within their domain, so both have to match.
    return error.domain() == foundation::CocoaErrorDomain && error.code() == foundation::FileNoSuchFileError;
}

void log(const QString &format, const QVariantList &arguments = {})
{
    foundation::logToSystem(foundation::stringWithFormat(format, arguments));
}

} // namespace

LibraryDocumentSpotlightHelper::LibraryDocumentSpotlightHelper(LibraryDocument *libraryDocument)
    : LibraryDocumentHelper(libraryDocument)
{
    // Without a document or its context nothing is observed, and m_willSaveObserver stays unset;
    // that is why the destructor and invalidate test it first.
    if (!libraryDocument || !libraryDocument->libraryManagedObjectContext())
        return;
    // Observes just this document's context, so saves of other contexts do not reach the helper.
    // The callback holds a plain `this`, hence the observer must be invalidated before the helper
    // goes away.
    m_willSaveObserver = BKNotificationObserver::observerForName(
        coredata::ManagedObjectContextWillSaveNotification,
        static_cast<const coredata::ManagedObjectContext *>(libraryDocument->libraryManagedObjectContext()),
        *libraryDocument,
        [this](const foundation::Notification *notification, foundation::LifetimeOwner *, BKNotificationObserver &) {
            if (notification && this->libraryDocument())
                managedObjectContextWillSaveNotification(*notification);
        });
}

LibraryDocumentSpotlightHelper::~LibraryDocumentSpotlightHelper()
{
    if (m_willSaveObserver)
        m_willSaveObserver->invalidate();
}

void LibraryDocumentSpotlightHelper::invalidate()
{
    // Stops the save callbacks before the base class is invalidated, so no save can reach a helper
    // that is half torn down.
    if (m_willSaveObserver)
        m_willSaveObserver->invalidate();
    LibraryDocumentHelper::invalidate();
}

QString LibraryDocumentSpotlightHelper::spotlightFileUTI()
{
    return TWSpotlightStubTypeIdentifier;
}

QString LibraryDocumentSpotlightHelper::spotlightFileExtension()
{
    // Worked out on the first call and kept for the run. Writing and removing an item's file
    // therefore use the same name even if the type declaration is installed in between.
    static const QString extension = [] {
        // The installed type declaration decides; before it is installed the shipped extension stands.
        const QMimeType type = QMimeDatabase().mimeTypeForName(TWSpotlightStubMIMEType);
        const QString suffix = type.isValid() ? type.preferredSuffix() : QString();
        return suffix.isEmpty() ? TWSpotlightStubFileExtension : suffix;
    }();
    return extension;
}

void LibraryDocumentSpotlightHelper::flushAllMetadata()
{
    foundation::Error error;
    // A folder that is already gone is the wanted result, not an error. This matters because a
    // library above the limit comes here on every save.
    if (!removeStubFolder(&error) && !isNoSuchFileError(error))
        foundation::presentErrorApplicationModal(error);
}

bool LibraryDocumentSpotlightHelper::tooManyItemsForSpotlightToHandle() const
{
    // A library with exactly the maximum number of items is still handled; the first one beyond it
    // turns the files off.
    return ownedItemCount() > maximumItemCountForSpotlight;
}

qint64 LibraryDocumentSpotlightHelper::ownedItemCount() const
{
    auto *document = static_cast<LibraryDocument *>(libraryDocument());
    if (!document || !document->library())
        return 0;
    // Counted by the store (with the unsaved changes), so a save never loads every item just to count them, and
    // only until it is known to be too many.
    coredata::FetchRequest request;
    // One more than the maximum is enough to answer "too many". If the maximum were 100, a library
    // of 5000 items would count as 101. The result is thus exact only up to the maximum and must
    // not be shown as the library's size.
    request.setFetchLimit(maximumItemCountForSpotlight + 1);
    request.setEntityName(QStringLiteral("ConceptualMedium"));
    request.setPredicate(foundation::Predicate::comparisonPredicate(
        foundation::Expression::expressionForKeyPath(QStringLiteral("rootShelf")),
        foundation::Expression::expressionForConstantValue(foundation::objectValue(document->library())),
        foundation::Predicate::Operator::EqualTo));
    foundation::Error error;
    const qint64 count = document->libraryManagedObjectContext()->countForFetchRequest(request, &error);
    // A negative count means the fetch failed; the document's own list of media is measured
    // instead, and that number is not capped.
    return count >= 0 ? count : document->media().size();
}

bool LibraryDocumentSpotlightHelper::saveChangesOwnedItemCount(const coredata::ManagedObjectContext &context)
{
    // A null object or one of another class fails the cast, so changes to other kinds of objects
    // never cause a recount.
    const auto isItem = [](const std::shared_ptr<coredata::ManagedObject> &object) {
        return std::dynamic_pointer_cast<TWManagedConceptualMedium>(object) != nullptr;
    };
    const auto inserted = context.insertedObjects(), deleted = context.deletedObjects(),
               updated = context.updatedObjects();
    // Mirrors the predicate in ownedItemCount: an insertion or deletion may change the count,
    // while an update can do so only through `rootShelf`. Editing a title therefore leaves the
    // cached count valid.
    return std::any_of(inserted.begin(), inserted.end(), isItem) ||
           std::any_of(deleted.begin(), deleted.end(), isItem) ||
           std::any_of(updated.begin(), updated.end(), [&](const std::shared_ptr<coredata::ManagedObject> &object) {
               return isItem(object) && object->changedValues().contains(QStringLiteral("rootShelf"));
           });
}

void LibraryDocumentSpotlightHelper::managedObjectContextWillSaveNotification(const foundation::Notification &)
{
    auto *document = static_cast<LibraryDocument *>(libraryDocument());
    if (!document)
        return;
    TWLibraryManagedObjectContext *context = document->libraryManagedObjectContext();
    // The items are counted again only when a save adds, removes or moves some.
    if (m_ownedItemCountAtLastSave < 0 || saveChangesOwnedItemCount(*context))
        m_ownedItemCountAtLastSave = ownedItemCount();
    if (m_ownedItemCountAtLastSave > maximumItemCountForSpotlight) {
        flushAllMetadata();
        return;
    }
    // Also the way back from being over the limit: the folder was deleted then, so the first save
    // at or below the maximum finds it missing and writes all items instead of just the changed
    // ones.
    if (!isReachableFolder(stubFolderURL(false))) {
        _rewriteAllMetadata();
        return;
    }
    bool touched = false;
    const auto visit = [&](const QList<std::shared_ptr<coredata::ManagedObject>> &objects, bool deleted) {
        for (const auto &object : objects) {
            const auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object);
            if (!medium)
                continue;
            touched = true;
            // An updated item may have stopped qualifying, for example by moving into a private
            // collection; its earlier file then has to go, just like that of a deleted item.
            if (!deleted && _wouldWriteMetadataForManagedObject(*medium))
                _writeMetadataForMedium(*medium);
            else
                _removeMetadataForMedium(*medium);
        }
    };
    visit(context->insertedObjects(), false);
    visit(context->updatedObjects(), false);
    visit(context->deletedObjects(), true);
    // Saves that change no physical medium leave the files as they were, so the marker stays too.
    if (touched)
        _updateLastSpotlightWriteMarker();
}

void LibraryDocumentSpotlightHelper::rewriteAllMetadataIfPreferencesWriteMarkerDoesNotMatchManagedLibrary()
{
    // Counts every call, including those that return early below.
    ++m_rewriteChecks;
    auto *document = static_cast<LibraryDocument *>(libraryDocument());
    if (!document)
        return;
    if (tooManyItemsForSpotlightToHandle()) {
        flushAllMetadata();
        return;
    }
    const QString defaultsMarker =
        foundation::UserDefaults::standard().stringForKey(lastSpotlightWriteMarkerDefaultsKey);
    const QString libraryMarker = document->library() ? document->library()->lastSpotlightWriteMarker() : QString();
    // An empty marker on either side means no completed write is known there. Unequal ones mean
    // the files were written for another library or another state of it: with "A" in the defaults
    // and "B" in the library, all files are made anew.
    if (defaultsMarker.isEmpty() || libraryMarker.isEmpty() || defaultsMarker != libraryMarker) {
        _rewriteAllMetadata();
        return;
    }
    const QUrl folder = stubFolderURL(false);
    // Matching markers say nothing about the files themselves, which may have been deleted since;
    // a missing or empty folder still leads to a rewrite.
    if (isReachableFolder(folder) &&
        !QDir(folder.toLocalFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty())
        return;
    _rewriteAllMetadata();
}

void LibraryDocumentSpotlightHelper::_updateLastSpotlightWriteMarker()
{
    auto *document = static_cast<LibraryDocument *>(libraryDocument());
    if (!document || !document->library())
        return;
    // Both places must get the same value. If the library's change never gets saved, its stored
    // marker differs from the one in the defaults, and the next check rewrites the files.
    const QString marker = foundation::uuidString();
    document->library()->setLastSpotlightWriteMarker(marker);
    foundation::UserDefaults::standard().setObjectForKey(marker, lastSpotlightWriteMarkerDefaultsKey);
}

void LibraryDocumentSpotlightHelper::_rewriteAllMetadata()
{
    auto *document = static_cast<LibraryDocument *>(libraryDocument());
    // The progress panel runs the event loop, where the open-time check may come due: one rewrite at a time.
    if (!document || m_rewritingAllMetadata)
        return;
    // Resets the flag on every way out, including the early returns below and an exception; a flag
    // left set would block all later rewrites.
    const QScopedValueRollback<bool> rewriting(m_rewritingAllMetadata, true);
    if (tooManyItemsForSpotlightToHandle()) {
        flushAllMetadata();
        return;
    }
    foundation::Error error;
    // Starting from an empty folder gets rid of files whose items no longer exist, which the loop
    // over the present media would never meet. If the old folder can't be removed, nothing new is
    // written.
    if (!removeStubFolder(&error) && !isNoSuchFileError(error)) {
        document->presentError(error);
        return;
    }
    const QUrl folder = stubFolderURL(true);
    if (!folder.isLocalFile()) {
        log(QStringLiteral("can't create or reach metadata folder: %@"), {QVariant()});
        return;
    }
    const QFileInfo info(folder.toLocalFile());
    if (!info.isDir()) {
        log(QStringLiteral("can't create or reach metadata folder: %@"),
            {foundation::Error::posixError(ENOENT, folder.toLocalFile()).localizedDescription()});
        return;
    }
    if (!info.isWritable()) {
        log(QStringLiteral("metadata folder is not writable, skipping Spotlight write."));
        return;
    }

    // Collected before writing, since the count decides whether a panel appears. The list also
    // owns its items, so they stay alive while the panel's session runs events between two writes.
    QList<MediumPtr> media;
    for (const auto &object : document->media())
        if (auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object))
            if (_wouldWriteMetadataForManagedObject(*medium))
                media.append(medium);
    const qsizetype count = media.size();
    const auto panel = _createStartedHUDProgressPanelWindowControllerIfNeededForMediaCount(count);
    m_lastRewriteShowedProgressPanel = panel != nullptr;
    for (qsizetype k = 0; k < count; ++k) {
        _writeMetadataForMedium(*media.at(k));
        if (panel) {
            panel->setNormalizedProgress(double(k) / double(count));
            panel->runModalSession();
        }
    }
    if (panel)
        panel->orderOutProgressPanelAndEndModalSession();
    // Comes last, so a rewrite that gave up earlier does not pass for a finished one.
    _updateLastSpotlightWriteMarker();
}

QVariantMap LibraryDocumentSpotlightHelper::_attributesDictionaryForMedium(const TWManagedPhysicalMedium &medium) const
{
    // Holds no image data: each caller adds its own, the tiny cover for a search file and the
    // larger encoded cover for a bookmark.
    return BK::dictionaryWithKeysAndNonEmptyObjects({
        {TWQuickLookUUIDStringKey, medium.uuidString()},
        {TWQuickLookTitleStringKey, medium.bestKnownTitle()},
        {TWQuickLookCreatorsStringKey, medium.creatorsCompositeString()},
        {TWQuickLookDescriptionStringKey, TW::attributedStringPlainText(medium.primaryDescriptionAttributedString())},
        {TWQuickLookAmazonASINStringKey, medium.asin()},
        {TWQuickLookAmazonCountryCodeStringKey, medium.countryCode()},
        {TWQuickLookISBNStringKey, medium.isbn()},
        {TWQuickLookCoverImageURLStringKey, medium.coverImageLargeURLString()},
    });
}

bool LibraryDocumentSpotlightHelper::_writeAttributesDictionary(const QVariantMap &dictionary, const QUrl &url)
{
    foundation::Error error;
    const QByteArray data = foundation::PropertyListSerialization::dataWithPropertyList(
        dictionary, foundation::PropertyListFormat::Binary, &error);
    // A valid binary property list always has a header, so empty data means the conversion failed.
    // That error is shown to the user, whereas a failed file write below is only logged.
    if (data.isEmpty()) {
        if (auto *document = static_cast<LibraryDocument *>(libraryDocument()))
            document->presentError(error);
        return false;
    }
    // Written whole or not at all: the extractor and the thumbnailer may read the file at any moment.
    QSaveFile file(url.toLocalFile());
    // The tests run in order and stop at the first failure. Without commit, QSaveFile discards its
    // temporary file and an earlier file at the URL keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        log(QStringLiteral("Metadata file writing error: %@"),
            {foundation::Error::posixError(EIO, url.toLocalFile()).localizedDescription() + QStringLiteral(" (") +
             file.errorString() + QStringLiteral(")")});
        return false;
    }
    return true;
}

void LibraryDocumentSpotlightHelper::_writeMetadataForMedium(const TWManagedPhysicalMedium &medium)
{
    // Catching the exception per item lets a save or a full rewrite carry on with the remaining
    // items when one of them fails.
    try {
        const QUrl url = _metadataURLForMedium(medium);
        // An empty URL means the UUID can't serve as a file name; such an item gets no file.
        if (url.isEmpty())
            return;
        QVariantMap dictionary = _attributesDictionaryForMedium(medium);
        const QByteArray tinyCover = medium.coverImageTinyImageData();
        if (!tinyCover.isNull())
            dictionary.insert(TWQuickLookTinyCoverImageDataKey, tinyCover);
        _writeAttributesDictionary(dictionary, url);
    } catch (const std::exception &exception) {
        log(QStringLiteral("Exception writing Spotlight stub for medium “%@”: %@"),
            {medium.uuidString(), QString::fromUtf8(exception.what())});
    }
}

void LibraryDocumentSpotlightHelper::_removeMetadataForMedium(const TWManagedPhysicalMedium &medium)
{
    auto *document = static_cast<LibraryDocument *>(libraryDocument());
    // Items of the iTunes store are refused by _wouldWriteMetadataForManagedObject and so never
    // get a file here; there is nothing to remove.
    if (document && document->iTunesLibraryStore() &&
        medium.preferredPersistentStore() == document->iTunesLibraryStore())
        return;
    const QUrl url = _metadataURLForMedium(medium);
    // The result is ignored on purpose: an item that never had a file, such as one that was
    // private from the start, simply has none to delete.
    if (!url.isEmpty())
        QFile::remove(url.toLocalFile());
}

QUrl LibraryDocumentSpotlightHelper::_metadataURLForMedium(const TWManagedPhysicalMedium &medium) const
{
    // The name comes from the item's UUID, which imports carry in from outside: only the canonical form names a file.
    const QString uuid = medium.uuidString();
    // Callers must test for the empty URL returned here before they touch the disk.
    if (!foundation::isCanonicalUuidString(uuid))
        return {};
    return QUrl::fromLocalFile(
        QDir(stubFolderURL(false).toLocalFile()).filePath(uuid + QLatin1Char('.') + spotlightFileExtension()));
}

bool LibraryDocumentSpotlightHelper::_wouldWriteMetadataForManagedObject(const coredata::ManagedObject &object) const
{
    const auto *medium = dynamic_cast<const TWManagedPhysicalMedium *>(&object);
    // Besides private items this turns away objects of other classes, so callers may pass any
    // managed object.
    if (!medium || medium->privateCollection())
        return false;
    auto *document = static_cast<LibraryDocument *>(libraryDocument());
    return !(document && document->iTunesLibraryStore() &&
             medium->preferredPersistentStore() == document->iTunesLibraryStore());
}

std::shared_ptr<TWHUDProgressPanelWindowController>
LibraryDocumentSpotlightHelper::_createStartedHUDProgressPanelWindowControllerIfNeededForMediaCount(qsizetype count)
{
    // No panel for a short run, and none when its creation fails; the caller then writes without
    // showing progress.
    if (count <= maximumItemCountWithoutProgressPanel)
        return nullptr;
    auto *document = static_cast<LibraryDocument *>(libraryDocument());
    auto panel = TWHUDProgressPanelWindowController::createHUDWindowControllerForDocument(document);
    if (!panel)
        return nullptr;
    panel->setTitle(foundation::localizedString(QStringLiteral("Updating Desktop Search...")));
    panel->setRightImagePath(QStringLiteral("hud-icon-folder"));
    panel->setHideStatusAndCancel(true);
    // Begins a modal session that the caller must end with orderOutProgressPanelAndEndModalSession
    // once its loop is done.
    panel->orderInProgressPanelAndBeginModalSession();
    return panel;
}

void LibraryDocumentSpotlightHelper::writeBookmarkForMedium(const std::shared_ptr<TWManagedPhysicalMedium> &medium,
                                                            const QUrl &url)
{
    if (!medium || !url.isLocalFile())
        return;
    try {
        QVariantMap dictionary = _attributesDictionaryForMedium(*medium);
        // The item's photograph, else its stored cover, fitted into 512 x 512 pixels.
        graphics::ImageRef image =
            libraryDocument() ? libraryDocument()->CGImageForMedium(*medium, QSize(512, 512), false) : nullptr;
        // Falls back step by step: the document's image, then the stored cover, then the tiny one.
        // If none can be decoded or encoded, the bookmark is still written, without a cover.
        if (!image) {
            const QByteArray cover = medium->plainCoverImageData();
            image = TWCreateCGImageFromData(cover.isEmpty() ? medium->coverImageTinyImageData() : cover);
        }
        if (image) {
            const graphics::ImageRef scaled = TWCreateCGImageScaledToFitPixelSize(image, 512, 512);
            const QByteArray encoded = scaled ? TWJPEG2000DataFromCGImage(scaled, 0.8) : QByteArray();
            if (!encoded.isEmpty())
                dictionary.insert(TWQuickLookCoverImageDataKey, encoded);
        }
        _writeAttributesDictionary(dictionary, url);
    } catch (const std::exception &exception) {
        log(QStringLiteral("Exception writing bookmark for medium “%@”: %@"),
            {medium->uuidString(), QString::fromUtf8(exception.what())});
    }
}
