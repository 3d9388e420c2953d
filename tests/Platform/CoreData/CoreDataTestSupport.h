/*
 * Gives tests a model, a coordinator and a context, plus short helpers that insert, save and fetch
 * through whatever context currently points to. Assigning the result of open() to context switches
 * the helpers to a new context over the same file, which then reads what was saved. A derived
 * fixture has to call this SetUp before using the helpers, as model, path and context are set
 * there.
 */
#pragma once

#include "ContextTestHelpers.h"
#include "FetchRequest.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

// A context over one SQLite store in a temporary folder, with the test model of shelves, items and tags.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = coredata::ManagedObjectModel::modelFromFile(QStringLiteral(TEST_DATA_DIR "/Shelves.json"));
        ASSERT_TRUE(model);
        path = folder.filePath(QStringLiteral("library.sqlite"));
        context = open();
    }

    std::shared_ptr<coredata::ManagedObjectContext> open(const QString &storePath = {})
    {
        // Contexts from separate calls share the file but not the coordinator. A test that needs
        // two contexts on one coordinator has to set it itself.
        auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(model);
        foundation::Error error;
        EXPECT_TRUE(coordinator->addPersistentStore(coredata::SQLiteStoreType, storePath.isEmpty() ? path : storePath,
                                                    {}, &error))
            << error.localizedFailureReason().toStdString();
        auto newContext = std::make_shared<coredata::ManagedObjectContext>();
        newContext->setPersistentStoreCoordinator(coordinator);
        return newContext;
    }

    coredata::ManagedObjectPtr insert(const char *entity, const QVariantMap &values = {})
    {
        auto object = context->insertNewObjectForEntityForName(QString::fromLatin1(entity));
        EXPECT_TRUE(object);
        // QVariantMap iterates in key order, so the values are set alphabetically by key, not in
        // the order the caller wrote them.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            object->setValueForKey(it.value(), it.key());
        return object;
    }

    void save() { testing_support::saveContext(*context); }

    // 1500 saved items, more than a reader's batch: two kinds, titles out of key order that sort by their numbers,
    // and ratings shared by many.
    void saveManyItems()
    {
        // 7919 and 1500 have no common factor, so each number from 0 to 1499 is used once: i = 1
        // gives Title 419, i = 2 gives Title 838. Every third item is a Movie, which makes 500 of
        // them and 1000 Books, and each rating from 0 to 4 occurs 300 times.
        for (int i = 0; i < 1500; ++i)
            insert(i % 3 ? "Book" : "Movie",
                   {{"title", QStringLiteral("Title %1").arg((i * 7919) % 1500)}, {"rating", i % 5}});
        save();
    }

    QList<coredata::ManagedObjectPtr> fetch(const char *entity, const QString &format = {},
                                            const QVariantList &arguments = {})
    {
        return testing_support::fetchObjects(*context, QString::fromLatin1(entity), format, arguments);
    }

    // Declared first so that it is destroyed last: the folder is removed after the fixture has let
    // go of its context.
    QTemporaryDir folder;
    QString path;
    std::shared_ptr<coredata::ManagedObjectModel> model;
    std::shared_ptr<coredata::ManagedObjectContext> context;
};
