/*
 * Fills the application's library database with generated items in two passes. A first opening
 * through the document controller creates the stores and the root shelf, then a separate
 * coordinator and context open the same database file and insert objects into it. The second pass
 * relies on the first, because it fetches the existing root shelf and files the items under it. A
 * failed step ends the process through qFatal.
 */
#include "LibraryGenerator.h"

#include "FetchRequest.h"
#include "LibraryDocument.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"
#include "TWDocumentController.h"
#include "TWLibraryManagedObjectContext.h"

#include <QtCore/QRandomGenerator>

namespace bench {

void generateLibrary(int itemCount)
{
    {
        // The first opening makes the stores, the root shelves and the default sorts.
        TWDocumentController controller;
        foundation::Error error;
        auto *document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
        if (!document)
            qFatal("Could not open the library: %s", qPrintable(error.debugDescription()));
        // Closed here, and the controller destroyed at the end of the block, before a second
        // coordinator opens the same file below.
        document->close();
    }
    auto coordinator =
        std::make_shared<coredata::PersistentStoreCoordinator>(TWLibraryManagedObjectContext::managedObjectModel());
    foundation::Error error;
    coredata::PersistentStore *store = coordinator->addPersistentStore(
        coredata::SQLiteStoreType, LibraryDocument::libraryDatabaseURL().toLocalFile(), {}, &error);
    if (!store)
        qFatal("Could not open the store: %s", qPrintable(error.debugDescription()));
    // The one-time correction of item sizes ran at an earlier opening.
    QVariantMap metadata = coordinator->metadataForPersistentStore(store);
    metadata.insert(QStringLiteral("TWSizeDataFromAmazonWasCorrectedKey"),
                    QStringLiteral("TWSizeDataFromAmazonWasCorrectedString"));
    // The map started as the store's current metadata, so its existing entries are passed back
    // along with the added one.
    coordinator->setMetadata(metadata, store);
    auto context = std::make_shared<coredata::ManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    coredata::FetchRequest libraries(QStringLiteral("Library"));
    // Matches objects of the entity Library itself, not of entities derived from it.
    libraries.setIncludesSubentities(false);
    const auto found = context->executeFetchRequest(libraries, &error);
    if (found.isEmpty())
        qFatal("The library has no root shelf");
    const QVariant library = foundation::objectValue(found.first());

    // The fixed seed makes repeated runs with the same count draw the same numbers. Adding or
    // reordering a draw in the loop changes the items after it.
    QRandomGenerator random(20261214);
    const QStringList words = {"Dune",   "Emma",   "Night", "River",  "Glass", "Winter",  "Garden", "Stone",
                               "Silver", "Harbor", "Ember", "Meadow", "Storm", "Lantern", "Crown",  "Echo"};
    const QStringList types = {"Book", "Music", "Video", "Game", "Software", "Gadget"};
    const QString countries[] = {QStringLiteral("us"), QStringLiteral("gb"), QStringLiteral("de")};
    for (int i = 0; i < itemCount; ++i) {
        // Every wished item has an even index, so it also gets a store number and a holder. 100
        // items give 10 wished, 90 owned and 50 holders, 150 objects in all.
        const bool wished = i % 10 == 0;
        const auto item = context->insertNewObjectForEntityForName(wished ? QStringLiteral("WishlistMedium")
                                                                          : QStringLiteral("PhysicalMedium"));
        // Titles repeat, so some items share a unique key.
        const QString title = words.at(random.bounded(words.size())) + QLatin1Char(' ') +
                              words.at(random.bounded(words.size())) + QLatin1Char(' ') +
                              QString::number(random.bounded(itemCount / 2));
        const QString type = types.at(random.bounded(types.size()));
        QVariantMap values{{"title", title},
                           {"type", type},
                           {"creatorsCompositeString",
                            QStringLiteral("Author %1\nEditor %2").arg(random.bounded(5000)).arg(random.bounded(5000))},
                           {"countryCode", countries[random.bounded(3)]}};
        // About a quarter of the items get a whole rating from 1 to 5. For the others 0 means
        // unrated, and the key is left out of the map.
        const double rating = random.bounded(4) == 0 ? 1 + random.bounded(5) : 0.0;
        if (rating > 0)
            values.insert(QStringLiteral("rating"), rating);
        // Padded to nine digits, so index 42 becomes B000000042. The index keeps these numbers
        // distinct between items.
        if (i % 2 == 0)
            values.insert(QStringLiteral("asin"), QStringLiteral("B%1").arg(i, 9, 10, QLatin1Char('0')));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            item->setPrimitiveValueForKey(it.value(), it.key());
        item->setValueForKey(library, QStringLiteral("rootShelf"));
        if (i % 2 == 0) {
            // The holder takes the same map as its item, so title, creators, type, country and
            // store number agree, but it is not put on the root shelf here.
            const auto holder = context->insertNewObjectForEntityForName(QStringLiteral("RatingHolderMedium"));
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                holder->setPrimitiveValueForKey(it.value(), it.key());
        }
    }
    // The only save, so the context holds all the new objects until this point.
    if (!context->save(&error))
        qFatal("Could not save the library: %s", qPrintable(error.debugDescription()));
}

} // namespace bench
