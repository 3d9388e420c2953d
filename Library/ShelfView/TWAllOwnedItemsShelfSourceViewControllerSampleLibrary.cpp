/*
 * Reads the sample library into the user's library and writes items out in the same format. The
 * file is a property list whose top level is an array with one dictionary per item: the item's
 * attributes plus, under "firstSynopsis", a nested dictionary for one synopsis.
 * loadSampleLibrary() and debugExportMediaToSampleLibraryFormat() mirror each other through the
 * shared keys below. Reading skips damaged entries one by one, while a failed write ends the
 * export with an error.
 */
#include "TWAllOwnedItemsShelfSourceViewController.h"

#include "BKNonEmpty.h"
#include "Bundle.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PropertyListSerialization.h"
#include "SortDescriptor.h"
#include "StringTable.h"
#include "SystemLog.h"
#include "TWManagedAbstractSynopsis.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedObjectContext.h"
#include "TWManagedPhysicalMedium.h"
#include "UndoManager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <algorithm>

namespace {

// The last three are both keys in the file and keys set on and read from the synopsis object, so
// changing one would break reading existing files as well as the access to the object.
const QString firstSynopsisKey = QStringLiteral("firstSynopsis");
const QString synopsisOrderKey = QStringLiteral("order");
const QString synopsisSourceKey = QStringLiteral("source");
const QString synopsisHTMLStringKey = QStringLiteral("htmlString");

// The values a new synopsis takes from "firstSynopsis": only its text, source and order, each of its own kind, so a
// damaged file can neither raise on an unknown key nor hand the synopsis another object's identity.
QVariantMap synopsisValuesFromDictionary(const QVariantMap &dictionary)
{
    QVariantMap values;
    for (const QString &key : {synopsisSourceKey, synopsisHTMLStringKey}) {
        const QVariant value = dictionary.value(key);
        // A value of another kind is left out, not converted: a number stored under "source" is
        // simply missing from the result.
        if (value.typeId() == QMetaType::QString)
            values.insert(key, value);
    }
    const QVariant order = dictionary.value(synopsisOrderKey);
    // The list may hold the order as an integer or a real, and both end up as double: 2 becomes
    // 2.0. Text is excluded explicitly because QVariant would also convert the string "2". A
    // missing order is an invalid variant and fails the first test.
    if (order.canConvert<double>() && order.typeId() != QMetaType::QString && order.typeId() != QMetaType::QByteArray)
        values.insert(synopsisOrderKey, order.toDouble());
    return values;
}

QVariantList sampleLibraryEntries()
{
    // The resource lookup wants name and extension apart: "Sample Brambly Library" and "plist".
    const QFileInfo file(TWAllOwnedItemsShelfSourceViewController::sampleLibraryFileName);
    const QString path = foundation::Bundle::main().pathForResource(file.completeBaseName(), file.suffix());
    if (path.isNull()) {
        foundation::logToSystem(QStringLiteral("The sample library \u201c%1\u201d is missing from the resources.")
                                    .arg(TWAllOwnedItemsShelfSourceViewController::sampleLibraryFileName));
        return {};
    }
    foundation::Error error;
    const QVariant list = foundation::PropertyListSerialization::propertyListWithContentsOfFile(path, nullptr, &error);
    // One test covers both a file that could not be read and one whose top level is of another
    // kind; the log text tells them apart by whether an error was set. Either way the caller gets
    // an empty list and adds no items.
    if (list.typeId() != QMetaType::QVariantList) {
        foundation::logToSystem(QStringLiteral("The sample library \u201c%1\u201d can't be read: %2")
                                    .arg(path, error ? error.debugDescription() : QStringLiteral("not an array")));
        return {};
    }
    return list.toList();
}

} // namespace

void TWAllOwnedItemsShelfSourceViewController::loadSampleLibrary()
{
    LibraryDocument *document = libraryDocument();
    // Checked before the creation reason is fetched, as that call may already insert an object
    // into the context.
    auto *context = dynamic_cast<TWManagedObjectContext *>(managedObjectContext());
    if (!document || !context)
        return;

    // Fetched or inserted once and shared by all the items added below.
    const auto creationReason =
        TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeSampleItem, QString(), *context);
    for (const QVariant &entry : sampleLibraryEntries()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap dictionary = entry.toMap();
        // Keeps only the attributes the item class knows. The synopsis is therefore read from the
        // unfiltered dictionary further down.
        const QVariantMap attributes =
            TWManagedPhysicalMedium::classObject().dictionaryWithKnownAttributesFromDictionary(dictionary);
        const auto medium = document->createPhysicalMediumWithAttributeDictionary(attributes, {}, creationReason);
        if (!medium)
            continue;
        const QVariant firstSynopsis = dictionary.value(firstSynopsisKey);
        // The item has been created by now, so an entry without a usable synopsis still yields an
        // item.
        if (firstSynopsis.typeId() != QMetaType::QVariantMap || !BK::isNonEmpty(firstSynopsis))
            continue;
        const auto synopsis = std::dynamic_pointer_cast<TWManagedSynopsis>(
            context->insertNewObjectForEntityForName(TWManagedSynopsis::classObject().entityName()));
        if (!synopsis)
            continue;
        synopsis->setValuesForKeysWithDictionary(synopsisValuesFromDictionary(firstSynopsis.toMap()));
        // Whatever synopses the new item already has are taken off before the one from the file is
        // added, which leaves that one alone on the item. Adding first would have the loop remove
        // it too.
        for (const auto &other : medium->amazonSynopses())
            medium->removeObjectFromRelationship(other, QStringLiteral("amazonSynopses"));
        medium->addObjectToRelationship(synopsis, QStringLiteral("amazonSynopses"));
    }

    // Named after the loop, so one action name stands for the whole batch.
    if (foundation::UndoManager *undo = undoManager())
        undo->setActionName(foundation::localizedString(QStringLiteral("Add Sample Library Items")));
    context->processPendingChanges();
}

bool TWAllOwnedItemsShelfSourceViewController::debugExportMediaToSampleLibraryFormat(const TWMediaList &media,
                                                                                     const QString &folder,
                                                                                     QString *errorMessage)
{
    QVariantList entries;
    entries.reserve(media.size());
    for (const auto &object : media) {
        const auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object);
        // Objects that are not physical media or have no entity are passed over, so the file may
        // hold fewer entries than were given.
        if (!medium || !medium->entity())
            continue;
        // Only attributes are collected, which is why the synopsis, a relationship, is added
        // separately below.
        QVariantMap dictionary =
            BK::dictionaryWithNonEmptyValuesForKeys(foundation::objectValue(medium), medium->entity()->attributeKeys());
        // Values a property list can't hold (a stored lookup error) are left out rather than failing the whole file.
        for (auto it = dictionary.begin(); it != dictionary.end();) {
            // erase() returns the following element, so the iterator is advanced only when the
            // value is kept. The format tested is the one written below.
            if (foundation::PropertyListSerialization::propertyListIsValidForFormat(
                    it.value(), foundation::PropertyListFormat::Binary))
                ++it;
            else
                it = dictionary.erase(it);
        }
        QList<std::shared_ptr<TWManagedSynopsis>> synopses = medium->amazonSynopses();
        if (!synopses.isEmpty()) {
            // The lowest order wins: of 3, 1 and 2 the synopsis with 1 is written, and on a tie
            // the earlier in the list. The others are not exported, so loading the file brings
            // back one synopsis per item.
            const auto first = std::min_element(synopses.cbegin(), synopses.cend(),
                                                [](const auto &a, const auto &b) { return a->order() < b->order(); });
            dictionary.insert(firstSynopsisKey, BK::dictionaryWithNonEmptyValuesForKeys(
                                                    foundation::objectValue(*first),
                                                    {synopsisOrderKey, synopsisSourceKey, synopsisHTMLStringKey}));
        }
        entries.append(dictionary);
    }

    // Logs the message, passes it on if the caller wants it, and returns false so that each
    // failure can be a single return statement.
    const auto fail = [errorMessage](const QString &message) {
        foundation::logToSystem(message);
        if (errorMessage)
            *errorMessage = message;
        return false;
    };
    foundation::Error error;
    const QByteArray data = foundation::PropertyListSerialization::dataWithPropertyList(
        entries, foundation::PropertyListFormat::Binary, &error);
    // Empty data can only mean failure, since a binary property list has a header and trailer even
    // for an empty array. Exporting no items therefore succeeds and writes an empty list.
    if (data.isEmpty())
        return fail(QStringLiteral("The items can't be written as a sample library: %1").arg(error.debugDescription()));

    const QString targetFolder =
        folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : folder;
    const QString path = QDir(targetFolder).filePath(sampleLibraryFileName);
    QFile file(path);
    // Replaces an earlier export of the same name. The folder itself is not created, so a missing
    // one ends here with an error.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("\u201c%1\u201d can't be written: %2").arg(path, file.errorString()));
    // QFile buffers its writes, so a full disk may show up only at flush(); checking the byte
    // count alone would miss it.
    if (file.write(data) != data.size() || !file.flush())
        return fail(QStringLiteral("\u201c%1\u201d can't be written: %2").arg(path, file.errorString()));
    return true;
}
