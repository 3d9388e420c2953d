/*
 * Brings a version-2 library store, or a bzip2 backup of one, into the open document.
 * rawImportError turns the chosen file into a plain store and hands it to loadFromURL, which
 * copies shelves, then friends, then items. That order matters: an item finds its shelves and its
 * borrower through a map the two earlier passes fill. Source objects are matched to existing ones
 * by a stored key, so a second import updates what the first one made. Existing objects are
 * changed with undo, while new ones are filled plainly and get a registered delete instead. The
 * counts of scanned, inserted and modified objects are kept per destination entity along the way.
 */
#include "TWLibraryV2Importer.h"

#include "BKFileManagerBzip2.h"
#include "BKKeyPathFunctions.h"
#include "Exception.h"
#include "FetchRequest.h"
#include "LibraryDocument.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ModalSession.h"
#include "ObjectModel.h"
#include "SortDescriptor.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWCatalogueMediaTypes.h"
#include "TWHUDProgressPanelWindowController.h"
#include "TWImportSourceObjects.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryV2ArchivedShelfSettings.h"
#include "TWManagedAllMediaOfATypeShelf.h"
#include "TWManagedFriend.h"
#include "TWManagedLibrary.h"
#include "TWManagedLoan.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedShelf.h"
#include "TWManagedYourShelf.h"
#include "TWMediumKeyPathHolder.h"
#include "UndoManager.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPushButton>

namespace {

using ObjectPtr = std::shared_ptr<coredata::ManagedObject>;
using TWImportSourceObjects::exceptionText;
using TWImportSourceObjects::objectIn;
using TWImportSourceObjects::objectsIn;

const QString libraryEntity = QStringLiteral("Library");
const QString yourShelfEntity = QStringLiteral("YourShelf");
const QString mediaTypeShelfEntity = QStringLiteral("AllMediaOfATypeShelf");
const QString friendEntity = QStringLiteral("Friend");
const QString abstractMediumEntity = QStringLiteral("AbstractMedium");
const QString conceptualMediumEntity = QStringLiteral("ConceptualMedium");
const QString physicalMediumEntity = QStringLiteral("PhysicalMedium");
const QString loanEntity = QStringLiteral("Loan");
const QString coverImageDataHolderEntity = QStringLiteral("CoverImageDataHolder");
const QString uuidStringKey = QStringLiteral("uuidString");
const QString dataFileName = QStringLiteral("Brambly Library Items.bramblylibrary2");
const QString mediaTableColumnsKey = QStringLiteral("mediaTableColumns");
const QString mediaSortDescriptorsKey = QStringLiteral("mediaSortDescriptorsWithoutDefaultSortDescriptors");

QString localized(const char *text)
{
    return foundation::localizedString(QString::fromUtf8(text));
}

// Treats an invalid variant and a typed null alike, so a missing attribute and a null one both
// stay out of the network dictionary and both count as a missing date when synopses are compared.
bool isNil(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// An undoable set; objects that can't undo (none in this library) are set plainly.
bool setValue(coredata::ManagedObject &object, const QVariant &value, const QString &key, bool withUndo)
{
    if (auto *undoable = dynamic_cast<BKUndoable *>(&object))
        return undoable->setValue(value, key, withUndo);
    // A plain set can't tell whether the value differed and reports a change regardless, so
    // callers compare the old and new values before they come here.
    object.setValueForKey(value, key);
    return true;
}

QString titleOf(const coredata::ManagedObject &object)
{
    return object.valueForKey(QStringLiteral("title")).toString();
}

} // namespace

TWLibraryV2Importer::TWLibraryV2Importer(LibraryDocument *document)
    : TWLibraryAbstractImporter(
          document, {&TWLibraryV2Importer::defaultDataFileURL, otherValidPathExtensions(), localizedAppVersionString()})
{}

TWLibraryV2Importer::~TWLibraryV2Importer() = default;

// Picks the folder by whether the folder exists, not the file, and returns a path in either case.
// The file itself may be absent, which is why defaultDataFileURLIfPresent tests it separately.
QUrl TWLibraryV2Importer::defaultDataFileURL()
{
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString folder = QDir::cleanPath(dataFolder + QStringLiteral("/Brambly Library 2"));
    // Version 2 kept its library in its confined data folder unless the folder in the user's data exists.
    if (!QFileInfo::exists(folder))
        folder =
            QDir::cleanPath(QDir::homePath() + QStringLiteral("/Library/Containers/") + TWVersion2BundleIdentifier +
                            QStringLiteral("/Data/Library/Application Support/Brambly Library 2"));
    return QUrl::fromLocalFile(QDir(folder).filePath(dataFileName));
}

QUrl TWLibraryV2Importer::defaultDataFileURLIfPresent()
{
    const QUrl url = defaultDataFileURL();
    return QFileInfo::exists(url.toLocalFile()) ? url : QUrl();
}

// An empty URL means there is no such folder or it can't be read. The accessory button depends on
// this: without a folder to go to it isn't added.
QUrl TWLibraryV2Importer::defaultBackupsFolderURLIfPresent()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return {};
    const QString folder =
        QDir(documents).filePath(QStringLiteral("Personal Data Backups/Brambly Library 2 Backups.localized"));
    const QFileInfo info(folder);
    return info.isDir() && info.isReadable() ? QUrl::fromLocalFile(folder) : QUrl();
}

void TWLibraryV2Importer::configureAccessoryViewMatrix(QFileDialog *panel, QGridLayout *matrix)
{
    if (!panel || !matrix || defaultBackupsFolderURLIfPresent().isEmpty())
        return;
    auto *button = new QPushButton(
        foundation::stringWithFormat(localized("Go to Library %@ Backups"), localizedAppVersionString()), panel);
    button->setObjectName(QStringLiteral("goToDefaultBackupsFolder"));
    // The panel's buttons live while the panel does; the importer is kept alive by the panel's completion.
    QObject::connect(button, &QPushButton::clicked, panel, [this, panel] { goToDefaultBackupsFolder(panel); });
    // The row index rowCount() lies just past the existing rows, so the button gets a row of its
    // own below them; a column span of -1 lets it reach to the right edge.
    matrix->addWidget(button, matrix->rowCount(), 0, 1, -1, Qt::AlignLeft);
}

void TWLibraryV2Importer::goToDefaultBackupsFolder(QFileDialog *panel)
{
    // The folder is looked up again at the click, since it may have gone after the button was
    // added; the click then does nothing.
    const QUrl folder = defaultBackupsFolderURLIfPresent();
    if (panel && !folder.isEmpty())
        panel->setDirectoryUrl(folder);
}

// Decides by suffix which test applies: a backup by its first bytes, anything else by the model
// version identifier stored in it. The error is written only when the answer is no and the caller
// passed a place for it.
bool TWLibraryV2Importer::isLibraryOfThisVersion(const QUrl &url, foundation::Error *error) const
{
    const QString path = url.toLocalFile();
    bool isLibrary = false;
    if (QFileInfo(path).suffix() == backupPathExtension) {
        // A backup is the store compressed with bzip2; it is unpacked only by the import itself.
        QFile file(path);
        // Three bytes are enough to recognise the bzip2 header. A yes here says nothing about the
        // contents; a backup holding something else is found out when loadFromURL opens the
        // unpacked store.
        isLibrary = file.open(QIODevice::ReadOnly) && file.read(3) == "BZh";
    } else {
        isLibrary = storeModelVersionIdentifier(path) == storeModelVersion;
    }
    if (!isLibrary && error)
        *error = notALibraryError(
            url, foundation::stringWithFormat(localized("Brambly Library 2 keeps its library in the file "
                                                        "\u201c%@\u201d; its backups end in \u201c.%@\u201d."),
                                              dataFileName, backupPathExtension));
    return isLibrary;
}

bool TWLibraryV2Importer::rawImportError(foundation::Error *error)
{
    // With no file chosen the import ends before a panel is made, and the error is left untouched.
    if (dataFileURL().isEmpty())
        return false;
    m_progressWindowController =
        TWHUDProgressPanelWindowController::createHUDWindowControllerForDocument(libraryDocument());
    // A plain pointer into the member that owns the window controller, valid until the reset near
    // the end. It may be null, so each use is guarded and the import also runs without a panel.
    TWHUDProgressPanelWindowController *panel = m_progressWindowController.get();
    if (panel) {
        panel->setTitle(localized("Importing Version 2 Library..."));
        panel->setAnimatedIconBaseName(QStringLiteral("importing"));
        panel->setDuration(0.35);
        panel->setLeftImagePath(QStringLiteral("hud-icon-bl2"));
        // The bar starts without a measure because the number of items is known only after the
        // store is open; loadFromURL switches it over when it reaches the items.
        panel->setIndeterminate(true);
        panel->setHideStatusAndCancel(false);
        // Cancel stays off while a backup is unpacked, as that call offers no point at which to
        // stop. It is turned on just before loadFromURL, whose item loop polls the panel.
        panel->setCancelButtonEnabled(false);
        panel->orderInProgressPanelAndBeginModalSession();
    }
    bool result = false;
    const QString dataFile = dataFileURL().toLocalFile();
    if (QFileInfo(dataFile).suffix() == backupPathExtension) {
        // The backup is decompressed into a folder of the import's own, under the store's usual name.
        const QString folder = temporaryFolderPath(error);
        // An empty path counts as failure: the result stays false and the error is whatever
        // temporaryFolderPath stored.
        if (!folder.isEmpty()) {
            // With the folder /tmp/a the target is /tmp/a/decompressed/Brambly Library
            // Items.bramblylibrary2. The inner folder has to be made first, since unpacking writes
            // a file into it.
            const QString target = QDir(folder).filePath(QStringLiteral("decompressed/") + dataFileName);
            if (!QDir().mkpath(QFileInfo(target).path())) {
                if (error)
                    *error = foundation::Error(TW::TWErrorDomain, 0,
                                               {{foundation::LocalizedDescriptionKey,
                                                 localized("The temporary folder could not be created.")}});
            } else if (BK::decompressItemAtPath(dataFile, target, error)) {
                if (panel)
                    panel->setCancelButtonEnabled(true);
                result = loadFromURL(QUrl::fromLocalFile(target), error);
            }
        }
    } else {
        if (panel)
            panel->setCancelButtonEnabled(true);
        result = loadFromURL(dataFileURL(), error);
    }
    // Reached whether the load succeeded or failed, so the modal session begun above is ended in
    // both cases.
    if (panel) {
        panel->setIndeterminate(true);
        panel->orderOutProgressPanelAndEndModalSession();
    }
    // Released only now because loadFromURL reads this member for its progress and cancel
    // handling; the local panel pointer must not be used after this.
    m_progressWindowController.reset();
    if (!result)
        foundation::logToSystem(QStringLiteral("Importing V2 error: Parsing problem - %1")
                                    .arg(error ? error->debugDescription() : QString()));
    return result;
}

// Lets the base class copy the attributes, then, for a shelf of the user's own, translates the
// archived table columns and sort descriptors into this version's keys. Each setting can be kept
// out by naming its destination attribute in the skipped set. The result is true when either the
// base copy or a translated setting changed something.
bool TWLibraryV2Importer::copySourceManagedObject(const coredata::ManagedObject &source,
                                                  coredata::ManagedObject &destination,
                                                  const QList<std::pair<QString, QString>> &attributeMapping,
                                                  const QSet<QString> &skippingDestinationAttributeNames, bool withUndo)
{
    bool changed = TWLibraryAbstractImporter::copySourceManagedObject(source, destination, attributeMapping,
                                                                      skippingDestinationAttributeNames, withUndo);
    if (!dynamic_cast<TWManagedYourShelf *>(&destination) || !sourceModel() || !destinationModel())
        return changed;
    // Only version-2 shelves carry the archived settings.
    if (!source.entity() || !source.entity()->attribute(QStringLiteral("archivedMediumTableColumns")))
        return changed;
    // From version-2 item attribute names to the present ones. Columns and sort descriptors refer
    // to item attributes by name, so they must be renamed just as the attributes are; a name
    // without an entry yields an empty string, which drops that column or descriptor.
    QHash<QString, QString> mediumMapping;
    for (const auto &[sourceName, destinationName] : attributeMappingFromSourceEntity(
             sourceModel()->entity(sourceEntityNameForDestinationEntityName(physicalMediumEntity)),
             destinationModel()->entity(physicalMediumEntity)))
        mediumMapping.insert(sourceName, destinationName);

    if (!skippingDestinationAttributeNames.contains(mediaTableColumnsKey)) {
        // The borrower's name and the shelf list are translated by hand; other keys go through the
        // mapping of item attributes. A column on loan, borrower, name thus becomes one on loan,
        // borrower, fullName.
        const QString borrowerNameKeyPath =
            BKKeyPathFromKeys({QStringLiteral("loan"), QStringLiteral("borrower"), QStringLiteral("name")});
        QVariantList columns;
        for (const QVariant &value : TWLibraryV2ArchivedShelfSettings::tableColumns(
                 source.valueForKey(QStringLiteral("archivedMediumTableColumns")).toByteArray())) {
            const QVariantMap column = value.toMap();
            const QString key = column.value(QStringLiteral("key")).toString();
            QString newKey;
            if (key == borrowerNameKeyPath)
                newKey =
                    BKKeyPathFromKeys({QStringLiteral("loan"), QStringLiteral("borrower"), QStringLiteral("fullName")});
            else if (key == QLatin1String("containingShelvesCompositeString"))
                newKey = QStringLiteral("containingShelfTitlesCompositeString");
            else
                newKey = mediumMapping.value(key);
            if (newKey.isEmpty())
                continue; // no such attribute any more
            // Only key and width are carried over. A column with the key
            // containingShelvesCompositeString and width 120 becomes
            // containingShelfTitlesCompositeString with width 120, and whatever else its
            // dictionary held is left behind.
            columns.append(QVariantMap{{QStringLiteral("key"), newKey},
                                       {QStringLiteral("width"), column.value(QStringLiteral("width"))}});
        }
        // No usable column, whether the data was empty, refused or named only unknown keys, leaves
        // the shelf's present columns alone. The comparison keeps a repeated import from adding an
        // undo step or counting the shelf as modified.
        if (!columns.isEmpty() && destination.valueForKey(mediaTableColumnsKey) != QVariant(columns))
            changed |= setValue(destination, columns, mediaTableColumnsKey, withUndo);
    }

    if (!skippingDestinationAttributeNames.contains(mediaSortDescriptorsKey)) {
        QList<foundation::SortDescriptor> descriptors;
        for (const foundation::SortDescriptor &descriptor : TWLibraryV2ArchivedShelfSettings::sortDescriptors(
                 source.valueForKey(QStringLiteral("archivedMediaSortDescriptors")).toByteArray())) {
            // The descriptor's key is in its sorting form, which the mapping doesn't know, so it
            // is turned into the plain key path for the lookup and the mapped name is turned back
            // below.
            const QString mapped = mediumMapping.value(TW::keyPathFromKeyPathForSorting(descriptor.key()));
            if (mapped.isEmpty())
                continue;
            // The direction survives, but the comparison is always the natural one, whatever
            // selector the archive named.
            descriptors.append(foundation::SortDescriptor(TW::keyPathForSorting(mapped), descriptor.ascending(),
                                                          foundation::SortDescriptor::Comparison::NaturalCompare));
        }
        if (!descriptors.isEmpty()) {
            // The shelf stores descriptors as a property list, so the new ones are put into that
            // form before they are compared with the stored value.
            const QVariant archived = foundation::SortDescriptor::archivedPropertyList(descriptors);
            if (destination.valueForKey(mediaSortDescriptorsKey) != archived)
                changed |= setValue(destination, archived, mediaSortDescriptorsKey, withUndo);
        }
    }
    return changed;
}

// Copies in passes and saves after the shelves, after the friends, at each pump of the item loop
// and at the end. A false result can therefore come after part of the import was already saved;
// the undo steps registered along the way are what can take it back. Cancelling isn't a failure:
// the loop stops, the items done so far are saved and the result is that of the save.
bool TWLibraryV2Importer::loadFromURL(const QUrl &url, foundation::Error *error)
{
    // Must come first: the contexts and models used below, and the source context dereferenced
    // without a check, depend on its success.
    if (!warmUpDestinationDatabaseAndSourceDatabaseAtURL(url, error))
        return false;
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = destinationManagedObjectContext();
    coredata::ManagedObjectContext &source = *sourceManagedObjectContext();
    // Lets the code below speak in destination names: it gives the version-2 name of a property
    // that may have been renamed since. Keys read without it are taken to be the same in the
    // source.
    auto sourceKey = [this](const QString &entity, const QString &key) {
        return sourcePropertyNameForDestinationEntity(entity, key);
    };
    auto save = [&]() { return context->save(error); };

    // The main library: the library that is its own root shelf.
    ObjectPtr sourceLibrary;
    {
        coredata::FetchRequest request(sourceEntityNameForDestinationEntityName(libraryEntity));
        // Without this, objects of entities derived from the library entity would be tested as
        // well. Being one's own root shelf isn't unique to the main library: the friends made
        // below are set up the same way.
        request.setIncludesSubentities(false);
        foundation::Error fetchError;
        for (const ObjectPtr &candidate : source.executeFetchRequest(request, &fetchError))
            if (objectIn(candidate->valueForKey(sourceKey(libraryEntity, QStringLiteral("rootShelf")))) == candidate)
                sourceLibrary = candidate;
    }
    if (!sourceLibrary) {
        if (error)
            *error = foundation::Error(
                TW::TWErrorDomain, 0,
                {{foundation::LocalizedDescriptionKey, localized("Your Library 2 file does not have a main shelf.")}});
        return false;
    }
    const std::shared_ptr<TWManagedLibrary> library = document->library();
    foundation::UndoManager *undo = document->undoManager();
    auto registerDelete = [document](const TWLibraryDocumentManagedObjectClass &objectClass, const QString &uuid) {
        TWImportSourceObjects::registerUndoableDelete(document, objectClass, uuid);
    };

    // Source objects stay alive (and so keep their identity) while the map refers to them.
    QHash<const coredata::ManagedObject *, ObjectPtr> objectMap;
    QList<ObjectPtr> mappedSources;

    // Shelves.
    const QString sourceYourShelf = sourceEntityNameForDestinationEntityName(yourShelfEntity);
    const QString sourceMediaTypeShelf = sourceEntityNameForDestinationEntityName(mediaTypeShelfEntity);
    // The existing shelves are indexed by UUID once, so each source shelf is matched by a hash
    // lookup instead of a fetch.
    const auto shelvesByUUID = uniqueValuesOfKey(uuidStringKey, yourShelfEntity);
    for (const ObjectPtr &shelf :
         objectsIn(sourceLibrary->valueForKey(sourceKey(libraryEntity, QStringLiteral("ownedShelves"))))) {
        const QString entityName = shelf->entity()->name();
        // Smart shelves come in as ordinary shelves of the user's own and are counted as such. A
        // shelf that is neither of these nor a media-type shelf is passed over without being
        // counted or mapped.
        if (entityName == sourceYourShelf || entityName == QLatin1String("SmartShelf")) {
            scannedSourceObjectCountsByEntityName().add(yourShelfEntity);
            const QString uuid = shelf->valueForKey(sourceKey(yourShelfEntity, uuidStringKey)).toString();
            ObjectPtr destination = shelvesByUUID.value(uuid);
            const bool existed = bool(destination);
            if (!existed) {
                destination = context->insertNewObjectForEntityForName(yourShelfEntity);
                destination->setValueForKey(foundation::objectValue(library), QStringLiteral("rootShelf"));
                // The delete is registered under the source's UUID, which the new shelf gets from
                // the copy below. That copy must go on skipping nothing, or undo would look for a
                // UUID the shelf doesn't have.
                registerDelete(TWManagedYourShelf::classObject(), uuid);
            }
            objectMap.insert(shelf.get(), destination);
            mappedSources.append(shelf);
            // The last argument asks for undo. An existing shelf needs its old values back, while
            // a new one is removed whole by the delete registered above, so recording its single
            // changes would serve nothing.
            const bool changed = copySourceManagedObject(*shelf, *destination, QSet<QString>(), existed);
            if (!existed)
                insertedManagedObjectCountsByEntityName().add(yourShelfEntity);
            else if (changed)
                modifiedManagedObjectCountsByEntityName().add(yourShelfEntity);
        } else if (entityName == sourceMediaTypeShelf) {
            scannedSourceObjectCountsByEntityName().add(mediaTypeShelfEntity);
            const QVariant mediaType = shelf->valueForKey(sourceKey(mediaTypeShelfEntity, QStringLiteral("mediaType")));
            bool isNew = false;
            // The library has one shelf per media type, so the match is by root shelf and media
            // type and not by UUID. The shelf found keeps its own UUID and name, which the copy
            // below skips.
            ObjectPtr destination = context->singletonManagedObjectWithEntityName(
                mediaTypeShelfEntity,
                {{QStringLiteral("rootShelf"), foundation::objectValue(library)},
                 {QStringLiteral("mediaType"), mediaType}},
                &isNew);
            bool fallback = false;
            if (!destination) {
                destination = TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedAllMediaOfATypeShelf>(
                    library, {{QStringLiteral("mediaType"), mediaType}});
                fallback = true;
            }
            // A shelf that couldn't be had stays out of the map; items on it later log a lost
            // shelf and go on without it.
            if (!destination)
                continue;
            objectMap.insert(shelf.get(), destination);
            mappedSources.append(shelf);
            const bool countsAsNew = fallback || isNew;
            const bool changed =
                copySourceManagedObject(*shelf, *destination, {uuidStringKey, QStringLiteral("name")}, !countsAsNew);
            if (countsAsNew)
                insertedManagedObjectCountsByEntityName().add(mediaTypeShelfEntity);
            else if (changed)
                modifiedManagedObjectCountsByEntityName().add(mediaTypeShelfEntity);
        }
    }
    // Media-type shelves are mentioned only when one of them changed.
    if (!insertedManagedObjectCountsByEntityName().contains(mediaTypeShelfEntity) &&
        !modifiedManagedObjectCountsByEntityName().contains(mediaTypeShelfEntity))
        while (scannedSourceObjectCountsByEntityName().contains(mediaTypeShelfEntity))
            scannedSourceObjectCountsByEntityName().remove(mediaTypeShelfEntity);
    if (!save())
        return false;

    // Friends, by their address-book record. This version's friends have no such record; a friend made here
    // keeps the version-2 friend's UUID instead, so importing the same file again finds it.
    const coredata::EntityDescription *friendDescription = destinationModel()->entity(friendEntity);
    // Decided by the destination model, not the file: with the address-book attribute friends
    // match on it, without it on their UUID. The same key is used to index the existing friends
    // and to read the source friend.
    const bool matchByAddressBook =
        friendDescription && friendDescription->attribute(QStringLiteral("addressBookUniqueIDString"));
    const QString friendKey = matchByAddressBook ? QStringLiteral("addressBookUniqueIDString") : uuidStringKey;
    const auto friendsByKey = uniqueValuesOfKey(friendKey, friendEntity);
    {
        coredata::FetchRequest request(sourceEntityNameForDestinationEntityName(friendEntity));
        request.setIncludesSubentities(false);
        foundation::Error fetchError;
        for (const ObjectPtr &friendObject : source.executeFetchRequest(request, &fetchError)) {
            scannedSourceObjectCountsByEntityName().add(friendEntity);
            const QString key = friendObject->valueForKey(sourceKey(friendEntity, friendKey)).toString();
            // An empty key says nothing about who the friend is, so it isn't looked up and such a
            // friend is made anew.
            ObjectPtr destination = key.isEmpty() ? ObjectPtr() : friendsByKey.value(key);
            const bool existed = bool(destination);
            if (!existed) {
                destination = context->insertNewObjectForEntityForName(friendEntity);
                // A friend is a library of its own and so its own root shelf, unlike the user's
                // shelves, which hang below the main library.
                destination->setValueForKey(foundation::objectValue(destination), QStringLiteral("rootShelf"));
                if (!matchByAddressBook && !key.isEmpty())
                    destination->setValueForKey(key, uuidStringKey);
                // The UUID is read from the new friend and not from the source, because the copy
                // below skips it. It must be read after the line above, which may have replaced
                // it.
                registerDelete(TWManagedFriend::classObject(), destination->valueForKey(uuidStringKey).toString());
            }
            const bool changed = copySourceManagedObject(*friendObject, *destination, {uuidStringKey}, existed);
            if (!existed)
                insertedManagedObjectCountsByEntityName().add(friendEntity);
            else if (changed)
                modifiedManagedObjectCountsByEntityName().add(friendEntity);
            // Loans find their borrower through this entry, so the friends have to be complete
            // before the first item is read.
            objectMap.insert(friendObject.get(), destination);
            mappedSources.append(friendObject);
        }
    }
    if (!save())
        return false;

    // Items.
    TWHUDProgressPanelWindowController *panel = m_progressWindowController.get();
    // The amount of work is measurable from here on, one step per owned item, so the bar changes
    // to a real fraction.
    if (panel) {
        panel->setIndeterminate(false);
        panel->runModalSession();
    }
    const QList<ObjectPtr> ownedMedia =
        objectsIn(sourceLibrary->valueForKey(sourceKey(libraryEntity, QStringLiteral("ownedMedia"))));
    const auto mediaByUUID = uniqueValuesOfKey(uuidStringKey, physicalMediumEntity);
    const std::shared_ptr<TWManagedMediaCreationReason> creationReason =
        TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeUpgradedFromEarlierVersion,
                                                                  url.toString(QUrl::FullyEncoded), *context);
    // A reason made here goes again when the import is undone (or fails), as the items it was made for do.
    // (A reason is no object the user deletes, so the undo deletes it from the context itself.)
    if (creationReason && creationReason->isInserted()) {
        // The undo step keeps the UUID and not the object, and looks the reason up when it runs.
        // If the reason is gone by then, it does nothing.
        const QString reasonUUID = creationReason->uuidString();
        TWManagedObjectContext *reasonContext = context;
        undo->registerUndoWithTarget(&TWManagedMediaCreationReason::classObject(), [reasonContext, reasonUUID] {
            if (const auto reason =
                    reasonContext->managedObjectWithUUIDString(reasonUUID, TWManagedMediaCreationReason::classObject()))
                reasonContext->deleteObject(reason);
        });
    }
    // The lookup dates live on the item itself, so they are copied as attributes, while the rest
    // of the per-country entry goes into the network dictionary.
    const QList<std::pair<QString, QString>> lookupDateMapping = {
        {sourceKey(conceptualMediumEntity, QStringLiteral("amazonLastLookupDate")),
         QStringLiteral("amazonLastLookupDate")},
        {sourceKey(conceptualMediumEntity, QStringLiteral("amazonLastPricesLookupDate")),
         QStringLiteral("amazonLastPricesLookupDate")}};
    const QList<std::pair<QString, QString>> cacheMapping =
        attributeMappingFromSourceEntity(sourceModel()->entity(QStringLiteral("AmazonPerCountryCacheEntry")),
                                         destinationModel()->entity(conceptualMediumEntity));
    // Kept out of the network dictionary: two dates are copied onto the item directly, the
    // synopses date is set only together with the synopses, and the UUID is that of the cache
    // entry, not of the item.
    const QSet<QString> cacheSkipped = {QStringLiteral("amazonLastLookupDate"),
                                        QStringLiteral("amazonLastPricesLookupDate"),
                                        QStringLiteral("amazonLastSynopsesLookupDate"), uuidStringKey};
    QList<std::pair<QString, QString>> coverURLMapping;
    for (const char *name : {"coverImageSmallURLString", "coverImageMediumURLString", "coverImageLargeURLString"})
        coverURLMapping.append({sourceKey(abstractMediumEntity, QString::fromLatin1(name)), QString::fromLatin1(name)});
    // The cover was an object of its own in version 2 and its attributes now land on the item. Its
    // UUID and modification date must be held back, or they would overwrite the item's own.
    const QSet<QString> coverSkipped = {uuidStringKey,
                                        QStringLiteral("lastModificationDate"),
                                        QStringLiteral("coverImageTinyImageData"),
                                        QStringLiteral("coverImageDominantColorRGBA"),
                                        QStringLiteral("coverImageEdgeDominantColorRGBA"),
                                        QStringLiteral("coverImageLargestWidthInPixels"),
                                        QStringLiteral("coverImageLargestHeightInPixels"),
                                        QStringLiteral("coverImageNormalizedAreaOfInterestData"),
                                        QStringLiteral("coverImageUserSpecifiedTrapezoidData")};
    const QString synopsesDateKey = QStringLiteral("amazonLastSynopsesLookupDate");
    // Source items read since the last pump; they are refreshed and dropped from the list at the
    // next one, so the list stays short however large the library is.
    QList<ObjectPtr> touched;
    qint64 processed = 0;
    // Lets the panel handle its events. Any answer other than Continue counts as a wish to cancel;
    // without a panel this does nothing.
    auto pumpPanel = [this, panel]() {
        if (panel && panel->runModalSession() != appkit::ModalSession::Continue)
            setCancelled(true);
    };

    for (const ObjectPtr &medium : ownedMedia) {
        scannedSourceObjectCountsByEntityName().add(physicalMediumEntity);
        touched.append(medium);
        const double startTime = m_pump.now();
        // The panel is served before, between and after the save and the refresh, since either can
        // take long and a click on Cancel should be noticed soon. The current item is already in
        // the list, which does no harm as nothing has been read from it yet.
        if (m_pump.isDue(startTime)) {
            pumpPanel();
            if (!save())
                return false;
            pumpPanel();
            for (const ObjectPtr &handled : std::as_const(touched))
                source.refreshObject(handled, false);
            touched.clear();
            pumpPanel();
            if (m_pumpObserver)
                m_pumpObserver();
            m_pump.pumpDidEnd(startTime);
        }
        // Tested before the item is begun, so cancelling doesn't leave one half copied.
        if (isCancelled())
            break;

        // One item that can't be read is skipped; the import goes on with the next.
        try {
            const QString uuid = medium->valueForKey(sourceKey(abstractMediumEntity, uuidStringKey)).toString();
            // Null when no item has this UUID or the object found is of another class; both lead
            // to a new item.
            auto destination = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(mediaByUUID.value(uuid));
            const bool existed = bool(destination);
            if (!existed) {
                destination = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
                    context->insertNewObjectForEntityForName(physicalMediumEntity));
                if (!destination)
                    throw foundation::Exception(foundation::InternalErrorException, QStringLiteral("no item made"));
                destination->setRootShelf(library);
                // Only new items are given the reason; one that was already here keeps the reason
                // it has.
                if (creationReason)
                    destination->setValueForKey(foundation::objectValue(creationReason),
                                                QStringLiteral("creationReason"));
                registerDelete(TWManagedPhysicalMedium::classObject(), uuid);
            }
            bool changed = copySourceManagedObject(*medium, *destination, QSet<QString>(), existed);

            // Online-lookup data kept per country.
            const ObjectPtr cacheEntry = objectIn(medium->valueForKey(QStringLiteral("amazonPerCountryCacheEntry")));
            if (cacheEntry) {
                changed |=
                    copySourceManagedObject(*cacheEntry, *destination, lookupDateMapping, QSet<QString>(), existed);
                // The dictionary is built afresh and replaces the old one as a whole, so a value
                // version 2 didn't have disappears from it. Missing values are left out instead of
                // being stored as nulls.
                QVariantMap network;
                for (const auto &[sourceName, destinationName] : cacheMapping) {
                    if (cacheSkipped.contains(destinationName))
                        continue;
                    const QVariant value = cacheEntry->valueForKey(sourceName);
                    if (!isNil(value))
                        network.insert(destinationName, value);
                }
                // A handler of its own, so that an unreadable cover costs only its addresses; what
                // was gathered before it still goes into the dictionary. The outer handler would
                // give up the rest of the item.
                try {
                    if (const ObjectPtr cacheCover = objectIn(cacheEntry->valueForKey(QStringLiteral("coverImage")))) {
                        for (const auto &[sourceName, destinationName] : coverURLMapping) {
                            const QVariant value = cacheCover->valueForKey(sourceName);
                            if (!isNil(value))
                                network.insert(destinationName, value);
                        }
                    }
                } catch (const std::exception &exception) {
                    foundation::logToSystem(
                        QStringLiteral(
                            "Database corruption - skipping cover image data for amazon cache \u201c%1\u201d - %2")
                            .arg(titleOf(*destination), exceptionText(exception)));
                    setCoverImageErrors(coverImageErrors() + 1);
                }
                if (destination->valueForKey(QStringLiteral("networkDictionary")).toMap() != network)
                    changed |= setValue(*destination, network, QStringLiteral("networkDictionary"), existed);
            }

            // The cover and its image data.
            try {
                if (const ObjectPtr cover = objectIn(medium->valueForKey(QStringLiteral("coverImage")))) {
                    changed |= copySourceManagedObject(*cover, *destination, coverSkipped, existed);
                    if (const ObjectPtr holder = objectIn(cover->valueForKey(QStringLiteral("lazyCoverImageData")))) {
                        const QByteArray data = holder
                                                    ->valueForKey(sourceKey(coverImageDataHolderEntity,
                                                                            QStringLiteral("compressedImageData")))
                                                    .toByteArray();
                        // Empty image data doesn't clear a cover the item already has, and
                        // identical data isn't set again, which would mark the item as modified.
                        if (!data.isEmpty() && destination->plainCoverImageData() != data)
                            changed |= destination->setValue(data, QStringLiteral("plainCoverImageData"), existed);
                    }
                }
            } catch (const std::exception &exception) {
                foundation::logToSystem(
                    QStringLiteral("Database corruption - skipping cover image data for medium \u201c%1\u201d - %2")
                        .arg(titleOf(*destination), exceptionText(exception)));
                // The same counter serves the lookup entry's cover above, so an item with both
                // covers broken adds two.
                setCoverImageErrors(coverImageErrors() + 1);
            }

            // Shelf memberships, replaced by the imported ones.
            QVariantList shelves;
            // The list is the value to set, while this set is for comparing without regard to
            // order. Comparing pointers works because both sides are objects of the destination
            // context.
            QSet<const coredata::ManagedObject *> wanted;
            for (const ObjectPtr &shelf :
                 objectsIn(medium->valueForKey(sourceKey(physicalMediumEntity, QStringLiteral("includedShelves"))))) {
                if (const ObjectPtr mapped = objectMap.value(shelf.get())) {
                    shelves.append(foundation::objectValue(mapped));
                    wanted.insert(mapped.get());
                } else {
                    foundation::logToSystem(QStringLiteral("WARNING: Lost a shelf \u201c%1\u201d during import.")
                                                .arg(shelf->valueForKey(QStringLiteral("name")).toString()));
                }
            }
            QSet<const coredata::ManagedObject *> current;
            for (const ObjectPtr &shelf : objectsIn(destination->valueForKey(QStringLiteral("includedShelves"))))
                current.insert(shelf.get());
            // An item on shelves A and C here and on A and B in the file ends up on A and B. With
            // B and A in the file and A and B here nothing is set, and the item isn't counted as
            // changed for it.
            if (current != wanted)
                changed |= destination->setValue(shelves, QStringLiteral("includedShelves"), existed);

            // The loan; its changes are counted as the loan's, not the item's.
            if (const ObjectPtr loan =
                    objectIn(medium->valueForKey(sourceKey(physicalMediumEntity, QStringLiteral("loan"))))) {
                scannedSourceObjectCountsByEntityName().add(loanEntity);
                const ObjectPtr borrower =
                    objectIn(loan->valueForKey(sourceKey(loanEntity, QStringLiteral("borrower"))));
                // The map gives three outcomes: no known friend, so the loan is dropped with a
                // warning; the same friend as now, so the present loan is updated; another friend
                // or no loan yet, so a loan is made. An item without a loan in the file keeps the
                // one it has here.
                const ObjectPtr friendLibrary = borrower ? objectMap.value(borrower.get()) : ObjectPtr();
                const ObjectPtr currentLoan = objectIn(destination->valueForKey(QStringLiteral("loan")));
                if (!friendLibrary) {
                    foundation::logToSystem(
                        QStringLiteral("WARNING: Lost a friend \u201c%1\u201d during upgrade from v2.")
                            .arg(borrower ? borrower->valueForKey(QStringLiteral("name")).toString() : QString()));
                } else if (currentLoan &&
                           objectIn(currentLoan->valueForKey(QStringLiteral("borrower"))) == friendLibrary) {
                    // The present loan keeps its UUID and is changed with undo, as it was there
                    // before.
                    if (copySourceManagedObject(*loan, *currentLoan, {uuidStringKey}, true))
                        modifiedManagedObjectCountsByEntityName().add(loanEntity);
                } else if (const auto newLoan = TWManagedLoan::loanWithPhysicalMedium(
                               destination, std::dynamic_pointer_cast<TWManagedLibrary>(friendLibrary), true)) {
                    // The loan is new, so its values are filled in without undo and its own UUID
                    // is kept.
                    copySourceManagedObject(*loan, *newLoan, {uuidStringKey}, false);
                    insertedManagedObjectCountsByEntityName().add(loanEntity);
                }
            }

            // The user's own synopsis.
            if (const ObjectPtr userSynopsis =
                    objectIn(medium->valueForKey(sourceKey(conceptualMediumEntity, QStringLiteral("userSynopsis"))))) {
                ObjectPtr target = objectIn(destination->valueForKey(QStringLiteral("userSynopsis")));
                const bool targetExisted = bool(target);
                if (!targetExisted) {
                    target = context->insertNewObjectForEntityForName(QStringLiteral("UserSynopsis"));
                    // Two flags are at work here: whether the item existed decides on undo for the
                    // link, and whether the synopsis existed decides on undo for its contents.
                    destination->setValue(foundation::objectValue(target), QStringLiteral("userSynopsis"), existed);
                    changed = true;
                }
                changed |= copySourceManagedObject(*userSynopsis, *target, {uuidStringKey, QStringLiteral("source")},
                                                   targetExisted);
            }

            // Looked-up synopses, when version 2 looked them up later or only one side has a date.
            if (cacheEntry) {
                const QVariant theirs = cacheEntry->valueForKey(sourceKey(conceptualMediumEntity, synopsesDateKey));
                const QVariant ours = destination->valueForKey(synopsesDateKey);
                const bool bothMissing = isNil(theirs) && isNil(ours);
                // With 1 May in the file and 1 March here this is false and the synopses are
                // replaced. With equal dates it is true and they stay, so importing the same file
                // again doesn't make a second set.
                const bool notLater = !isNil(theirs) && !isNil(ours) && !(theirs.toDateTime() > ours.toDateTime());
                if (!bothMissing && !notLater) {
                    QVariantList synopses;
                    for (const ObjectPtr &synopsis : objectsIn(cacheEntry->valueForKey(
                             sourceKey(conceptualMediumEntity, QStringLiteral("amazonSynopses"))))) {
                        // Synopses aren't matched one by one: each is copied into a new object,
                        // and the finished list then takes the place of the item's present one.
                        const ObjectPtr copy = context->insertNewObjectForEntityForName(QStringLiteral("Synopsis"));
                        copySourceManagedObject(*synopsis, *copy, {uuidStringKey}, false);
                        synopses.append(foundation::objectValue(copy));
                    }
                    changed |= destination->setValue(synopses, QStringLiteral("amazonSynopses"), existed);
                    // Storing the file's date along with its synopses is what makes the next
                    // import of the same file find them up to date.
                    changed |= destination->setValue(theirs, synopsesDateKey, existed);
                }
            }

            // Counted last, so an item given up halfway shows among the scanned ones but not as
            // inserted or modified.
            if (!existed)
                insertedManagedObjectCountsByEntityName().add(physicalMediumEntity);
            else if (changed)
                modifiedManagedObjectCountsByEntityName().add(physicalMediumEntity);
        } catch (const std::exception &exception) {
            foundation::logToSystem(
                QStringLiteral("Import had a problem, skipping a medium: %1").arg(exceptionText(exception)));
        }
        // Skipped items advance the count too, so the bar can reach its end: after 10 of 40 items
        // it stands at 0.25, whether or not one of them failed.
        ++processed;
        if (panel && !ownedMedia.isEmpty())
            panel->setNormalizedProgress(double(processed) / double(ownedMedia.size()));
    }
    // Writes the items handled since the last pump, also after a cancelled loop.
    return save();
}
