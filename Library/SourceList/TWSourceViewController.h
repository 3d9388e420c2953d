#pragma once

#include "KeyValueObject.h"
#include "UserInterfaceValidations.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/QIcon>
#include <QtWidgets/QButtonGroup>

#include <functional>
#include <memory>
#include <optional>

class LibraryDocument;
class QAction;
class QButtonGroup;
class QDropEvent;
class QMenu;
class QUndoStack;
class QWidget;
class TWEditingPopoverViewController;
class TWManagedLibrary;
class TWManagedRootShelf;
class TWManagedShelf;
class TWManagedYourShelf;
class TWMediumAttributesPasteboardProxy;
class TWPendingUserWorkToken;
class TWRootSource;
class TWSourceListOutlineView;
class TWSourceViewController;

namespace appkit {
class Popover;
}
namespace coredata {
class ManagedObject;
class ManagedObjectContext;
} // namespace coredata
namespace foundation {
class ObservationToken;
class Predicate;
class UndoManager;
} // namespace foundation
class TWLibraryDocumentManagedObject;

// Items a source shows or selects.
using TWMediaList = QList<std::shared_ptr<coredata::ManagedObject>>;
// Sources in display order; a source appears once.
using TWSourceList = QList<std::shared_ptr<TWSourceViewController>>;
// Names one source across launches ("Library/OwnedItems").
using TWSourcePersistentIdentifier = QString;
// Drag operations a source accepts: copy 1, link 2, generic 4, move 16, as the pasteboard layer numbers them.
using TWDragOperationMask = unsigned;
inline constexpr TWDragOperationMask TWDragOperationNone = 0;
inline constexpr TWDragOperationMask TWDragOperationCopy = 1;
inline constexpr TWDragOperationMask TWDragOperationLink = 2;
inline constexpr TWDragOperationMask TWDragOperationGeneric = 4;
inline constexpr TWDragOperationMask TWDragOperationMove = 16;

// A source of the source list, and the base of every one: the root, the headers, the shelves, friends, publishing
// sites and the ghost "add" entries. It is both a node of the source tree (its children and the lists of those
// shown now and outside editing mode) and the controller of the view that fills the window's centre pane while it
// is displayed. It reports its count, progress and error for its row, offers the media-type filter, the user
// commands (delete, duplicate, move, edit) and accepts dropped items. Subclasses override the answers.
// Owned by its parent (the root by the library document); the view is made on first use and belongs to the window
// that shows it. Main thread only.
class TWSourceViewController : public QObject,
                               public foundation::KeyValueObject,
                               public appkit::UserInterfaceValidations,
                               public std::enable_shared_from_this<TWSourceViewController> {
    Q_OBJECT
public:
    // The parent is null only for the root, which is its own root source.
    TWSourceViewController(TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf);
    ~TWSourceViewController() override;

    // --- The tree ---
    TWSourceViewController *parentSource() const { return m_parentSource; }
    TWRootSource *rootSource() const;
    const TWSourceList &childSources() const { return m_childSources; }
    void setChildSources(const TWSourceList &childSources);
    const TWSourceList &visibleChildSources() const { return m_visibleChildSources; }
    const TWSourceList &visibleWhenStaticChildSources() const { return m_visibleWhenStaticChildSources; }
    const TWSourceList &flattenedVisibleChildSources() const { return m_flattenedVisibleChildSources; }
    const TWSourceList &flattenedVisibleWhenStaticChildSources() const
    {
        return m_flattenedVisibleWhenStaticChildSources;
    }
    // The children to show: by default those whose visibility wish for the mode is set.
    virtual TWSourceList arrangeVisibleChildSources(const TWSourceList &childSources, bool forEditing) const;
    // The source's index in its parent's visible children after the parent's path; empty for the root; nullopt
    // when the source is not shown.
    std::optional<QList<int>> visibleIndexPath() const;
    TWSourceViewController *visibleChildSourceAtIndexPath(const QList<int> &indexPath) const;
    // Re-runs the arrangement of the children (after a child's wish or the editing mode changed).
    void updateVisibleChildSources();

    // --- Identity and text ---
    virtual TWSourcePersistentIdentifier sourcePersistentIdentifier() const { return {}; }
    // "Library", "iTunes" or the root shelf's UUID.
    QString rootShelfIdentifier() const;
    virtual QString title() const { return m_title; }
    // Sources the user renames inline (user shelves) override it.
    virtual void setTitle(const QString &title);
    virtual QString titleForMenusAndUndo() const;
    QString titleForPrinting() const { return title(); }
    QString description() const;

    // --- Document and catalogue ---
    const std::shared_ptr<TWManagedRootShelf> &rootShelfManagedObject() const { return m_rootShelfManagedObject; }
    LibraryDocument *libraryDocument() const;
    coredata::ManagedObjectContext *managedObjectContext() const;
    foundation::UndoManager *undoManager() const;
    std::shared_ptr<TWManagedLibrary> libraryManagedObject() const;
    // The persistent object behind the source (a user shelf, a friend, a site); ordered headers sort by its order.
    const std::shared_ptr<TWLibraryDocumentManagedObject> &sourceManagedObject() const { return m_sourceManagedObject; }
    void setSourceManagedObject(std::shared_ptr<TWLibraryDocumentManagedObject> object);
    virtual QList<std::shared_ptr<TWManagedYourShelf>> yourShelfManagedObjects() const { return {}; }
    virtual QList<std::shared_ptr<TWManagedShelf>> friendShelfManagedObjects() const { return {}; }
    virtual TWMediaList media() const { return {}; }
    virtual TWMediaList selectedMedia() const { return {}; }
    // Items as object values and back (values that are no items are left out).
    static QVariantList valuesOfMedia(const TWMediaList &media);
    static TWMediaList mediaInValues(const QVariantList &values);
    // The given media when all are on the source, else those of them that are.
    TWMediaList mediaOnSourceInMedia(const TWMediaList &media) const;
    virtual void selectAndScrollToMedia(const TWMediaList &media) { Q_UNUSED(media); }

    // --- Row shape ---
    virtual bool drawAsHeader() const { return false; }
    virtual bool hasView() const { return !drawAsHeader(); }
    virtual bool canBeCollapsed() const { return true; }
    virtual bool isGhostSource() const { return false; }
    virtual bool canBeToggled() const { return false; }
    bool isAlwaysLeaf() const { return !drawAsHeader(); }
    bool toggledValue() const { return m_toggledValue; }
    virtual void setToggledValue(bool toggledValue);
    bool isDraggingToReorder() const { return m_draggingToReorder; }
    void setDraggingToReorder(bool dragging);
    // Outside editing mode: never for a ghost entry, the switch of a source that can be toggled, always for other
    // non-headers, and for a header while it has children shown outside editing mode. Observable.
    virtual bool wantsVisibilityWhenStatic() const;
    // In editing mode: always for ghost entries and toggle-able sources, the static wish for other non-headers, and
    // for a header while it has children shown now. Observable.
    virtual bool wantsVisibilityWhenEditing() const;

    // --- The view and the document's visibility hooks ---
    // Null when the source has no view; made on first use.
    QWidget *view();
    bool isViewLoaded() const { return m_viewLoaded; }
    virtual QWidget *baseboardView() { return nullptr; }
    virtual QWidget *defaultFirstResponder() { return view(); }
    // The class name of the right-hand pane's controller; empty for none. Observable.
    virtual QString rightPaneViewControllerClass() const { return {}; }
    virtual void viewWillBecomeVisible();
    virtual void viewDidBecomeVisible() {}
    virtual void viewWillResignVisible() {}
    virtual void viewDidResignVisible();
    virtual void activateForUserNotification();
    // This source when it takes the action ("delete:" or "delete"), else null.
    QObject *targetForAction(const QByteArray &action);

    // --- Status ---
    virtual QIcon icon() const { return {}; }
    virtual quint64 count() const { return 0; }
    // Empty when the count is 0.
    QString statusButtonTitle() const;
    // When the status title or the static visibility wish last changed after the window was made (the row
    // flashes while it is recent); the epoch before that.
    const QDateTime &statusButtonTitleLastChangedDate() const { return m_statusButtonTitleLastChangedDate; }
    // 1.0 means idle.
    virtual double normalizedProgress() const { return 1.0; }
    // The token that keeps the process alive while the source starts up or is busy; null while idle.
    const std::shared_ptr<TWPendingUserWorkToken> &pendingUserWorkToken() const { return m_pendingWorkToken; }

    // --- Error ---
    QString localizedErrorString() const { return m_localizedErrorString; }
    void setLocalizedErrorString(const QString &text);
    // Sets the error text to nil, which closes the popover.
    void clearError() { setLocalizedErrorString(QString()); }
    void showErrorDisplayPopoverRelativeTo(QWidget *view);
    appkit::Popover *errorDisplayPopover() const { return m_errorDisplayPopover.get(); }

    // --- Media-type filter ---
    // "type = X OR type = NULL"; null for no type.
    static std::shared_ptr<const foundation::Predicate> filterPredicateForMediaType(const QString &mediaType);
    QSet<QString> mediaTypesAvailable() const;
    QString filterMediaType() const { return m_filterMediaType; }
    virtual void setFilterMediaType(const QString &mediaType);
    bool validateFilterMediaType(const QString &mediaType) const;
    QString mostInclusiveFilterMediaType() const;
    void changeFilterMediaTypeToIncludeMedia(const TWMediaList &media);
    int mediaFilterSelectedIndex() const;
    void setMediaFilterSelectedIndex(int index);
    // The matrix of media-type buttons of the source's view, or null.
    QButtonGroup *mediaTypeFilterButtonMatrix() const { return m_mediaTypeFilterButtonMatrix; }

    // --- User commands ---
    virtual bool isDeletableByUser() const { return false; }
    QString humanReadableTitleForDelete() const;
    virtual bool userRequestsDelete() { return false; }
    bool isDuplicableByUser() const;
    virtual bool canDuplicateChildSource(const TWSourceViewController *child) const;
    QString humanReadableTitleForDuplicate() const;
    std::shared_ptr<TWSourceViewController> userRequestsDuplicate();
    virtual std::shared_ptr<TWSourceViewController> userRequestsDuplicateChildSource(TWSourceViewController *child);
    virtual bool isReorderableByUser() const { return false; }
    QString humanReadableTitleForReorder() const;
    // The class name of the source's editing popover controller; empty when it cannot be edited.
    virtual QString editingPopoverViewControllerClass() const { return {}; }
    bool isEditableByUser() const { return !editingPopoverViewControllerClass().isEmpty(); }
    bool shouldBeEnabled() const;
    QString humanReadableTitleForEditSource() const;
    virtual void addSortingOptionsToContextMenu(QMenu *menu) { Q_UNUSED(menu); }
    TWEditingPopoverViewController *editingPopoverViewController() const;
    // Makes the editor of the class named by editingPopoverViewControllerClass() (as registered with the editing
    // popover controllers); null when the source cannot be edited or no class has that name.
    TWEditingPopoverViewController *createOrReturnEditingPopoverViewController();
    // Drops the editor when editing mode ends or the editor ends editing itself.
    void setEditingPopoverViewController(std::shared_ptr<TWEditingPopoverViewController> controller);
    void userRequestsEdit();
    // Delete and Duplicate are off here (a menu item is retitled "Delete" / "Duplicate"); any other action is on
    // when the source takes it. Sources that can be deleted or duplicated answer for themselves.
    bool validateUserInterfaceItem(appkit::UserInterfaceItem &item) override;

    // --- Drops ---
    static QStringList dragTypes();
    virtual TWDragOperationMask
    dragOperationMaskForMediumPasteboardProxy(const TWMediumAttributesPasteboardProxy &proxy) const;
    virtual bool acceptDrop(const QDropEvent &drop, QWidget *view);
    QRectF dropDestinationRectForView(QWidget *view) const;
    // The operations a drag offers, in the pasteboard layer's numbering; a move also leaves the choice to the target
    // (generic), as a drag inside the program does.
    static TWDragOperationMask draggingSourceOperationMask(const QDropEvent &drop);
    // The operations the source takes for the drag (0 refuses it): each dragged item's proxies (the library item it
    // names in this document, else the attributes it carries) ANDed with the drag's operations and ORed together;
    // numberOfValidItems counts the proxies taken. The outline view then shows the drop on the source's row.
    TWDragOperationMask sourceListOutlineViewValidateDrop(TWSourceListOutlineView *outlineView, const QDropEvent &drop,
                                                          int *numberOfValidItems = nullptr);
    bool sourceListOutlineViewAcceptDrop(TWSourceListOutlineView *outlineView, const QDropEvent &drop);

    // --- Scripting: every source is a "shelf" ---
    static QString className() { return QStringLiteral("shelf"); }
    static quint32 classCode();

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;
    QVariant valueForUndefinedKey(const QString &key) const override;
    void setValueForUndefinedKey(const QVariant &value, const QString &key) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
    // The item of the document with the scripting unique ID; nil when there is none.
    QVariant valueInMediaForAppleScriptWithUniqueID(const QVariant &uniqueID) const;

protected:
    // The source's view; null for sources without one.
    virtual QWidget *loadView() { return nullptr; }
    // Called from loadView by a source whose view has a media-type filter: the group of checkable tool buttons,
    // whose parent widget (the matrix, usually with a horizontal layout) takes one button per column. The source
    // prepares it once and rebuilds its buttons whenever the available types change.
    void setMediaTypeFilterButtonMatrix(QButtonGroup *matrix);
    // The root overrides it to turn changes of its flattened list into row updates.
    virtual void setFlattenedVisibleChildSources(const TWSourceList &sources);
    void setFlattenedVisibleWhenStaticChildSources(const TWSourceList &sources);
    // For the root only, which is made before it can be its own root source.
    void setRootSource(TWRootSource *rootSource);

private:
    void setVisibleChildSources(const TWSourceList &sources);
    void setVisibleWhenStaticChildSources(const TWSourceList &sources);
    void startObservingProgress();
    void startObservingStatusChanges();
    void prepareMediaTypeFilterButtonMatrix();
    bool isDisplayedSource() const;
    void updateMediaTypeFilterButtonMatrix();

    QPointer<TWSourceViewController> m_parentSource;
    QPointer<TWRootSource> m_rootSource;
    std::shared_ptr<TWManagedRootShelf> m_rootShelfManagedObject;
    std::shared_ptr<TWLibraryDocumentManagedObject> m_sourceManagedObject;
    QString m_title;
    TWSourceList m_childSources;
    TWSourceList m_visibleChildSources;
    TWSourceList m_visibleWhenStaticChildSources;
    TWSourceList m_flattenedVisibleChildSources;
    TWSourceList m_flattenedVisibleWhenStaticChildSources;
    QList<std::shared_ptr<foundation::ObservationToken>> m_childWishObservers;
    std::shared_ptr<foundation::ObservationToken> m_flattenedVisibleObserver;
    std::shared_ptr<foundation::ObservationToken> m_flattenedVisibleWhenStaticObserver;
    QList<std::shared_ptr<foundation::ObservationToken>> m_ownObservers;
    bool m_toggledValue = false;
    bool m_draggingToReorder = false;
    QDateTime m_statusButtonTitleLastChangedDate;
    QString m_localizedErrorString;
    std::unique_ptr<appkit::Popover> m_errorDisplayPopover;
    QString m_filterMediaType;
    QPointer<QButtonGroup> m_mediaTypeFilterButtonMatrix;
    bool m_mediaTypeFilterButtonMatrixPrepared = false;
    QMetaObject::Connection m_mediaTypeFilterClickConnection;
    std::shared_ptr<foundation::ObservationToken> m_mediaTypeFilterSelectionObserver;
    quint64 m_objectsDidChangeObserver = 0;
    QSet<QString> m_shownMediaTypes;
    std::shared_ptr<TWEditingPopoverViewController> m_editingPopoverViewController;
    std::shared_ptr<TWPendingUserWorkToken> m_pendingWorkToken;
    QPointer<QWidget> m_view;
    bool m_viewLoaded = false;
};
