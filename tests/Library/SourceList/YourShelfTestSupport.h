/*
 * Gives tests an open library document, a ghosted add source built on that document's root source
 * and library, and helpers that insert items and read shelves back. The helpers work through the
 * document that the base fixture opens, so they can be used only once SetUp has succeeded.
 * TearDown goes the opposite way and lets go of the ghost while the document still stands.
 */
#pragma once

#include "OpenLibraryDocumentFixture.h"

#include "KeyValueCoding.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedYourShelf.h"
#include "TWRootSource.h"
#include "TWYourShelfEditingPopoverViewController.h"
#include "TWYourShelfGhostedAddSource.h"

#include <QtCore/QDateTime>

// A library document with a "New Shelf" entry made for the test, and items to put on shelves.
struct YourShelfDocumentFixture : OpenLibraryDocumentFixture {
    std::shared_ptr<TWYourShelfGhostedAddSource> ghost;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // A failure here leaves SetUp early, yet googletest still calls TearDown, which is why the
        // ghost may be null there.
        ASSERT_NE(document, nullptr);
        ghost = std::make_shared<TWYourShelfGhostedAddSource>(document->rootSource(), document->library(),
                                                              TWYourShelfEditingPopoverViewController::className());
    }

    void TearDown() override
    {
        if (ghost)
            ghost->setEditingPopoverViewController(nullptr);
        ghost.reset();
        OpenLibraryDocumentFixture::TearDown();
    }

    TWLibraryManagedObjectContext &context() { return *document->libraryManagedObjectContext(); }

    // An item of the library, or of the media library when `mediaLibrary` is set.
    std::shared_ptr<coredata::ManagedObject> insertItem(const QString &title, bool mediaLibrary = false,
                                                        const QString &creators = QString())
    {
        auto medium = context().insertNewObjectForEntityForName(QStringLiteral("PhysicalMedium"));
        medium->setValueForKey(QStringLiteral("Book"), QStringLiteral("type"));
        medium->setValueForKey(title, QStringLiteral("title"));
        if (!creators.isEmpty())
            medium->setValueForKey(creators, QStringLiteral("creatorsCompositeString"));
        // The root shelf decides which side the item belongs to: the media library's shelf, or the
        // library object itself.
        const QVariant root = mediaLibrary ? foundation::objectValue(document->iTunesRootShelf())
                                           : foundation::objectValue(document->library());
        medium->setValueForKey(root, QStringLiteral("rootShelf"));
        // Without this the insertion would stay pending, and observers of the context would hear
        // of it only later.
        context().processPendingChanges();
        return medium;
    }

    QList<std::shared_ptr<TWManagedYourShelf>> userShelves()
    {
        QList<std::shared_ptr<TWManagedYourShelf>> shelves;
        for (const auto &shelf : document->library()->ownedShelves())
            if (auto yourShelf = std::dynamic_pointer_cast<TWManagedYourShelf>(shelf))
                if (!yourShelf->isDeleted())
                    shelves.append(yourShelf);
        return shelves;
    }

    static QSet<const coredata::ManagedObject *>
    identities(const QList<std::shared_ptr<coredata::ManagedObject>> &media)
    {
        // Comparing addresses ignores order and duplicates. The set owns nothing, so the objects
        // must outlive it.
        QSet<const coredata::ManagedObject *> set;
        for (const auto &medium : media)
            set.insert(medium.get());
        return set;
    }
};
