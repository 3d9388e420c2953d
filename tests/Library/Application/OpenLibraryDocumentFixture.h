#pragma once

#include "Beeper.h"
#include "LibraryDataFileLocation.h"
#include "LibraryDocument.h"
#include "LibraryDocumentAmazonHelper.h"
#include "OfflineCatalogue.h"
#include "TWCreateMediumOperation.h"
#include "TWDocumentController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <gtest/gtest.h>

// A library document opened on a fresh library in the test's temporary data folder, with beeps counted and
// lookups kept off the network; closed again after the test.
struct OpenLibraryDocumentFixture : ::testing::Test {
    TWDocumentController controller;
    LibraryDocument *document = nullptr;
    int beeps = 0;
    std::function<void()> previousBeepHandler;

    static void removeStoreFiles(const QUrl &database)
    {
        for (const QUrl &url : LibraryDataFileLocation::possibleConstituentURLsOfSQLiteDatabaseAtURL(database))
            QFile::remove(url.toLocalFile());
    }

    void SetUp() override
    {
        removeStoreFiles(LibraryDocument::libraryDatabaseURL());
        removeStoreFiles(LibraryDocument::iTunesLibraryDatabaseURL());
        LibraryDocument::resetApplicationServices();
        LibraryDocument::applicationServices().terminate = [] {};
        LibraryDocument::applicationServices().isTerminating = [] { return false; };
        TWCreateMediumOperation::setCatalogueSourceForTesting(std::make_shared<OfflineCatalogue>());
        previousBeepHandler = appkit::Beeper::setBeepHandler([this] { ++beeps; });
        foundation::Error error;
        document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
        ASSERT_NE(document, nullptr) << error.debugDescription().toStdString();
    }

    // An item of the user's library, made as the user makes one.
    std::shared_ptr<TWManagedPhysicalMedium> ownedItem(const QString &title, const QString &type)
    {
        TWLibraryManagedObjectContext &context = *document->libraryManagedObjectContext();
        auto medium = document->createPhysicalMediumWithAttributeDictionary(
            {{"title", title}, {"type", type}}, {},
            TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeNewEmpty, {}, context));
        context.processPendingChanges();
        return medium;
    }

    void TearDown() override
    {
        for (appkit::Document *open : controller.documents())
            open->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appkit::Beeper::setBeepHandler(previousBeepHandler);
        // A test may choose another marketplace; the next document starts from the usual one.
        foundation::UserDefaults::standard().removeObjectForKey(
            LibraryDocumentAmazonHelper::TWAmazonCountryCodeDefaultsKey);
        TWCreateMediumOperation::setCatalogueSourceForTesting(nullptr);
        LibraryDocument::resetApplicationServices();
    }
};
