#pragma once

#include "TWSourceListOutlineViewDelegate.h"
#include "TWSourceViewController.h"

#include <QtCore/QModelIndex>
#include <QtCore/QModelIndexList>
#include <QtCore/QPersistentModelIndex>

#include <optional>

class LibraryDocument;
class QVariantAnimation;
class TWFriendsHeaderSource;
class TWLibraryHeaderSource;
class TWMultiShelfSourceViewController;
class TWPublishHeaderSource;
class TWSourceDiffableTreeNode;
class TWSourceListOutlineModel;
class TWUserShelvesHeaderSource;

// The invisible root of the source tree and the owner of the library window's source list. It holds the four
// headers (library, user shelves, publishing, friends) in that order, feeds the outline view through a model that
// mirrors the visible tree, answers the view's questions about rows and cells, builds the context menu, and owns
// the selection, the displayed source ("sourceForDisplay"), the editing mode with its animated transition and the
// editing popover beside the selected row. Made and owned by the library document, for as long as the document
// lives. Main thread only.
class TWRootSource : public TWSourceViewController, public TWSourceListOutlineViewDelegate {
    Q_OBJECT
public:
    explicit TWRootSource(LibraryDocument *libraryDocument);
    ~TWRootSource() override;

    // The whole editing transition, in seconds.
    static double editingAnimationDuration() { return 0.25; }

    LibraryDocument *libraryDocument() const { return m_libraryDocument; }
    TWLibraryHeaderSource *libraryHeaderSource() const { return m_libraryHeaderSource.get(); }
    TWUserShelvesHeaderSource *userShelvesHeaderSource() const { return m_userShelvesHeaderSource.get(); }
    TWPublishHeaderSource *publishHeaderSource() const { return m_publishHeaderSource.get(); }
    TWFriendsHeaderSource *friendsHeaderSource() const { return m_friendsHeaderSource.get(); }

    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;
    QString title() const override;
    bool hasView() const override { return false; }

    // --- The outline view ---
    // Called once when the window is built: the root becomes the view's model owner and delegate.
    void setSourceListOutlineView(TWSourceListOutlineView *outlineView);
    TWSourceListOutlineView *sourceListOutlineView() const;
    TWSourceListOutlineModel *outlineModel() const { return m_outlineModel; }
    // Items are the sources; the root is the invalid index.
    TWSourceViewController *sourceForItem(const QModelIndex &item) const;
    QModelIndex itemForSource(const TWSourceViewController *source) const;
    // Rows count the expanded rows of the view from the top; null or -1 when not shown.
    TWSourceViewController *sourceAtRow(int row) const;
    int rowForSource(const TWSourceViewController *source) const;
    // Null for an empty identifier or when no source of the tree (shown or not) has it.
    TWSourceViewController *sourceWithPersistentIdentifier(const QString &identifier);

    // --- Questions of the outline view about its rows (the rest keep the delegate's answers) ---
    bool isItemExpandable(const QModelIndex &item) const;
    bool outlineViewShouldShowOutlineCellForItem(TWSourceListOutlineView *outlineView,
                                                 TWSourceViewController *item) override;
    bool outlineViewShouldCollapseItem(TWSourceViewController *item) const;
    // Passes every row view on screen through outlineViewDidAddRowView again (after a change of editing mode).
    void applyWorkaroundForDisclosureCell();
    // The rows to select for the user's proposal; nullopt refuses the change.
    std::optional<QModelIndexList> selectionIndexesForProposedSelection(const QModelIndexList &proposed) const;
    // The view's selection changed (ignored while the root selects rows itself).
    void outlineViewSelectionDidChange();

    // --- Context menu and commands ---
    QMenu *contextMenu() const;
    // Rebuilds the menu as it opens; `clickedItem` is the row clicked, invalid for none.
    void menuNeedsUpdate(QMenu *menu, const QModelIndex &clickedItem);
    // Commands sent to the source list reach the displayed source.
    Q_INVOKABLE QObject *supplementalTargetForAction(const QByteArray &action, QObject *sender);
    QObject *targetConsideringSupplementForAction(const QByteArray &action, QObject *sender) override;

    // --- Selection ---
    const TWSourceList &selectedSources() const { return m_selectedSources; }
    void setSelectedSources(const TWSourceList &sources);
    void selectSource(TWSourceViewController *source);
    // The one selected source, or the multi-shelf source for several.
    TWSourceViewController *sourceForDisplay() const override { return m_sourceForDisplay.get(); }
    const std::shared_ptr<TWSourceViewController> &sharedSourceForDisplay() const { return m_sourceForDisplay; }
    void setSourceForDisplay(const std::shared_ptr<TWSourceViewController> &source);
    TWSourceList selectedShelfSources() const;
    // The displayed shelf's own user shelves in the user's library; empty when no shelf source is displayed.
    QList<std::shared_ptr<TWManagedYourShelf>> selectedYourShelfManagedObjectsInLibrary() const;
    void updateSelectionForChangedVisibleChildSourcesTree();
    // Whether the source list had to scroll to show the source.
    bool scrollSourceToVisible(TWSourceViewController *source, bool animate);
    // Selectable now: with a view outside editing mode, with an editing popover while editing.
    bool isSelectable(const TWSourceViewController *source) const;
    bool allowsEmptySelection() const { return m_allowsEmptySelection; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }

    // --- Editing mode ---
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing) { setEditing(editing, false); }
    void setEditing(bool editing, bool suppressInitialEditingPopover);
    const TWSourceList &sourcesToSelectWhenLeavingEditingMode() const
    {
        return m_sourcesToSelectWhenLeavingEditingMode;
    }
    void setSourcesToSelectWhenLeavingEditingMode(const TWSourceList &sources);
    bool isInEditingTransition() const { return m_editingTransitionCount > 0; }
    // The running (or last) animation of the outline view's editing transition value; null before the first.
    QVariantAnimation *editingTransitionAnimation() const;
    appkit::Popover *editingPopover() const { return m_editingPopover.get(); }

    QVariant valueForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

protected:
    void setFlattenedVisibleChildSources(const TWSourceList &sources) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Selection
    TWSourceViewController *nearbySelectableSource() const;
    TWSourceViewController *defaultSelectableSource() const;
    TWSourceList sourcesOfSelectedRows() const;
    void selectRowsOfSources(const TWSourceList &sources);
    TWMultiShelfSourceViewController *multiShelfSource();
    void clearMultiShelfSubshelves();
    int numberOfRows() const;
    // Editing
    void performEditingTransition(bool editing, bool suppressInitialEditingPopover);
    double editingTransitionValue() const;
    void setEditingTransitionValue(double value);
    void repositionEditingPopover();
    void closeEditingPopover();
    void repositionEditingPopoverOnNextTurn();
    // Row updates
    void observeVisibleTitles();
    void beginRowUpdates();
    void endRowUpdates();
    // Wiring to the window
    void observeOutlineViewNotifications();

    LibraryDocument *m_libraryDocument;
    std::shared_ptr<TWLibraryHeaderSource> m_libraryHeaderSource;
    std::shared_ptr<TWUserShelvesHeaderSource> m_userShelvesHeaderSource;
    std::shared_ptr<TWPublishHeaderSource> m_publishHeaderSource;
    std::shared_ptr<TWFriendsHeaderSource> m_friendsHeaderSource;

    QPointer<TWSourceListOutlineView> m_outlineView;
    TWSourceListOutlineModel *m_outlineModel;
    QPointer<QMenu> m_contextMenu;
    std::shared_ptr<TWMultiShelfSourceViewController> m_multiShelfSource;

    TWSourceList m_selectedSources;
    std::shared_ptr<TWSourceViewController> m_sourceForDisplay;
    TWSourceList m_sourcesToSelectWhenLeavingEditingMode;
    QList<QList<int>> m_lastSelectedIndexPaths;
    int m_silenceSelectionCallbackCount = 0;
    bool m_allowsEmptySelection = false;
    bool m_allowsMultipleSelection = true;

    bool m_editing = false;
    int m_editingTransitionCount = 0;
    double m_editingTransitionValue = 0.0; // while no outline view carries it
    QPointer<QVariantAnimation> m_editingTransitionAnimation;
    std::unique_ptr<appkit::Popover> m_editingPopover;
    std::weak_ptr<TWEditingPopoverViewController> m_editingPopoverController;
    bool m_popoverRetryScheduled = false;
    int m_popoverRetriesLeft = 1;
    QPersistentModelIndex m_clickedItemWhenMenuOpened;

    QList<std::shared_ptr<foundation::ObservationToken>> m_visibleTitleObservers;
    QList<quint64> m_notificationTokens;
};
