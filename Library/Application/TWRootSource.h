#pragma once

#include "TWSourceViewController.h"

class LibraryDocument;
class TWLibraryHeaderSource;

// The root of the source list: its four header sources (library, user shelves, publishing, friends) in order.
// Made by the library document when it opens, which owns it; the document outlives it. Main thread only.
class TWRootSource : public TWSourceViewController {
public:
    explicit TWRootSource(LibraryDocument *libraryDocument);
    ~TWRootSource() override;

    LibraryDocument *libraryDocument() const { return m_libraryDocument; }
    TWLibraryHeaderSource *libraryHeaderSource() const { return m_libraryHeaderSource.get(); }
    TWSourceViewController *userShelvesHeaderSource() const { return m_userShelvesHeaderSource.get(); }
    TWSourceViewController *publishHeaderSource() const { return m_publishHeaderSource.get(); }
    TWSourceViewController *friendsHeaderSource() const { return m_friendsHeaderSource.get(); }

    QVariant valueForKey(const QString &key) const override;

private:
    LibraryDocument *m_libraryDocument;
    std::shared_ptr<TWLibraryHeaderSource> m_libraryHeaderSource;
    std::shared_ptr<TWSourceViewController> m_userShelvesHeaderSource;
    std::shared_ptr<TWSourceViewController> m_publishHeaderSource;
    std::shared_ptr<TWSourceViewController> m_friendsHeaderSource;
};
