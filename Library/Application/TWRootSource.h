#pragma once

#include "TWSourceViewController.h"

class LibraryDocument;
class TWLibraryHeaderSource;
class TWManagedYourShelf;
class TWSourceListOutlineView;

// The root of the source list: its four header sources (library, user shelves, publishing, friends) in order, the
// sources the user selected, the one shown in the window ("sourceForDisplay") and the editing mode. Made by the
// library document when it opens, which owns it; the document outlives it. Main thread only.
class TWRootSource : public TWSourceViewController {
    Q_OBJECT
public:
    explicit TWRootSource(LibraryDocument *libraryDocument);
    ~TWRootSource() override;

    LibraryDocument *libraryDocument() const { return m_libraryDocument; }
    TWLibraryHeaderSource *libraryHeaderSource() const { return m_libraryHeaderSource.get(); }
    TWSourceViewController *userShelvesHeaderSource() const { return m_userShelvesHeaderSource.get(); }
    TWSourceViewController *publishHeaderSource() const { return m_publishHeaderSource.get(); }
    TWSourceViewController *friendsHeaderSource() const { return m_friendsHeaderSource.get(); }

    // The user shelves selected in the displayed shelf source, which new items join; none while the displayed
    // source is no shelf (and until the source list has shelf sources).
    QList<std::shared_ptr<TWManagedYourShelf>> selectedYourShelfManagedObjectsInLibrary() const;

    // The selection ("selectedSources", observable): only sources with a view can be selected.
    const QList<TWSourceViewController *> &selectedSources() const { return m_selectedSources; }
    void setSelectedSources(const QList<TWSourceViewController *> &sources);
    // Makes the source the only selected one; null clears the selection.
    void selectSource(TWSourceViewController *source);
    // The source whose view fills the window ("sourceForDisplay", observable): the first selected one.
    TWSourceViewController *sourceForDisplay() const;
    std::shared_ptr<TWSourceViewController> sharedSourceForDisplay() const;

    // Null for an empty identifier or when no source of the tree has it.
    TWSourceViewController *sourceWithPersistentIdentifier(const QString &identifier) const;
    // The sources always listed, depth first, as the source list shows them outside its editing mode.
    QList<TWSourceViewController *> flattenedVisibleWhenStaticChildSources() const;

    // The source list's editing mode ("editing", observable).
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing) { setEditing(editing, false); }
    void setEditing(bool editing, bool suppressInitialEditingPopover);
    static double editingAnimationDuration();
    // Whether the source list had to scroll to show the source.
    bool scrollSourceToVisible(TWSourceViewController *source, bool animate);
    void setSourceListOutlineView(TWSourceListOutlineView *outlineView);
    TWSourceListOutlineView *sourceListOutlineView() const;

    QVariant valueForKey(const QString &key) const override;

private:
    std::shared_ptr<TWSourceViewController> sharedSource(TWSourceViewController *source) const;

    LibraryDocument *m_libraryDocument;
    std::shared_ptr<TWLibraryHeaderSource> m_libraryHeaderSource;
    std::shared_ptr<TWSourceViewController> m_userShelvesHeaderSource;
    std::shared_ptr<TWSourceViewController> m_publishHeaderSource;
    std::shared_ptr<TWSourceViewController> m_friendsHeaderSource;
    QList<TWSourceViewController *> m_selectedSources;
    bool m_editing = false;
    QPointer<TWSourceListOutlineView> m_outlineView;
};
