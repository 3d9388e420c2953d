#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>

namespace coredata {
class ManagedObjectModel;
class ManagedObjectContext;
class PersistentStoreCoordinator;
} // namespace coredata
namespace foundation {
class Error;
}
class TWSpotlightMedium;

// The application's identifier, which names the sandbox container the programs look in first.
inline const QString TWApplicationBundleIdentifier = QStringLiteral("com.bramblykestrane.library3");

// Read-only access of the extractor and the thumbnailer to the application's library store. The store is never
// created, migrated or written, and opening it creates none of its log or shared-memory files. Each opening has its
// own coordinator and context; the thread that opens it uses it.
class TWSpotlightStoreAccess {
public:
    // The library model with the physical medium's class swapped for TWSpotlightMedium and every other entity made
    // as a plain managed object; null when the model is missing.
    static std::shared_ptr<coredata::ManagedObjectModel> spotlightModel();
    static void replaceLibraryClassesWithSpotlightClasses(coredata::ManagedObjectModel &model);

    // The store in the application's container when one is there, else in the user's data folder; empty when
    // neither exists.
    static QUrl storeURL();

    // False with `error` set when the store cannot be added.
    bool open(const std::shared_ptr<const coredata::ManagedObjectModel> &model, const QUrl &url,
              foundation::Error *error);
    // The medium with this UUID (exact match, the UUID passed as a value, never as query text); null with `error`
    // unset when there is none, null with `error` set when the fetch fails. A UUID that is not canonical matches
    // nothing.
    std::shared_ptr<TWSpotlightMedium> fetchMediumWithUUID(const QString &uuid, foundation::Error *error);

private:
    std::shared_ptr<coredata::PersistentStoreCoordinator> m_coordinator;
    std::shared_ptr<coredata::ManagedObjectContext> m_context;
};
