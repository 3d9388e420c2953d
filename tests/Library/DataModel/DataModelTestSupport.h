#pragma once

#include "ContextTestHelpers.h"
#include "FetchRequest.h"
#include "ManagedObject.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedObject.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// The media-library mirror's database, the second store of every library.
inline const QString TWITunesLibrarySQLFileName = QStringLiteral("Brambly Library iTunes Items.bramblylibrary3");

// A library on a temporary folder: the library model, a coordinator with the user store and the media-library store
// (both SQLite files), and a main-queue library context without a document, not saving automatically.
//
//     TemporaryLibrary library;
//     auto shelf = library.insert("Shelf", {{"name", "Fiction"}});
//     library.save();
//     auto again = library.reopen(); // a fresh context on the same files
struct TemporaryLibrary {
    TemporaryLibrary() { context = open(); }

    QString userStorePath() const { return folder.filePath(TWUserLibrarySQLFileName); }
    QString mediaLibraryStorePath() const { return folder.filePath(TWITunesLibrarySQLFileName); }

    // A new coordinator and context on the library's files, as when the library is opened again.
    std::shared_ptr<TWLibraryManagedObjectContext> open() const
    {
        auto coordinator =
            std::make_shared<coredata::PersistentStoreCoordinator>(TWLibraryManagedObjectContext::managedObjectModel());
        for (const QString &path : {userStorePath(), mediaLibraryStorePath()}) {
            foundation::Error error;
            EXPECT_TRUE(coordinator->addPersistentStore(coredata::SQLiteStoreType, path, {}, &error))
                << error.localizedFailureReason().toStdString();
        }
        auto newContext = foundation::makeOwned<TWLibraryManagedObjectContext>(nullptr, nullptr);
        newContext->setName(QStringLiteral("MainContext"));
        newContext->setPersistentStoreCoordinator(coordinator);
        return newContext;
    }
    std::shared_ptr<TWLibraryManagedObjectContext> reopen()
    {
        context = open();
        return context;
    }

    std::shared_ptr<TWManagedObject> insert(const QString &entityName, const QVariantMap &values = {}) const
    {
        auto object = std::dynamic_pointer_cast<TWManagedObject>(context->insertNewObjectForEntityForName(entityName));
        EXPECT_TRUE(object) << entityName.toStdString();
        if (object)
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                object->setValueForKey(it.value(), it.key());
        return object;
    }

    void save() const { testing_support::saveContext(*context); }

    QList<coredata::ManagedObjectPtr> fetch(const QString &entityName, const QString &format = {},
                                            const QVariantList &arguments = {}) const
    {
        return testing_support::fetchObjects(*context, entityName, format, arguments);
    }

    QTemporaryDir folder;
    std::shared_ptr<TWLibraryManagedObjectContext> context;
};
