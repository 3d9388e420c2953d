/*
 * Merges a second library database into the open one, in an order set by what refers to what:
 * shelves, friends and creation reasons come first, because items point at them. Source shelves
 * and friends are paired with their counterparts in objectMap, and the item loop uses that map to
 * rebuild shelf memberships and loans. rawImportError puts the progress panel around loadFromURL,
 * which does the merging and saves after the main stages and at pumps between items. Objects that
 * already existed are changed with undo on each value, while new shelves, friends and items get
 * one registered delete instead. Cancelling ends the item loop early but keeps what was merged so
 * far.
 */
#include "TWLibraryV3Importer.h"

#include "Exception.h"
#include "FetchRequest.h"
#include "LibraryDocument.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ModalSession.h"
#include "ObjectModel.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWCatalogueMediaTypes.h"
#include "TWHUDProgressPanelWindowController.h"
#include "TWImportSourceObjects.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryV2Importer.h"
#include "TWManagedFriend.h"
#include "TWManagedLibrary.h"
#include "TWManagedLoan.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedYourShelf.h"
#include "UndoManager.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>

namespace {

using ObjectPtr = std::shared_ptr<coredata::ManagedObject>;
using TWImportSourceObjects::exceptionText;
using TWImportSourceObjects::objectIn;
using TWImportSourceObjects::objectsIn;

// These are the open library's entity names, and they also key the scanned, inserted and modified
// counts. Names in the source database are derived from them through
// sourceEntityNameForDestinationEntityName, so compare source objects with the translated name and
// not with these constants.
const QString physicalMediumEntity = QStringLiteral("PhysicalMedium");
const QString yourShelfEntity = QStringLiteral("YourShelf");
const QString mediaTypeShelfEntity = QStringLiteral("AllMediaOfATypeShelf");
const QString friendEntity = QStringLiteral("Friend");
const QString loanEntity = QStringLiteral("Loan");

QString localized(const char *text)
{
    return foundation::localizedString(QString::fromUtf8(text));
}

} // namespace

// The base class receives defaultDataFileURL as a function, not its result, so the Desktop folder
// is looked up when the function is called and not when the importer is built.
TWLibraryV3Importer::TWLibraryV3Importer(LibraryDocument *document)
    : TWLibraryAbstractImporter(document, {&TWLibraryV3Importer::defaultDataFileURL, {}, localizedAppVersionString()})
{}

TWLibraryV3Importer::~TWLibraryV3Importer() = default;

// The URL is built whether or not such a file exists, so a caller that needs the file must check
// for it.
QUrl TWLibraryV3Importer::defaultDataFileURL()
{
    return QUrl::fromLocalFile(
        QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).filePath(TWUserLibrarySQLFileName));
}

// Accepts a file by elimination: it must carry a model version identifier, and that identifier
// must not be version 2's. An empty identifier is refused, "library2" is refused, and any other
// value passes. The error is filled in only on refusal and only when the caller supplied a place
// for it.
bool TWLibraryV3Importer::isLibraryOfThisVersion(const QUrl &url, foundation::Error *error) const
{
    const QString version = storeModelVersionIdentifier(url.toLocalFile());
    const bool isLibrary = !version.isEmpty() && version != TWLibraryV2Importer::storeModelVersion;
    if (!isLibrary && error)
        *error = notALibraryError(
            url, foundation::stringWithFormat(localized("Choose a library file of Brambly Library 3, such as a copy "
                                                        "of \u201c%@\u201d."),
                                              TWUserLibrarySQLFileName));
    return isLibrary;
}

// Runs the import with the progress panel as a frame around it. Without a data file URL it returns
// false before any panel appears and leaves the error untouched. The panel may be missing, so each
// use of it here and in loadFromURL is guarded by a null check.
bool TWLibraryV3Importer::rawImportError(foundation::Error *error)
{
    if (dataFileURL().isEmpty())
        return false;
    m_progressWindowController =
        TWHUDProgressPanelWindowController::createHUDWindowControllerForDocument(libraryDocument());
    if (m_progressWindowController) {
        m_progressWindowController->setTitle(localized("Importing Version 3 Library..."));
        m_progressWindowController->setAnimatedIconBaseName(QStringLiteral("importing"));
        m_progressWindowController->setDuration(0.35);
        // No total is known while shelves and friends are merged; loadFromURL switches the bar to
        // a measured one when it reaches the items.
        m_progressWindowController->setIndeterminate(true);
        m_progressWindowController->setHideStatusAndCancel(false);
        m_progressWindowController->setCancelButtonEnabled(true);
        m_progressWindowController->orderInProgressPanelAndBeginModalSession();
    }
    const bool result = loadFromURL(dataFileURL(), error);
    // loadFromURL returns from many places, so ending the modal session here covers success,
    // failure and cancellation alike. Resetting the pointer drops this importer's hold on the
    // panel; the next import asks for a new one.
    if (m_progressWindowController) {
        m_progressWindowController->setIndeterminate(true);
        m_progressWindowController->orderOutProgressPanelAndEndModalSession();
        m_progressWindowController.reset();
    }
    if (!result)
        foundation::logToSystem(QStringLiteral("Importing V3 error: Parsing problem - %1")
                                    .arg(error ? error->debugDescription() : QString()));
    return result;
}

// Does the merge stage by stage and returns false at the first save that fails. Stages saved
// before that point are not rolled back here, so a false result can still leave shelves or friends
// merged.
bool TWLibraryV3Importer::loadFromURL(const QUrl &url, foundation::Error *error)
{
    // The source context is dereferenced a few lines below, so this has to succeed before anything
    // else is done.
    if (!warmUpDestinationDatabaseAndSourceDatabaseAtURL(url, error))
        return false;
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = destinationManagedObjectContext();
    coredata::ManagedObjectContext &source = *sourceManagedObjectContext();
    foundation::Error fetchError;
    // Takes the destination's entity name and fetches exactly that entity from the source. Leaving
    // out subentities matters for "Library": friends are given themselves as root shelf further
    // down and are used as TWManagedLibrary for loans, so a wider fetch could let a friend pass
    // the main-library test.
    auto fetchSource = [&](const QString &destinationEntity) {
        coredata::FetchRequest request(sourceEntityNameForDestinationEntityName(destinationEntity));
        request.setIncludesSubentities(false);
        return source.executeFetchRequest(request, &fetchError);
    };
    auto sourceKey = [this](const QString &entity, const QString &key) {
        return sourcePropertyNameForDestinationEntity(entity, key);
    };
    auto save = [&]() { return context->save(error); };

    // The main library is the library that is its own root shelf.
    ObjectPtr sourceLibrary;
    for (const ObjectPtr &candidate : fetchSource(QStringLiteral("Library")))
        if (objectIn(candidate->valueForKey(sourceKey(QStringLiteral("Library"), QStringLiteral("rootShelf")))) ==
            candidate)
            sourceLibrary = candidate;
    // Everything below starts from the main library's owned shelves and media, so without one the
    // import stops before it has inserted or changed any object.
    if (!sourceLibrary) {
        if (error)
            *error = foundation::Error(
                TW::TWErrorDomain, 0,
                {{foundation::LocalizedDescriptionKey, localized("Your Library 3 file does not have a main shelf.")}});
        return false;
    }
    const std::shared_ptr<TWManagedLibrary> library = document->library();
    // Undo for a newly made object: one registered delete by class and UUID removes it as a whole,
    // which is why the copies into new objects are made without undo of their own.
    auto registerDelete = [document](const TWLibraryDocumentManagedObjectClass &objectClass, const QString &uuid) {
        TWImportSourceObjects::registerUndoableDelete(document, objectClass, uuid);
    };

    // Source objects stay alive (and so keep their identity) while the map refers to them.
    QHash<const coredata::ManagedObject *, ObjectPtr> objectMap;
    QList<ObjectPtr> mappedSources;

    // Shelves.
    const auto shelvesByUUID = uniqueValuesOfKey(QStringLiteral("uuidString"), yourShelfEntity);
    // Only the two shelf entities tested below are merged. A shelf of another entity gets no entry
    // in objectMap, and an item that sits on it is later logged as having lost a shelf.
    for (const ObjectPtr &shelf : objectsIn(
             sourceLibrary->valueForKey(sourceKey(QStringLiteral("RootShelf"), QStringLiteral("ownedShelves"))))) {
        const QString entityName = shelf->entity()->name();
        if (entityName == sourceEntityNameForDestinationEntityName(yourShelfEntity)) {
            scannedSourceObjectCountsByEntityName().add(yourShelfEntity);
            const QString uuid = shelf->valueForKey(QStringLiteral("uuidString")).toString();
            ObjectPtr destination = shelvesByUUID.value(uuid);
            // Kept from before the insertion because it decides two things afterwards: whether the
            // copy records undo, and whether the shelf counts as inserted or modified.
            const bool existed = bool(destination);
            if (!existed) {
                destination = context->insertNewObjectForEntityForName(yourShelfEntity);
                destination->setValueForKey(foundation::objectValue(library), QStringLiteral("rootShelf"));
                registerDelete(TWManagedYourShelf::classObject(), uuid);
            }
            objectMap.insert(shelf.get(), destination);
            mappedSources.append(shelf);
            // No attribute is skipped, unlike in the other stages, so a new shelf can take over
            // the source's UUID. The delete registered above names that UUID, and a later import
            // of the same file matches by it.
            const bool changed = copySourceManagedObject(*shelf, *destination, QSet<QString>(), existed);
            if (!existed)
                insertedManagedObjectCountsByEntityName().add(yourShelfEntity);
            else if (changed)
                modifiedManagedObjectCountsByEntityName().add(yourShelfEntity);
        } else if (entityName == sourceEntityNameForDestinationEntityName(mediaTypeShelfEntity)) {
            scannedSourceObjectCountsByEntityName().add(mediaTypeShelfEntity);
            const QVariant mediaType = shelf->valueForKey(QStringLiteral("mediaType"));
            bool isNew = false;
            // Media-type shelves are matched by root shelf and media type, not by UUID, so the
            // open library's shelf for a type is reused when there is one.
            const ObjectPtr destination = context->singletonManagedObjectWithEntityName(
                mediaTypeShelfEntity,
                {{QStringLiteral("rootShelf"), foundation::objectValue(library)},
                 {QStringLiteral("mediaType"), mediaType}},
                &isNew);
            if (!destination)
                continue;
            objectMap.insert(shelf.get(), destination);
            mappedSources.append(shelf);
            // Since the match ignores the UUID, the two shelves may differ in it; the open
            // library's shelf keeps its own UUID and name and takes only the other attributes.
            const bool changed = copySourceManagedObject(
                *shelf, *destination, {QStringLiteral("uuidString"), QStringLiteral("name")}, !isNew);
            if (isNew)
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

    // Friends: by their address-book record where the model keeps it, else by their UUID.
    const coredata::EntityDescription *friendDescription = destinationModel()->entity(friendEntity);
    // The choice depends on the destination model alone, and the same key name is then read from
    // the source friends.
    const QString friendKey = friendDescription->attribute(QStringLiteral("addressBookUniqueIDString"))
                                  ? QStringLiteral("addressBookUniqueIDString")
                                  : QStringLiteral("uuidString");
    const auto friendsByKey = uniqueValuesOfKey(friendKey, friendEntity);
    for (const ObjectPtr &friendObject : fetchSource(friendEntity)) {
        scannedSourceObjectCountsByEntityName().add(friendEntity);
        ObjectPtr destination = friendsByKey.value(friendObject->valueForKey(friendKey).toString());
        const bool existed = bool(destination);
        if (!existed) {
            destination = context->insertNewObjectForEntityForName(friendEntity);
            // A friend is its own root shelf, like the main library.
            destination->setValueForKey(foundation::objectValue(destination), QStringLiteral("rootShelf"));
            // The copy below skips the UUID, so when friends are matched by UUID it has to be set
            // here. Otherwise a second import would not find this friend and would create it
            // again.
            if (friendKey == QLatin1String("uuidString"))
                destination->setValueForKey(friendObject->valueForKey(friendKey), friendKey);
            // The UUID is read from the new friend and not from the source, because with
            // address-book matching the two can differ and the delete must name the object that
            // was made.
            registerDelete(TWManagedFriend::classObject(),
                           destination->valueForKey(QStringLiteral("uuidString")).toString());
        }
        const bool changed =
            copySourceManagedObject(*friendObject, *destination, {QStringLiteral("uuidString")}, existed);
        if (!existed)
            insertedManagedObjectCountsByEntityName().add(friendEntity);
        else if (changed)
            modifiedManagedObjectCountsByEntityName().add(friendEntity);
        objectMap.insert(friendObject.get(), destination);
        mappedSources.append(friendObject);
    }
    if (!save())
        return false;

    // Header settings, only for headers the open library has.
    const auto headersByIdentifier =
        uniqueValuesOfKey(QStringLiteral("headerIdentifier"), QStringLiteral("HeaderSource"));
    // A header with no counterpart is passed over and none is created. These changes have no save
    // of their own; they go out with the first save of the next stage.
    for (const ObjectPtr &header : fetchSource(QStringLiteral("HeaderSource"))) {
        const ObjectPtr destination =
            headersByIdentifier.value(header->valueForKey(QStringLiteral("headerIdentifier")).toString());
        if (destination &&
            copySourceManagedObject(*header, *destination,
                                    {QStringLiteral("uuidString"), QStringLiteral("lastModificationDate"),
                                     QStringLiteral("headerIdentifier")},
                                    true))
            modifiedManagedObjectCountsByEntityName().add(QStringLiteral("HeaderSource"));
    }

    // Objects matched by all their values: sorts, hidden recommendations, creation reasons.
    auto requiredValues = [&](const ObjectPtr &object, const QString &entity, const QSet<QString> &skipped) {
        QVariantMap required;
        const auto mapping = attributeMappingFromSourceEntity(object->entity(), destinationModel()->entity(entity));
        for (const auto &[sourceName, destinationName] : mapping) {
            const QVariant value = object->valueForKey(sourceName);
            if (!skipped.contains(destinationName) && value.isValid() && !value.isNull())
                required.insert(destinationName, value);
        }
        return required;
    };
    // These differ between two otherwise equal objects, so requiring them would make nearly every
    // import create duplicates.
    const QSet<QString> identityNames = {QStringLiteral("uuidString"), QStringLiteral("lastModificationDate")};
    for (const QString &entity : {QStringLiteral("Sort"), QStringLiteral("SnubbedMediaKey")}) {
        for (const ObjectPtr &object : fetchSource(entity)) {
            bool isNew = false;
            if (context->singletonManagedObjectWithEntityName(entity, requiredValues(object, entity, identityNames),
                                                              &isNew) &&
                isNew)
                insertedManagedObjectCountsByEntityName().add(entity);
        }
        if (!save())
            return false;
    }
    // Separate from objectMap, and used only when a new item is given its creation reason. Its
    // keys are raw pointers too, so the source reasons are also added to mappedSources.
    QHash<const coredata::ManagedObject *, ObjectPtr> reasons;
    const QString reasonEntity = QStringLiteral("MediaCreationReason");
    for (const ObjectPtr &reason : fetchSource(reasonEntity)) {
        if (objectsIn(reason->valueForKey(sourceKey(reasonEntity, QStringLiteral("media")))).isEmpty())
            continue; // a reason no item has is not carried over
        if (ObjectPtr destination = context->singletonManagedObjectWithEntityName(
                reasonEntity, requiredValues(reason, reasonEntity, {QStringLiteral("uuidString")}))) {
            reasons.insert(reason.get(), destination);
            mappedSources.append(reason);
        }
    }
    if (!save())
        return false;

    // Items.
    if (m_progressWindowController) {
        // From here the number of items is known and the bar can show a fraction. Running the
        // session once lets the panel take up the change before the loop starts.
        m_progressWindowController->setIndeterminate(false);
        m_progressWindowController->runModalSession();
    }
    const QList<ObjectPtr> ownedMedia =
        objectsIn(sourceLibrary->valueForKey(sourceKey(QStringLiteral("RootShelf"), QStringLiteral("ownedMedia"))));
    const auto mediaByUUID = uniqueValuesOfKey(QStringLiteral("uuidString"), physicalMediumEntity);
    // Source items read since the last pump, kept so that the pump can refresh them together.
    QList<ObjectPtr> touched;
    qint64 processed = 0;
    // Gives the panel a turn and turns any answer other than Continue into a cancellation. It only
    // sets the flag; the item loop tests it after the pump.
    auto pumpPanel = [this]() {
        if (m_progressWindowController &&
            m_progressWindowController->runModalSession() != appkit::ModalSession::Continue)
            setCancelled(true);
    };
    for (const ObjectPtr &medium : ownedMedia) {
        if (medium->entity()->name() != sourceEntityNameForDestinationEntityName(physicalMediumEntity))
            continue; // neither imported nor counted
        scannedSourceObjectCountsByEntityName().add(physicalMediumEntity);
        touched.append(medium);
        const double startTime = m_pump.now();
        // The pump runs between items, never in the middle of one, so each save contains whole
        // items. The panel gets a turn before the save, after it and after the refresh, because
        // those steps can take noticeable time.
        if (m_pump.isDue(startTime)) {
            pumpPanel();
            if (!save())
                return false;
            pumpPanel();
            // Refreshing without merging lets go of the values loaded for handled items, so memory
            // does not grow with the size of the source. The current item is in the list as well;
            // that does no harm, since its values are read again below.
            for (const ObjectPtr &handled : std::as_const(touched))
                source.refreshObject(handled, false);
            touched.clear();
            pumpPanel();
            m_pump.pumpDidEnd(startTime);
            if (m_pumpObserver)
                m_pumpObserver();
        }
        // Tested before the current item is touched, so cancelling leaves no half-copied item.
        // Leaving the loop leads to the final save, and the method then reports success if that
        // save works.
        if (isCancelled())
            break;

        const QString uuid = medium->valueForKey(QStringLiteral("uuidString")).toString();
        // The cast gives null both when the UUID is unknown and when the match is not a physical
        // medium; either way the item is treated as new.
        auto destination = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(mediaByUUID.value(uuid));
        const bool existed = bool(destination);
        // One item that can't be read is skipped; the merge goes on with the next.
        try {
            if (!existed) {
                destination = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
                    context->insertNewObjectForEntityForName(physicalMediumEntity));
                if (!destination)
                    throw foundation::Exception(foundation::InternalErrorException, QStringLiteral("no item made"));
                destination->setRootShelf(library);
                // Set on new items only; an item the open library already had keeps its own
                // reason. A source reason that was not mapped leaves the new item without one.
                const ObjectPtr sourceReason =
                    objectIn(medium->valueForKey(sourceKey(physicalMediumEntity, QStringLiteral("creationReason"))));
                if (const ObjectPtr reason = sourceReason ? reasons.value(sourceReason.get()) : ObjectPtr())
                    destination->setValueForKey(foundation::objectValue(reason), QStringLiteral("creationReason"));
                registerDelete(TWManagedPhysicalMedium::classObject(), uuid);
            }
            // The lookup date is held back because the synopsis step below compares both sides'
            // dates. If it were copied here, the two would already be equal and newer synopses
            // would never be brought over.
            bool changed = copySourceManagedObject(*medium, *destination,
                                                   {QStringLiteral("amazonLastSynopsesLookupDate")}, existed);

            // The cover has its own handler so that unreadable image data costs only the cover,
            // and the item's shelves, loan and synopses are still merged.
            try {
                const ObjectPtr holder = objectIn(
                    medium->valueForKey(sourceKey(physicalMediumEntity, QStringLiteral("coverImageDataHolder"))));
                const QByteArray data =
                    holder ? holder->valueForKey(QStringLiteral("compressedImageData")).toByteArray() : QByteArray();
                // An absent or empty source cover never clears the one the item has, and identical
                // data is not written again, so it does not mark the item as changed.
                if (!data.isEmpty() && destination->plainCoverImageData() != data)
                    changed |= destination->setValue(data, QStringLiteral("plainCoverImageData"), existed);
            } catch (const std::exception &exception) {
                foundation::logToSystem(
                    QStringLiteral("Database corruption - skipping cover image data for medium \u201c%1\u201d - %2")
                        .arg(destination->valueForKey(QStringLiteral("title")).toString(), exceptionText(exception)));
            }

            // Translates the source's memberships into the open library's shelves through
            // objectMap. Shelves without an entry are logged and left out.
            QVariantList shelves;
            for (const ObjectPtr &shelf : objectsIn(medium->valueForKey(QStringLiteral("includedShelves")))) {
                if (const ObjectPtr mapped = objectMap.value(shelf.get()))
                    shelves.append(foundation::objectValue(mapped));
                else
                    foundation::logToSystem(QStringLiteral("WARNING: Lost a shelf \u201c%1\u201d during import.")
                                                .arg(shelf->valueForKey(QStringLiteral("name")).toString()));
            }
            // Compared as sets so that order is ignored: shelves A, B against B, A count as equal
            // and cause no write.
            QSet<const coredata::ManagedObject *> current, wanted;
            for (const ObjectPtr &shelf : objectsIn(destination->valueForKey(QStringLiteral("includedShelves"))))
                current.insert(shelf.get());
            for (const QVariant &shelf : std::as_const(shelves))
                wanted.insert(objectIn(shelf).get());
            // The whole membership is replaced, not added to. An item on A and B whose source copy
            // is on B and C ends up on B and C.
            if (current != wanted)
                changed |= destination->setValue(shelves, QStringLiteral("includedShelves"), existed);

            // An item that is not lent in the source keeps whatever loan it has here. Otherwise
            // there are three cases: an unmapped borrower is logged and the loan dropped, the same
            // borrower means the current loan is updated, and a different borrower or no current
            // loan leads to a new loan.
            if (const ObjectPtr loan = objectIn(medium->valueForKey(QStringLiteral("loan")))) {
                scannedSourceObjectCountsByEntityName().add(loanEntity);
                const ObjectPtr borrower = objectIn(loan->valueForKey(QStringLiteral("borrower")));
                // Borrowers are found in objectMap because the friends stage entered them there,
                // so friends must be merged before items.
                const ObjectPtr friendLibrary = borrower ? objectMap.value(borrower.get()) : ObjectPtr();
                const ObjectPtr currentLoan = objectIn(destination->valueForKey(QStringLiteral("loan")));
                if (!friendLibrary) {
                    foundation::logToSystem(
                        QStringLiteral("WARNING: Lost a friend \u201c%1\u201d during import from v3.")
                            .arg(borrower ? borrower->valueForKey(QStringLiteral("uuidString")).toString()
                                          : QString()));
                } else if (currentLoan &&
                           objectIn(currentLoan->valueForKey(QStringLiteral("borrower"))) == friendLibrary) {
                    if (copySourceManagedObject(*loan, *currentLoan, {QStringLiteral("uuidString")}, true))
                        modifiedManagedObjectCountsByEntityName().add(loanEntity);
                } else if (const auto newLoan = TWManagedLoan::loanWithPhysicalMedium(
                               destination, std::dynamic_pointer_cast<TWManagedLibrary>(friendLibrary), true)) {
                    copySourceManagedObject(*loan, *newLoan, {QStringLiteral("uuidString")}, false);
                    insertedManagedObjectCountsByEntityName().add(loanEntity);
                }
            }

            // A source item without a user synopsis leaves the existing one alone. The synopsis
            // object is reused when there is one, so only its text and other copied attributes
            // change.
            if (const ObjectPtr userSynopsis = objectIn(medium->valueForKey(QStringLiteral("userSynopsis")))) {
                ObjectPtr target = objectIn(destination->valueForKey(QStringLiteral("userSynopsis")));
                const bool targetExisted = bool(target);
                if (!targetExisted) {
                    target = context->insertNewObjectForEntityForName(QStringLiteral("UserSynopsis"));
                    // Undo here follows the item, not the synopsis: for an existing item the link
                    // itself must be undoable, while a new item is removed as a whole.
                    destination->setValue(foundation::objectValue(target), QStringLiteral("userSynopsis"), existed);
                    changed = true;
                }
                changed |= copySourceManagedObject(
                    *userSynopsis, *target, {QStringLiteral("uuidString"), QStringLiteral("source")}, targetExisted);
            }

            // The other database's synopses when they were looked up later, or only one side has a date.
            const QDateTime theirs = medium->valueForKey(QStringLiteral("amazonLastSynopsesLookupDate")).toDateTime();
            const QDateTime ours =
                destination->valueForKey(QStringLiteral("amazonLastSynopsesLookupDate")).toDateTime();
            // With 5 March on their side and 1 March on ours, their synopses are taken; with equal
            // dates, or no date on either side, ours stay.
            if (theirs.isValid() != ours.isValid() || (theirs.isValid() && theirs > ours)) {
                QVariantList synopses;
                for (const ObjectPtr &synopsis : objectsIn(medium->valueForKey(QStringLiteral("amazonSynopses")))) {
                    // Each synopsis is copied into a new object with a UUID of its own, and the
                    // finished list then replaces the item's synopses in one step.
                    const ObjectPtr copy = context->insertNewObjectForEntityForName(QStringLiteral("Synopsis"));
                    copySourceManagedObject(*synopsis, *copy, {QStringLiteral("uuidString")}, false);
                    synopses.append(foundation::objectValue(copy));
                }
                changed |= destination->setValue(synopses, QStringLiteral("amazonSynopses"), existed);
                // The date moves together with the synopses. Once both sides carry the same date,
                // importing the same file again skips this block.
                changed |= destination->setValue(theirs.isValid() ? QVariant(theirs) : QVariant(),
                                                 QStringLiteral("amazonLastSynopsesLookupDate"), existed);
            }

            // Reached only when nothing above threw, so a skipped item appears in the scanned
            // count but in neither of these.
            if (!existed)
                insertedManagedObjectCountsByEntityName().add(physicalMediumEntity);
            else if (changed)
                modifiedManagedObjectCountsByEntityName().add(physicalMediumEntity);
        } catch (const std::exception &exception) {
            foundation::logToSystem(
                QStringLiteral("Import had a problem, skipping a medium: %1").arg(exceptionText(exception)));
        }
        // Also advances for an item that was skipped after an exception, so the bar keeps moving;
        // the 50th of 200 gives 0.25.
        ++processed;
        if (m_progressWindowController && !ownedMedia.isEmpty())
            m_progressWindowController->setNormalizedProgress(double(processed) / double(ownedMedia.size()));
    }
    // Writes the items merged since the last pump, and after a cancellation those merged before
    // it.
    return save();
}
