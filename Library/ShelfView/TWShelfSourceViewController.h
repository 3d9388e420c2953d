#pragma once

#include "Predicate.h"
#include "SortDescriptor.h"
#include "TWControlWithKeyboardInputDelegate.h"
#include "TWMediaTableTextFieldEarlyEditNotification.h"
#include "TWSceneKitBookshelfViewDelegate.h"
#include "TWSourceViewController.h"

#include <QtCore/QPointer>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class QAbstractItemView;
class QAction;
class QDrag;
class QKeyEvent;
class QLabel;
class QMenu;
class QSlider;
class QStackedWidget;
class QTableView;
class QToolButton;
class TWMediaActionResponder;
class TWMediaTableView;
struct TWDraggingImageComponent;
class TWManagedAbstractMedium;
class TWSceneKitBookshelfScene;
class TWSceneKitBookshelfView;
class TWSceneKitLightingAndAppearanceParameters;
class TWSceneKitMediumNode;
class TWSceneKitWoodTexturePackage;
class TWShelfChartsView;
class TWStatusLineButton;
class TWOffsetInsteadOfBoundsScrollView;
class TWWhyNoMediaView;

namespace appkit {
class ArrayController;
}
namespace coredata {
class FirstObjectsFetch;
}
namespace foundation {
class Timer;
}

// A source showing the items of one shelf in the window's centre pane: every built-in and user shelf derives from
// it. Its items come from a fetch shared by every shelf with an equal fetch predicate (kept weakly in the library
// context, so it lives while a shelf holds it), filtered in memory by the shelf's membership predicate into the
// unordered `media`. The visible controller filters those by the source list's media type (and the search field,
// in filter mode) and sorts them by the shelf's sort and the standard tie-breakers. It re-sorts only after a save,
// undo, redo or currency change while the shelf is shown, never under an edit in progress, and keeps the selection
// in view. The items show as a list, as covers or as charts, one style for the whole application.
// Owned by its parent source; the view belongs to the window that shows it. Main thread only.
class TWShelfSourceViewController : public TWSourceViewController,
                                    public TWMediaTableTextFieldEarlyEditNotification,
                                    public TWControlTextDidEndEditingDelegate,
                                    public TWSceneKitBookshelfViewDelegate {
    Q_OBJECT
public:
    // View styles: 0 while the shelf is not shown.
    enum ViewStyle : int { NoViewStyle = 0, ListViewStyle = 1, CoversViewStyle = 2, ChartsViewStyle = 3 };
    static inline const QString TWShelfSourceViewStyleDefaultsKey = QStringLiteral("TWShelfSourceViewStyle");
    static inline const QString TWNonChartsShelfSourceViewStyleDefaultsKey =
        QStringLiteral("TWNonChartsShelfSourceViewStyle");
    // Where the shared fetching controllers live in the context's user info.
    static inline const QString sharedArrayControllersUserInfoKey =
        QStringLiteral("TWShelfSourceViewController-SharedArrayControllers");
    // How long a save waits for an edit in the list to end before it re-sorts.
    static constexpr int rearrangeAfterDoneEditingInterval = 1500; // ms

    // The source of `shelf`; a root shelf shows all its items. Subclasses set the fetch predicate.
    TWShelfSourceViewController(TWSourceViewController *parentSource, std::shared_ptr<TWManagedShelf> shelf);
    ~TWShelfSourceViewController() override;

    // The shelf shown (the source's managed object); the all-owned-items shelf answers its type's shelf while
    // filtered. Observable.
    virtual std::shared_ptr<TWManagedShelf> shelfManagedObject() const;

    // --- Fetching ---
    // The shared, fetched controller of (context, entity, predicate), read in pieces when large (see
    // appkit::ArrayController::fetchAllowingPieces); a failed fetch is presented and the empty controller is kept
    // until its last holder lets go.
    static std::shared_ptr<appkit::ArrayController>
    sharedFetchingArrayControllerForManagedObjectContext(const std::shared_ptr<coredata::ManagedObjectContext> &context,
                                                         const QString &entityName,
                                                         const foundation::PredicatePtr &fetchPredicate);
    const foundation::PredicatePtr &mediaFetchPredicate() const { return m_mediaFetchPredicate; }
    // The shelf's items are still being read: media() is not yet all of them.
    bool isFetchingMedia() const;
    // Attaches the shelf to the shared fetch of the predicate; null detaches it (the shelf empties).
    void setMediaFetchPredicate(const foundation::PredicatePtr &predicate);
    // The in-memory membership test of fetched items; null takes every one. Observable; re-filters at once.
    virtual foundation::PredicatePtr mediaObjectPredicate() const { return m_mediaObjectPredicate; }
    void setMediaObjectPredicate(const foundation::PredicatePtr &predicate);
    // The items on the shelf, unordered. Setting an equal set notifies nobody.
    TWMediaList media() const override { return m_media; }
    void setMedia(const TWMediaList &media);
    quint64 count() const override { return quint64(m_media.size()); }
    QList<std::shared_ptr<TWManagedYourShelf>> yourShelfManagedObjects() const override;
    QList<std::shared_ptr<TWManagedShelf>> friendShelfManagedObjects() const override;
    // The membership test as fetched items are filtered by it.
    virtual foundation::PredicatePtr mediaObjectPredicateForEvaluation() const { return mediaObjectPredicate(); }
    // What should be on the shelf now: the fetched items passing the membership test.
    virtual TWMediaList refreshedMedia() const;
    // Makes `media` the refreshed items and keeps each item's containing-source identifiers current.
    virtual void refreshMedia();
    bool drawAsHeader() const override { return false; }
    bool canBeCollapsed() const override { return false; }
    // Deletes the shelf object behind the source (a user shelf) in one undo step named after it; false when it has
    // none or refuses.
    bool userRequestsDelete() override;
    // Puts existing items on the shelf; answers the items it took. A shelf of this base class takes none.
    virtual TWMediaList linkInMedia(const TWMediaList &media, bool withUndo);
    // A drop of items on the shelf (its list, its row in the shelves list): the items of the library it takes
    // join it, the others it takes become new items on it, in one undo step; false when it took nothing.
    bool acceptDrop(const QDropEvent &drop, QWidget *view) override;

    // --- Arrangement ---
    // The visible items: `media` filtered by type and search, sorted; made with the view.
    appkit::ArrayController *shelfMediaArrayController() const { return m_shelfMediaArrayController.get(); }
    QList<int> shelfMediaSelectionIndexes() const;
    void setShelfMediaSelectionIndexes(const QList<int> &indexes);
    // The selected items in arranged order.
    TWMediaList selectedMedia() const override;
    void setSelectedMedia(const TWMediaList &media);
    TWMediaList orderedSelectedMedia() const { return selectedMedia(); }
    void setFilterMediaType(const QString &mediaType) override;
    // The shelf's own sort (stored on the shelf object), else creators then title.
    QList<foundation::SortDescriptor> mediaSortDescriptorsWithoutDefaultSortDescriptors() const;
    void setMediaSortDescriptorsWithoutDefaultSortDescriptors(const QList<foundation::SortDescriptor> &descriptors);
    // The shelf's sort followed by the items' standard sort.
    QList<foundation::SortDescriptor> mediaSortDescriptors() const;
    // Applies a sort the user chose, showing its title before the possibly slow re-sort.
    void useSortDescriptors(const QList<foundation::SortDescriptor> &descriptors);
    QList<foundation::SortDescriptor> ephemeralFlashyUserInterfacePreventingSortDescriptors() const
    {
        return m_ephemeralSortDescriptors;
    }
    QString titleForSortDescriptors(const QList<foundation::SortDescriptor> &descriptors) const;
    QString sortsTitle() const;
    // "by <sort>" or "unsorted"; the sorts button shows it in the status line's colour and font.
    QString titleForSortsButton() const;
    // The saved sorts list: by title.
    static QList<foundation::SortDescriptor> sortsSortDescriptors();
    QString statusLabelString() const { return m_statusLabelString; }
    // Drops the descriptors on custom fields that no longer exist from the shelf's sort (undoably).
    void updateCurrentSortDescriptors();
    QList<foundation::SortDescriptor> updatedSortDescriptors(const QList<foundation::SortDescriptor> &descriptors) const;
    // The same for every saved sort; a saved sort left with nothing is deleted (re-inserted by undo when `undo`).
    void sanitizeSavedSortsAfterCustomAttributesChangeWithUndo(bool undo);
    // Brings arranged indexes into view in the current style.
    void scrollMediaAtIndexesToVisible(const QList<int> &indexes);
    // The label of a run of sorted items for an index strip ("Ap – Av").
    static QString labelForMediaInRange(qsizetype location, qsizetype length, const QString &keyPath,
                                        const TWMediaList &media);

    // --- Styles and visibility ---
    int shelfSourceViewStyle() const { return m_shelfSourceViewStyle; }
    void setShelfSourceViewStyle(int style);
    void viewDidBecomeVisible() override;
    void viewWillResignVisible() override;
    QWidget *defaultFirstResponder() override;
    // Selects the items of the shelf among `media` and brings them into view (leaving the charts).
    void selectAndScrollToMedia(const TWMediaList &media) override;
    bool validateUserInterfaceItem(appkit::UserInterfaceItem &item) override;
    // The zoom item of the View menu: a label and a slider enabled for the list and the covers while the menu shows.
    static QAction *makeZoomMenuItem(QMenu *menu);

    // --- The covers style (the 3-D bookshelf) ---
    static inline const QString TWSceneKitBookshelfShowCrownTextDefaultsKey =
        QStringLiteral("TWSceneKitBookshelfShowCrownText");
    // The finish of the shelf's bookcase (its stored wood, else the default finish) for the view's appearance, and
    // the colour of the wall behind it. Observable.
    std::shared_ptr<TWSceneKitWoodTexturePackage> woodTexturePackage() const;
    // Stores the finish on the shelf, as one undo step named after it.
    void setWoodTexturePackage(const std::shared_ptr<TWSceneKitWoodTexturePackage> &package);
    QColor wallColor() const;
    // The lettering on the bookcase's crown while the crown default is on, else empty. Observable.
    QString sceneKitBookshelfCrownString() const;
    // Made when the covers style is first shown, kept for the controller's life.
    const std::shared_ptr<TWSceneKitBookshelfScene> &bookshelfScene() const { return m_bookshelfScene; }
    const std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> &sceneKitAppearance() const
    {
        return m_sceneKitAppearance;
    }
    // One node per item of the shelf by the item's UUID while the covers show; empty otherwise.
    const QHash<QString, std::shared_ptr<TWSceneKitMediumNode>> &sceneKitMediumNodesByUUID() const
    {
        return m_sceneKitMediumNodesByUUID;
    }
    bool sceneKitMediumNodeTableIsLive() const { return m_sceneKitMediumNodeTableIsLive; }
    // The view rectangle of the item's node; null when the item has no node or there is no view.
    QRectF sceneViewRectForMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium) const;
    // Runs `callback` on the main thread after the next frame the covers render; the caller asks for a frame.
    void scheduleDidRenderCallbackOnMainThread(std::function<void()> callback);
    quint64 renderedFrameCount() const { return m_renderedFrameCount.load(); }
    // > 0 draws the bookshelf as lines of that width, for looking at its geometry.
    double sceneViewWireframeLineWidthInPixels() const { return m_sceneViewWireframeLineWidthInPixels; }
    void addSceneKitBookshelfDebugItemsToMenu(QMenu *menu);
    void flashSelectedSceneKitMediumNodes();

    // TWSceneKitBookshelfViewDelegate
    bool bookshelfViewKeyDown(TWSceneKitBookshelfView *view, QKeyEvent *event) override;
    QStringList namesOfPromisedFilesDroppedAtDestination(const QUrl &destination) override;
    appkit::DragOperation mediaAreaDraggingEntered(QDragEnterEvent *info) override;
    appkit::DragOperation mediaAreaDraggingUpdated(QDragMoveEvent *info) override;
    void mediaAreaDraggingExited(QDragLeaveEvent *info) override;
    bool mediaAreaPerformDragOperation(QDropEvent *info) override;
    appkit::DragOperations draggingSessionSourceOperationMask(bool withinApplication) override;

    // --- The list's columns, row sizes and editing ---
    static inline const QString TWShelfSourceMediaTableViewRowSizeStyleDefaultsKey =
        QStringLiteral("TWShelfSourceMediaTableViewRowSizeStyle");
    // The shelf object's column entries ({"key", "width"}), in column order. Observable.
    virtual QVariantList mediaTableColumns() const;
    virtual void setMediaTableColumns(const QVariantList &columns);
    static bool canUserAddMediaTableColumnWithKeyPath(const QString &keyPath);
    static bool canUserRemoveMediaTableColumnWithKeyPath(const QString &keyPath);
    // The column chooser: the caller takes the menu.
    QMenu *popUpMenuForConfiguringTableColumns();
    void toggleColumnWithAttributeKeyFromMenuItem(QAction *menuItem);
    void popUpTableColumnConfiguringMenu(QWidget *sender);
    QString localizedTitleAndCreatorStringForMediaTypes(const QStringList &mediaTypes) const;
    // The tooltip of a column's header: its name for no media type in particular.
    QString mediaTableColumnHeaderToolTip(const QString &key) const;
    // The list's column identifiers (key paths) in the order they show.
    QStringList mediaTableColumnIdentifiers() const;
    int mediaTableViewRowSizeStyle() const { return m_mediaTableViewRowSizeStyle; }
    void setMediaTableViewRowSizeStyle(int style);
    double tableRowOutBadgeFontSize() const { return m_tableRowOutBadgeFontSize; }
    // Table data source and delegate answers.
    int tableViewHeightOfRow(int row) const;
    bool tableViewShouldReorderColumn(int column, int toColumn) const;
    QString tableViewTypeSelectStringForRow(int row) const;
    // Editing in place.
    bool isUserEditingTableView() const;
    void ensureMediaTableViewIsNotEditing();
    int editingRow() const { return m_editingRow; }
    double editingRowHeight() const { return m_editingRowHeight; }
    void textFieldDidShowFieldEditor(QWidget *textField, TWMediaTableTextFieldCell *cell, QWidget *editor) override;
    void textFieldDidHideFieldEditor(QWidget *textField, TWMediaTableTextFieldCell *cell, QWidget *editor) override;
    bool controlTextViewDoCommandBySelector(QWidget *textField, TWMediaTableTextFieldCell *cell,
                                            const QByteArray &command) override;
    void controlTextDidEndEditing(const foundation::Notification &notification) override;
    // The drag image of rows of any media-like table: one image per dragged row (ascending), composed of the row's
    // first-column cover and labels, placed relative to that column.
    struct DraggingItem {
        QRectF draggingFrame;
        std::function<QList<TWDraggingImageComponent>()> imageComponentsProvider;
    };
    static QList<DraggingItem> mediaLikeTableView(QTableView *tableView, const QPoint &screenPoint,
                                                  const QList<int> &rowIndexes);
    // The drag's pixmap composed once from the items' components; `origin` is the pixmap's top left corner in the
    // items' coordinates (the table's viewport).
    static QPixmap composeDraggingImage(const QList<DraggingItem> &items, QPointF *origin);

    // --- The empty-shelf message and the side pane ---
    // Keys whose change re-decides the empty-shelf message; subclasses add theirs.
    virtual QStringList shelfSourceKeyPathsAffectingWhyNoMediaView() const;
    // Fills the message view for a shelf without items; false shows none.
    virtual bool populateWhyNoMediaView();
    void updateWhyNoMediaViewVisibility();
    void positionWhyNoMediaView();
    TWWhyNoMediaView *whyNoMediaView() const;
    // The scan pane beside shelves of the user's own library.
    QString rightPaneViewControllerClass() const override;
    // The built-in shelves choose their finish in the editor; shelves with editors of their own override it.
    QString editingPopoverViewControllerClass() const override;
    QWidget *baseboardView() override;

    // --- Views of the styles ---
    QAbstractItemView *mediaTableView() const;
    TWSceneKitBookshelfView *sceneView() const;
    TWShelfChartsView *chartsWebView() const;
    QStackedWidget *tabView() const;
    QLabel *statusTextField() const;
    TWStatusLineButton *editSortsButton() const;
    TWMediaActionResponder *mediaActionResponder() const { return m_mediaActionResponder.get(); }
    // Item commands go to the shelf's responder, which follows the shelf's selection.
    Q_INVOKABLE QObject *supplementalTargetForAction(const QByteArray &action, QObject *sender);
    // The item commands enabled for the selection, as a context menu of a view of the shelf.
    void showMediaActionContextMenu(QWidget *view, const QPoint &position);

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

public slots:
    void viewShelfSourceAsList(QObject *sender);
    void viewShelfSourceAsCovers(QObject *sender);
    void viewShelfSourceAsCharts(QObject *sender);
    // Only for validation and target lookup: the zoom slider is re-targeted while the menu shows.
    void takeNormalizedZoom(QObject *sender);

    // Opens the details of the selected item beside it (the item just created or revealed).
    void showDetailsPopover(QObject *sender);

protected:
    QWidget *loadView() override;
    // Makes the visible controller over `media`; the first thing the view does.
    void loadShelfMediaArrayController();
    // The view of the shelf was made: arrangement, status and empty-shelf observers start.
    void awakeFromNib();

private:
    // Fetching
    void attachToSharedFetch();
    void detachFromFetching();
    void installMembershipFilter();
    // While a large shelf is read, shows its first page as arranged: read apart, from the columns it sorts by.
    void showFirstPageWhileFetching();
    // Arrangement
    void calculateArrayControllerFilterPredicateBasedOnMediaTypeAndSearchByFilter();
    void setSearchByFilterPredicate(const foundation::PredicatePtr &predicate);
    void observeFilterSearch();
    void updateStatusLabelString();
    void installRearrangeObservers();
    void removeRearrangeObservers();
    void invalidateRearrangeTimer();
    void rearrangeWhenNotEditingTable();
    void rearrangeShelfMediaPreservingSelectionAndScrollVisibility();
    bool isSelectedMediumVisible() const;
    // Styles (one file per style)
    void resignStyle(int style);
    void awakeStyle(int style);
    void styleDidBecomeVisible(int style);
    void awakeMediaTableView();
    // The list style's table.
    static QTableView *makeMediaTableView();
    void mediaTableViewDidBecomeVisible();
    void mediaTableViewDidResignVisible();
    void configureZoomSliderForMediaTableView(QSlider *slider);
    void takeRowSizeStyleFromZoomSlider(QSlider *slider);
    TWMediaTableView *mediaTable() const;
    // Columns (one file)
    void loadMediaTableColumnsFromDatabase();
    void saveMediaTableColumnsToDatabase();
    void setMediaTableColumnKeys(const QStringList &keys, const QHash<QString, double> &widths);
    void installMediaTableColumn(int logicalIndex, const QString &key);
    void updateTableColumnForMediaType(int logicalIndex, const QString &mediaType, bool keepCurrentWidth);
    void removeMediaTableColumnsExcludingIdentifiers(const QStringList &identifiers);
    void removeMediaTableColumnsWithIdentifiers(const QStringList &identifiers);
    void tableViewColumnDidResize(int logicalIndex, int newSize);
    void forwardHeaderSortToShelf();
    // Editing (one file)
    void textFieldTextDidChange(QWidget *textField);
    void renewEditingRowHeight();
    void moveEditing(QWidget *endedField, int movement);
    bool startMediaTableDrag(const QList<int> &rows, const QPoint &screenPosition);
    void awakeSceneKitBookshelf();
    void sceneKitBookshelfViewDidBecomeVisible();
    void sceneKitBookshelfViewDidResignVisible();
    void configureZoomSliderForSceneKitBookshelf(QSlider *slider);
    void refreshMediumNodesForShelfContent();
    void giveSceneArrangedMediumNodes();
    void sceneKitBookshelfWillRender();
    void sceneKitBookshelfDidRender();
    void toggleSceneViewWireframe();
    void runSceneKitBookshelfBenchmark();
    // The drop target under a drag over the covers: the item whose cover a dropped image replaces.
    appkit::DragOperation updateSceneKitDropTarget(const QDropEvent *info);
    void awakeChartsWebView();
    void chartsWebViewDidBecomeVisible();
    void chartsWebViewDidResignVisible();
    QList<int> visibleArrangedIndexes() const;
    void resetWhyNoMediaView();
    // Hides the empty-shelf message and starts following what decides it; once, when the view is made.
    void awakeWhyNoMediaView();

    // Fetching
    foundation::PredicatePtr m_mediaFetchPredicate;
    foundation::PredicatePtr m_mediaObjectPredicate;
    std::shared_ptr<appkit::ArrayController> m_sharedFetchingArrayController;
    std::shared_ptr<foundation::ObservationToken> m_sharedFetchedArrangedObjectsObserver;
    std::unique_ptr<appkit::ArrayController> m_backingArrayController;
    std::shared_ptr<foundation::ObservationToken> m_backingArrayControllerObserver;
    quint64 m_rearrangeBackingArrayControllerOnSaveObserver = 0;
    std::shared_ptr<foundation::ObservationToken> m_mediaObjectPredicateObserver;
    TWMediaList m_media;
    std::unique_ptr<coredata::FirstObjectsFetch> m_firstPageFetch;
    // The media are the first page alone, until the shared fetch is done.
    bool m_mediaAreFirstPage = false;
    std::unique_ptr<TWMediaActionResponder> m_mediaActionResponder;

    // Arrangement
    std::unique_ptr<appkit::ArrayController> m_shelfMediaArrayController;
    // Arranged when loaded, as the view is about to show: the first style set on it need not arrange again.
    bool m_shelfMediaArrangedSinceLoad = false;
    foundation::PredicatePtr m_searchByFilterPredicate;
    QMetaObject::Connection m_filterSearchEnabledObserver;
    QMetaObject::Connection m_filterSearchObserver;
    std::shared_ptr<foundation::ObservationToken> m_arrangedObjectsObserver;
    quint64 m_customAttributesObserver = 0;
    QList<quint64> m_rearrangeNotificationObservers;
    std::shared_ptr<foundation::Timer> m_rearrangeObjectsAfterDoneEditingTimer;
    QList<foundation::SortDescriptor> m_ephemeralSortDescriptors;
    QString m_statusLabelString;

    // Styles
    int m_shelfSourceViewStyle = NoViewStyle;
    QMetaObject::Connection m_globalShelfViewStyleObserver;
    quint64 m_closeDetailsBeforeSheetAppearsObserver = 0;
    bool m_mediaTableViewAwake = false;
    bool m_sceneKitBookshelfAwake = false;
    std::shared_ptr<TWSceneKitBookshelfScene> m_bookshelfScene;
    std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> m_sceneKitAppearance;
    QHash<QString, std::shared_ptr<TWSceneKitMediumNode>> m_sceneKitMediumNodesByUUID;
    bool m_sceneKitMediumNodeTableIsLive = false;
    std::shared_ptr<foundation::ObservationToken> m_shelfMediaArrayControllerContentObserver;
    std::shared_ptr<foundation::ObservationToken> m_shelfMediaArrayControllerArrangedObjectsObserver;
    std::shared_ptr<foundation::ObservationToken> m_crownStringObserver;
    std::shared_ptr<foundation::ObservationToken> m_wallColorObserver;
    quint64 m_managedObjectContextObjectsDidChangeNotificationObserver = 0;
    std::mutex m_didRenderCallbacksMutex;
    std::vector<std::function<void()>> m_didRenderCallbacks;
    std::atomic<quint64> m_renderedFrameCount{0};
    double m_sceneViewWireframeLineWidthInPixels = 0.0;
    std::shared_ptr<TWSceneKitMediumNode> m_sceneKitDropTargetNode;
    bool m_chartsWebViewAwake = false;

    // List columns, row sizes and editing
    int m_mediaTableViewRowSizeStyle = 0;
    int m_isLoadingOrSavingMediaTableColumns = 0;
    int m_isRemovingMediaTableColumns = 0;
    double m_tableRowOutBadgeFontSize = 0;
    QHash<QString, std::pair<double, double>> m_mediaTableColumnWidthLimits;
    std::shared_ptr<foundation::ObservationToken> m_managedObjectTableColumnsObserver;
    std::shared_ptr<foundation::ObservationToken> m_filterMediaTypeAffectingColumnsObserver;
    std::shared_ptr<foundation::ObservationToken> m_tableSortObserver;
    quint64 m_customAttributesForMediaTableViewObserver = 0;
    QPointer<QToolButton> m_columnSelectingButton;
    QString m_previousTableTextFieldContentsToEndOfCurrentWordForAutocompletion;
    int m_editingRow = -1;
    double m_editingRowHeight = 0;
    double m_editingRowVerticalSpaceAroundText = 0;

    // Views
    QPointer<QWidget> m_baseboardView;
    QPointer<QStackedWidget> m_tabView;
    QPointer<QAbstractItemView> m_mediaTableView;
    QPointer<TWSceneKitBookshelfView> m_sceneView;
    QPointer<TWOffsetInsteadOfBoundsScrollView> m_sceneScrollView;
    QPointer<TWShelfChartsView> m_chartsWebView;
    QPointer<TWWhyNoMediaView> m_whyNoMediaView;
    QPointer<QLabel> m_statusTextField;
    QPointer<TWStatusLineButton> m_editSortsButton;
    QList<std::shared_ptr<foundation::ObservationToken>> m_whyNoMediaViewObservers;
    std::unique_ptr<appkit::Popover> m_detailsPopover;
};
