/*
 * Finds the application's library store, opens it read-only and looks up single media in it. The
 * caller passes the results of storeURL and spotlightModel to open, which builds the coordinator
 * and then the context that fetches run on. The model needs its object factories set beforehand,
 * because the fetch casts its result to TWSpotlightMedium. Until an open has succeeded, a fetch
 * returns null.
 */
#include "TWSpotlightStoreAccess.h"

#include "Bundle.h"
#include "Error.h"
#include "Expression.h"
#include "FetchRequest.h"
#include "FilePaths.h"
#include "LibraryDataFileLocation.h"
#include "LifetimeOwner.h"
#include "ManagedObjectContext.h"
#include "ModelVersions.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "Predicate.h"
#include "SQLiteStore.h"
#include "TWSpotlightMedium.h"
#include "Uuid.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QStandardPaths>

namespace {

// This is the entity's name in the model, which differs from the class name that the replacement
// table is keyed by.
const QString mediumEntityName = QStringLiteral("PhysicalMedium");

} // namespace

std::shared_ptr<coredata::ManagedObjectModel> TWSpotlightStoreAccess::spotlightModel()
{
    foundation::Error error;
    const auto versions = coredata::ModelVersions::loadFromFolder(
        QDir(foundation::Bundle::main().resourcePath()).filePath(QStringLiteral("Models/Library")), &error);
    const auto current = versions ? versions->currentModel() : nullptr;
    // A folder that fails to load and one without a current version both end here; the error's
    // details stay local.
    if (!current)
        return nullptr;
    // The factories are set on a copy, so the loaded version's own model keeps its classes.
    std::shared_ptr<coredata::ManagedObjectModel> model = current->copy();
    replaceLibraryClassesWithSpotlightClasses(*model);
    return model;
}

void TWSpotlightStoreAccess::replaceLibraryClassesWithSpotlightClasses(coredata::ManagedObjectModel &model)
{
    static const QHash<QString, QString> replacements{
        {QStringLiteral("TWManagedPhysicalMedium"), TWSpotlightMedium::className}};
    for (const coredata::EntityDescription *entity : model.entities()) {
        // Classes outside the table give an empty string here and so get an empty factory below.
        const QString replacement = replacements.value(entity->managedObjectClassName());
        if (replacement == TWSpotlightMedium::className)
            model.setObjectFactory(entity->managedObjectClassName(),
                                   [] { return foundation::makeOwned<TWSpotlightMedium>(); });
        else
            model.setObjectFactory(entity->managedObjectClassName(), {});
    }
}

QUrl TWSpotlightStoreAccess::storeURL()
{
    // The container identifier counts only if this is the first request for the library folder in
    // the process. Passing false keeps the lookup from creating that folder.
    const QUrl container = LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(
        userLibrarySQLFileName, false, TWApplicationBundleIdentifier);
    // The URL comes back whether or not a store exists there, so the file has to be tested.
    if (QFileInfo(container.toLocalFile()).isFile())
        return container;
    // An application that runs outside a container keeps its library in the user's data folder.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty())
        return {};
    // The path is put together by hand because the shared helper has already fixed its folder for
    // this process and would return the same one again.
    const QString path = foundation::resolvingSymlinksInPath(
        QDir(dataFolder).filePath(productName + QLatin1Char('/') + userLibrarySQLFileName));
    return QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
}

bool TWSpotlightStoreAccess::open(const std::shared_ptr<const coredata::ManagedObjectModel> &model, const QUrl &url,
                                  foundation::Error *error)
{
    m_coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(model);
    coredata::PersistentStoreCoordinator::StoreOptions options;
    options.readOnly = true;
    options.leavesNoFiles = true;
    // The coordinator is dropped on failure, and the context is made only after the store is
    // attached, so a failed first open leaves both null.
    if (!m_coordinator->addPersistentStore(coredata::SQLiteStoreType, url.toLocalFile(), options, error)) {
        m_coordinator.reset();
        return false;
    }
    m_context = std::make_shared<coredata::ManagedObjectContext>();
    m_context->setPersistentStoreCoordinator(m_coordinator);
    return true;
}

std::shared_ptr<TWSpotlightMedium> TWSpotlightStoreAccess::fetchMediumWithUUID(const QString &uuid,
                                                                               foundation::Error *error)
{
    // Both cases return before the fetch and leave the error untouched.
    if (!m_context || !foundation::isCanonicalUuidString(uuid))
        return nullptr;
    coredata::FetchRequest request;
    request.setEntityName(mediumEntityName);
    request.setPredicate(foundation::Predicate::comparisonPredicate(
        foundation::Expression::expressionForKeyPath(QStringLiteral("uuidString")),
        foundation::Expression::expressionForConstantValue(uuid), foundation::Predicate::Operator::EqualTo));
    // An empty list stands for no match as well as for a failed fetch; only the error tells them
    // apart.
    const auto results = m_context->executeFetchRequest(request, error);
    if (results.isEmpty())
        return nullptr;
    // Should several media share the UUID, the last one fetched is returned. The cast gives null
    // for an object of another class.
    return std::dynamic_pointer_cast<TWSpotlightMedium>(results.last());
}
