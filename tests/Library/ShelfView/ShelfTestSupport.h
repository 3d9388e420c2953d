/*
 * Builds shelves whose contents a test picks with a predicate, over a library filled directly
 * through its managed object context. A test makes items, asks the fixture for a shelf with a
 * predicate format, and compares what the shelf holds by object identity. Shelves and items all
 * hang on the document opened by the base fixture, so they need its setup to have succeeded.
 */
#pragma once

#include "OpenLibraryDocumentFixture.h"

#include "KeyValueCoding.h"
#include "ManagedObjectContext.h"
#include "Predicate.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWRootSource.h"
#include "TWShelfSourceViewController.h"
#include "UndoManager.h"

#include <QtCore/QSet>

// A shelf of the user's library that shows the items a test's fetch and membership predicates choose.
class PredicateShelf : public TWShelfSourceViewController {
public:
    // The name goes into the persistent identifier, so two shelves that must be told apart need
    // different names.
    PredicateShelf(TWSourceViewController *parent, std::shared_ptr<TWManagedShelf> shelf, QString name,
                   const foundation::PredicatePtr &fetchPredicate)
        : TWShelfSourceViewController(parent, std::move(shelf)), m_identifier(QStringLiteral("Test/") + name)
    {
        setMediaFetchPredicate(fetchPredicate);
    }
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override { return m_identifier; }

private:
    QString m_identifier;
};

// An open library with items made directly in its context.
struct ShelfFixture : OpenLibraryDocumentFixture {
    TWLibraryManagedObjectContext &context() const { return *document->libraryManagedObjectContext(); }
    foundation::UndoManager &undo() const { return *document->undoManager(); }

    std::shared_ptr<TWManagedPhysicalMedium> item(const QString &title, const QString &type = QStringLiteral("Book"),
                                                  const QString &creators = QString())
    {
        auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
            context().insertNewObjectForEntityForName(TWMediumEntityName));
        medium->setValueForKey(type, QStringLiteral("type"));
        medium->setValueForKey(title, QStringLiteral("title"));
        // Without creators the attribute stays unset, which differs from storing an empty string.
        if (!creators.isEmpty())
            medium->setValueForKey(creators, QStringLiteral("creatorsCompositeString"));
        // Puts the item in the user's own library, the same root that shelf() hands to its
        // shelves.
        medium->setValueForKey(foundation::objectValue(document->library()), QStringLiteral("rootShelf"));
        // Pending insertions are processed now, so the caller need not wait for the event loop.
        context().processPendingChanges();
        return medium;
    }

    std::shared_ptr<PredicateShelf> shelf(const QString &name, const QString &fetchFormat,
                                          const QVariantList &arguments = {})
    {
        return std::make_shared<PredicateShelf>(document->rootSource(), document->library(), name,
                                                foundation::Predicate::predicateWithFormat(fetchFormat, arguments));
    }

    void save()
    {
        foundation::Error error;
        // A failed save ends this helper but not the calling test, which runs on with the failure
        // recorded.
        ASSERT_TRUE(context().save(&error)) << error.debugDescription().toStdString();
    }

    static QSet<const coredata::ManagedObject *> identities(const TWMediaList &media)
    {
        // A set drops order and duplicates, so compare sizes as well where those matter. The raw
        // pointers do not keep the media alive.
        QSet<const coredata::ManagedObject *> set;
        for (const auto &medium : media)
            set.insert(medium.get());
        return set;
    }
};
