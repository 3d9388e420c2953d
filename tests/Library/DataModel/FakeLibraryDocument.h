#pragma once

#include "DataModelTestSupport.h"
#include "LibraryDocumentInterface.h"
#include "LibraryDocumentMediumKeys.h"
#include "TWManagedLibrary.h"
#include "UndoManager.h"

#include <functional>

// A library on temporary files with a document around it: an undo manager, the user's own library, both stores
// and the key names, as the library's objects ask for them.
class FakeLibraryDocument : public LibraryDocumentInterface {
public:
    FakeLibraryDocument() { attach(); }

    foundation::UndoManager *undoManager() const override { return &m_undoManager; }
    TWLibraryManagedObjectContext *libraryManagedObjectContext() const override { return files.context.get(); }
    std::shared_ptr<TWManagedLibrary> library() const override
    {
        if (!m_library)
            m_library = TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedLibrary>(*files.context);
        return m_library;
    }
    coredata::PersistentStore *userLibraryStore() const override
    {
        return files.context->persistentStoreCoordinator()->persistentStoreForPath(files.userStorePath());
    }
    coredata::PersistentStore *iTunesLibraryStore() const override
    {
        return files.context->persistentStoreCoordinator()->persistentStoreForPath(files.mediaLibraryStorePath());
    }
    const LibraryDocumentMediumKeys *mediumKeys() const override { return &m_mediumKeys; }
    QVariantMap objectSpecifier() const override
    {
        return {{QStringLiteral("type"), QStringLiteral("document")},
                {QStringLiteral("name"), QStringLiteral("Library")},
                {QStringLiteral("keyClassDescription"), QStringLiteral("document")}};
    }

    // Everything `changes` does is one step of the undo manager, as one user event is.
    void asOneEvent(const std::function<void()> &changes)
    {
        m_undoManager.beginUndoGrouping();
        changes();
        m_undoManager.endUndoGrouping();
    }

    // A fresh context on the same files, with this document attached to it.
    void reopen()
    {
        m_library.reset();
        m_undoManager.removeAllActions();
        files.reopen();
        attach();
    }

    template <class Class> std::shared_ptr<Class> insert(const QString &entityName, const QVariantMap &values = {})
    {
        return std::dynamic_pointer_cast<Class>(files.insert(entityName, values));
    }

    TemporaryLibrary files;

private:
    void attach() { attachToContext(*files.context); }

    mutable foundation::UndoManager m_undoManager;
    mutable std::shared_ptr<TWManagedLibrary> m_library;
    LibraryDocumentMediumKeys m_mediumKeys;
};
