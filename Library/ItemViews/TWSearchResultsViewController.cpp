/*
 * Turns a search query, its local matches and its online results into the rows of the search
 * popover. A change of input is stored first, then updateContentRowObjects rebuilds the row list,
 * resets the model, sizes the popover and puts cell views on the visible rows. The online search
 * is considered after that, because it depends on where the status row landed and whether it is in
 * view. A fetch runs on another thread, and its results come back through the main queue and cause
 * another rebuild. The current operation, its gathered results and the status row have to change
 * together.
 */
#include "TWSearchResultsViewController.h"

#include "ArrayController.h"
#include "BKStringExtensions.h"
#include "Beeper.h"
#include "Dispatch.h"
#include "KeyValueCoding.h"
#include "LearnedDowncast.h"
#include "LibraryDocument.h"
#include "LibraryDocumentAmazonHelper.h"
#include "LibraryDocumentSearchHelper.h"
#include "ManagedObjectContext.h"
#include "ObservationToken.h"
#include "OperationQueue.h"
#include "Prefetch.h"
#include "StringTable.h"
#include "TWAmazonHeaderSearchResultTableCellView.h"
#include "TWCatalogueMediaTypes.h"
#include "TWFetchDisambiguationsOperation.h"
#include "TWFriendsHeaderSource.h"
#include "TWLAbstractMediumSearchResultTableCellView.h"
#include "TWLibraryHeaderSearchResultTableCellView.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedConceptualMedium.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedSearchResultFromStore.h"
#include "TWManagedWishlistMedium.h"
#include "TWMediaActionResponder.h"
#include "TWMediaSearchQuery.h"
#include "TWMediaTableSourceViewController.h"
#include "TWOrderedHeaderSourceViewController.h"
#include "TWPopoverContentView.h"
#include "TWRootSource.h"
#include "TWSearchResultCellViewPool.h"
#include "TWSearchResultsTableModel.h"
#include "TWSearchResultsTableRowObject.h"
#include "TWSearchResultsTableView.h"
#include "TWSourceMediaSets.h"
#include "TWSourceViewController.h"
#include "TWTextLineView.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Rows point at these strings instead of copying them (see the item rows in
// updateContentRowObjects), so they need a fixed address for as long as rows exist.
const QString headerCell = QStringLiteral("headerCell");
const QString localMediumCell = QStringLiteral("localMediumCell");
const QString localProgressCell = QStringLiteral("localProgressCell");
const QString noLocalResultsCell = QStringLiteral("noLocalResultsCell");
const QString amazonHeaderCell = QStringLiteral("amazonHeaderCell");
const QString amazonDisambiguationCell = QStringLiteral("amazonDisambiguationCell");
const QString amazonStatusCell = QStringLiteral("amazonStatusCell");

// Holds the opposite of amazonResultsVisible: true stands for a folded online section.
const QString hideAmazonSearchResultsKey = QStringLiteral("TWHideAmazonSearchResults");

// A text of the strings table whose key is not the English text itself.
QString localizedWithDefault(const QString &key, const QString &defaultText)
{
    // An answer equal to the key counts as a missing text, so a key such as Add Singular does not
    // reach the user and Add %@ is used in its place.
    const QString text = foundation::localizedString(key);
    return text == key ? defaultText : text;
}

int toInt(qsizetype value)
{
    // Qt's views number rows with int. A larger value is capped and not wrapped round: 3000000000
    // becomes 2147483647.
    return int(std::min<qsizetype>(value, std::numeric_limits<int>::max()));
}

// The header of one source's matches: its title, and the count on the right.
QWidget *makeSourceHeaderCell(const TWSearchResultsTableRowObject &row)
{
    // The labels take copies of the row's texts. That is enough because a rebuild makes new header
    // row objects, and with them new cells.
    auto *cell = new TWLibraryHeaderSearchResultTableCellView;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(8, 0, 8, 0);
    auto *title = new QLabel(row.headerDisplayName());
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    auto *count = new QLabel(row.headerResultCountDisplayString());
    count->setForegroundRole(QPalette::PlaceholderText);
    // The title takes the spare width, which pushes the count to the right edge.
    layout->addWidget(title, 1);
    layout->addWidget(count);
    cell->setTextField(title);
    cell->setAccessibleName(row.headerDisplayName());
    return cell;
}

// Builds a single grey line of text, with a busy bar before it on request; it serves the progress
// line, the no-results line and the loading face of the online status. The caller takes ownership
// of the widget.
QWidget *makeLineCell(const QString &text, bool withProgress)
{
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(12, 0, 8, 0);
    if (withProgress) {
        auto *progress = new QProgressBar;
        // Equal limits of 0 make Qt show a busy bar with no percentage.
        progress->setRange(0, 0);
        progress->setMaximumWidth(60);
        progress->setTextVisible(false);
        layout->addWidget(progress);
    }
    auto *label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label, 1);
    cell->setAccessibleName(text);
    return cell;
}

// The online status line: its face follows the row's amazonStatusTabIdentifier.
class AmazonStatusCell : public QWidget {
public:
    // The four faces are built once and stacked; later changes of the row only refill the texts
    // and bring another face to the front.
    AmazonStatusCell(TWSearchResultsTableRowObject *row, TWSearchResultsViewController *controller)
        : m_row(row)
    {
        auto *faces = new QStackedLayout(this);
        m_loading = makeLineCell(foundation::localizedString(QStringLiteral("Searching…")), true);
        m_hasMore = new QWidget;
        auto *moreLayout = new QHBoxLayout(m_hasMore);
        moreLayout->setContentsMargins(12, 0, 8, 0);
        auto *more = new QPushButton(foundation::localizedString(QStringLiteral("More Results")));
        more->setFlat(true);
        // A click must not take the keyboard focus away from the search field.
        more->setFocusPolicy(Qt::NoFocus);
        moreLayout->addWidget(more);
        moreLayout->addStretch();
        // The controller is the connection's context, so the connection ends with it even if the
        // cell lives on.
        QObject::connect(more, &QPushButton::clicked, controller, [controller] { controller->loadMoreAmazonResults(); });
        // Status and error texts are cut with an ellipsis, whole in their tooltips, in a popover of any width.
        m_statusString = new TWTextLineView;
        m_statusString->setForegroundRole(QPalette::PlaceholderText);
        m_statusString->setContentsMargins(12, 0, 8, 0);
        m_error = new QWidget;
        auto *errorLayout = new QHBoxLayout(m_error);
        errorLayout->setContentsMargins(12, 0, 8, 0);
        m_errorLabel = new TWTextLineView;
        auto *retry = new QPushButton(foundation::localizedString(QStringLiteral("Try Again")));
        retry->setFocusPolicy(Qt::NoFocus);
        QObject::connect(retry, &QPushButton::clicked, controller,
                         [controller] { controller->retryAmazonSearchAfterError(); });
        errorLayout->addWidget(m_errorLabel, 1);
        errorLayout->addWidget(retry);
        for (QWidget *face : {m_loading, m_hasMore, static_cast<QWidget *>(m_statusString), m_error})
            faces->addWidget(face);
        // Tied to the cell's lifetime, as the row object is kept across rebuilds and outlives its
        // cells.
        QObject::connect(row, &TWSearchResultsTableRowObject::amazonStatusChanged, this, [this] { update(); });
        // The row may have changed status long before this cell came into view, so its present
        // state is read once here.
        update();
    }

private:
    // Hides QWidget::update() within this class: a plain update() refills the faces and schedules
    // no repaint by itself. It runs from the constructor and from the row's own signal, so m_row
    // is alive at that moment.
    void update()
    {
        auto *faces = static_cast<QStackedLayout *>(layout());
        const QString &face = m_row->amazonStatusTabIdentifier();
        m_statusString->setText(m_row->amazonStatusString());
        m_errorLabel->setText(m_row->amazonErrorString());
        // An identifier other than the three named here falls through to the loading face, an
        // empty one included.
        faces->setCurrentWidget(face == u"hasMore"       ? m_hasMore
                                : face == u"statusString" ? static_cast<QWidget *>(m_statusString)
                                : face == u"error"        ? m_error
                                                          : m_loading);
        setAccessibleName(face);
    }

    // Watched, not owned: the controller holds the row object.
    QPointer<TWSearchResultsTableRowObject> m_row;
    QWidget *m_loading;
    QWidget *m_hasMore;
    TWTextLineView *m_statusString;
    QWidget *m_error;
    TWTextLineView *m_errorLabel;
};

bool sourceInherits(const TWSourceViewController &source, const char *className)
{
    // Asks by class name through the meta-object, so subclasses match too. A misspelt or renamed
    // class gives false here and no compile error.
    return source.inherits(className);
}

} // namespace

TWSearchResultsViewController::TWSearchResultsViewController(LibraryDocument *libraryDocument)
    : m_libraryDocument(libraryDocument), m_mediaSearchQuery(std::make_unique<TWMediaSearchQuery>()),
      m_aliveToken(std::make_shared<char>(0))
{
    // Without a document the controller still works on its rows, but has nothing to watch.
    if (!libraryDocument)
        return;
    // The popover's height is limited by the source view, so a resize of the document window has
    // to be seen here.
    if (QWidget *window = libraryDocument->windowForSheet())
        window->installEventFilter(this);
    // Results belong to one country's store; a new country code makes the present ones outdated.
    m_connections.push_back(connect(&foundation::UserDefaults::standard(), &foundation::UserDefaults::changed, this,
                                    [this](const QString &key) {
                                        if (key == LibraryDocumentAmazonHelper::TWAmazonCountryCodeDefaultsKey)
                                            updateAmazonSearchQuery();
                                    }));
    // The displayed source comes first in the list and its view limits the popover's height, so a
    // change of source calls for a full rebuild.
    m_observers.push_back(libraryDocument->observe(
        QStringLiteral("displayedSource"), {}, [this](const foundation::KeyValueChange &) { updateContentRowObjects(); }));
    if (LibraryDocumentSearchHelper *helper = libraryDocument->searchHelper())
        m_connections.push_back(connect(helper, &LibraryDocumentSearchHelper::filterSearchEnabledChanged, this,
                                        [this] { updateContentRowObjects(); }));
}

TWSearchResultsViewController::~TWSearchResultsViewController()
{
    // Done by hand because QObject drops its connections only in its own destructor, after this
    // class's members are gone; a signal in between would run a handler on destroyed members.
    for (const QMetaObject::Connection &connection : m_connections)
        disconnect(connection);
    m_observers.clear();
    if (m_libraryDocument)
        if (QWidget *window = m_libraryDocument->windowForSheet())
            window->removeEventFilter(this);
    // A fetch in flight has nobody left to show its results to.
    if (m_fetchDisambiguationsOperation) {
        // The block is removed before the cancel, so the ending operation has nothing to call.
        m_fetchDisambiguationsOperation->setCompletionBlock({});
        m_fetchDisambiguationsOperation->cancel();
    }
    if (m_tableView) {
        // The model is the table's child and holds a plain pointer to this controller. The popover
        // can keep the table longer, so the model is detached before the controller's rows
        // disappear.
        m_tableView->setModel(nullptr);
        m_tableView->disconnect(this);
    }
    // The popover owns the view while it holds it; a view never shown is ours.
    if (m_view && !m_view->parentWidget())
        delete m_view;
}

bool TWSearchResultsViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: the base class's answer is returned, and the window still
    // handles its resize.
    if (event->type() == QEvent::Resize && m_libraryDocument && watched == m_libraryDocument->windowForSheet())
        updatePopoverSize();
    return QObject::eventFilter(watched, event);
}

// ---- View --------------------------------------------------------------------------------------------------------

TWPopoverContentView *TWSearchResultsViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

TWSearchResultsTableView *TWSearchResultsViewController::tableView()
{
    // Called for its effect: the first call builds the table as well as the view.
    view();
    return m_tableView;
}

QWidget *TWSearchResultsViewController::informativeTextFieldContainer()
{
    // Made when first shown: a popover that lists results never lays out its paragraph.
    if (!m_informativeTextFieldContainer && view()) {
        m_informativeTextFieldContainer = new QWidget;
        auto *informativeLayout = new QVBoxLayout(m_informativeTextFieldContainer);
        informativeLayout->setContentsMargins(12, 10, 12, 10);
        auto *informative = new QLabel(foundation::localizedString(
            QStringLiteral("Type words from a title, a creator or any other field to find items in your library and "
                           "in the online store. Words after a field name, such as \"by: austen\", search only that "
                           "field; \"type: book\" searches one kind of item.")));
        informative->setWordWrap(true);
        informativeLayout->addWidget(informative);
        static_cast<QStackedLayout *>(m_view->layout())->addWidget(m_informativeTextFieldContainer);
    }
    return m_informativeTextFieldContainer;
}

QWidget *TWSearchResultsViewController::responderForSearchFieldKeyEvents()
{
    // The search field keeps the focus and forwards its arrow keys to the table, which is built
    // now if it does not exist yet.
    return tableView();
}

void TWSearchResultsViewController::loadView()
{
    m_view = new TWPopoverContentView;
    m_view->setViewController(this);
    m_view->setAccessibleName(foundation::localizedString(QStringLiteral("Search Results")));
    auto *stack = new QStackedLayout(m_view);
    stack->setContentsMargins(0, 0, 0, 0);

    m_tableView = new TWSearchResultsTableView;
    // The delegate decides what becomes of a cell when the table lets go of it: back to the pool
    // or deleted. Without a pool the table keeps its default delegate.
    if (TWSearchResultCellViewPool *pool = cellViewPool())
        m_tableView->setItemDelegate(pool->makeItemDelegate(m_tableView));
    // A child of the table, so both go together.
    m_tableModel = new TWSearchResultsTableModel(this, m_tableView);
    m_tableView->setModel(m_tableModel);
    // A reset makes the table drop its index widgets. The recorded range has to be emptied with
    // them, or the next pass would try to close cells that no longer exist.
    connect(m_tableModel, &QAbstractItemModel::modelReset, this, [this] { m_rowsWithCellViews = {}; });
    stack->addWidget(m_tableView);

    // Both handlers read the selection and not the clicked index, so a click that extends the
    // selection acts on the whole of it. A double click is preceded by a click, so the rows are
    // revealed before they are accepted.
    connect(m_tableView, &QAbstractItemView::clicked, this, [this] { revealSelectedRows(); });
    connect(m_tableView, &QAbstractItemView::doubleClicked, this, [this] { acceptSelectedRows(); });
    if (m_displayInformativeText)
        stack->setCurrentWidget(informativeTextFieldContainer());
    m_view->resize(300, minimumPopoverHeight);
    // Scrolling, resizing and rebuilding all show up as a change of this range. Cells are brought
    // up to date first; then the online search is reconsidered, since the status row may just have
    // scrolled into view.
    m_observers.push_back(m_tableView->observe(QStringLiteral("visibleRowRange"), {},
                                               [this](const foundation::KeyValueChange &) {
                                                   updateVisibleCellViews();
                                                   startOrDeferAmazonSearchAsAppropriate();
                                               }));
}

// Makes the widget for one row, chosen by its cell identifier, and gives it to the caller without
// placing it. A row out of range or an unknown identifier gives null, and the row then stays
// blank.
QWidget *TWSearchResultsViewController::makeCellView(int row)
{
    TWSearchResultsTableRowObject *rowObject = rowObjectAtRow(row);
    if (!rowObject)
        return nullptr;
    const QString &identifier = rowObject->cellIdentifier();
    if (identifier == headerCell)
        return makeSourceHeaderCell(*rowObject);
    if (identifier == localProgressCell)
        return makeLineCell(foundation::localizedString(QStringLiteral("Searching…")), true);
    if (identifier == noLocalResultsCell)
        return makeLineCell(foundation::localizedString(QStringLiteral("No results")), false);
    if (identifier == amazonStatusCell)
        return new AmazonStatusCell(rowObject, this);
    if (identifier == amazonHeaderCell) {
        auto *cell = new TWAmazonHeaderSearchResultTableCellView(this);
        cell->setObjectValue(rowObject);
        return cell;
    }
    if (identifier == localMediumCell || identifier == amazonDisambiguationCell) {
        TWSearchResultCellViewPool *pool = cellViewPool();
        TWLAbstractMediumSearchResultTableCellView *cell =
            pool ? pool->takeCell(this) : new TWLAbstractMediumSearchResultTableCellView(this);
        // A pooled cell arrives with nothing bound, so both the row object and the selected look
        // have to be set on it here.
        cell->setObjectValue(rowObject);
        cell->setSelected(isRowSelected(row));
        return cell;
    }
    return nullptr;
}

void TWSearchResultsViewController::updateVisibleCellViews()
{
    if (!m_tableView || !m_tableModel)
        return;
    // A new cell's layout can move the visible rows and call here again; the outer pass finishes the work, or
    // two cells would be made for one row.
    if (m_updatingVisibleCellViews) {
        m_visibleCellViewsNeedUpdate = true;
        return;
    }
    // Puts the flag back on leaving the function, early exits included; left set, it would turn
    // later calls into mere requests that nobody serves.
    const QScopedValueRollback updating(m_updatingVisibleCellViews, true);
    // Cleared before the pass and tested after it, so a request made during the pass leads to
    // another one. If making a cell shifts the visible rows from 0–5 to 0–6, the second pass
    // supplies the missing cell.
    do {
        m_visibleCellViewsNeedUpdate = false;
        updateVisibleCellViewsOnce();
    } while (m_visibleCellViewsNeedUpdate);
}

void TWSearchResultsViewController::updateVisibleCellViewsOnce()
{
    // Cell views exist only for the rows on screen and one on either side: long result lists stay cheap, and a new
    // popover makes no more views than it shows.
    const TWRowRange range = m_tableView->visibleRowRange();
    const qsizetype count = contentRowCount();
    // With 100 rows and 5 to 14 visible (location 5, length 10), first is 4 and last is 16, so
    // rows 4 to 15 get cells. A location of 0 or 1 gives first 0, and last stops at the row count.
    const qsizetype first = qsizetype(range.location) > 1 ? qsizetype(range.location) - 1 : 0;
    const qsizetype last = std::min(count, qsizetype(range.location + range.length) + 1);
    const auto [shownFirst, shownLast] = m_rowsWithCellViews;
    // Stops at the present count, as the recorded range may reach past the end of a shorter list.
    // Closing the editor is also how an index widget is removed, and it goes through the delegate.
    for (qsizetype row = shownFirst; row < std::min(shownLast, count); ++row)
        if (row < first || row >= last)
            m_tableView->closePersistentEditor(m_tableModel->index(int(row), 0));
    for (qsizetype row = first; row < last; ++row) {
        const QModelIndex index = m_tableModel->index(int(row), 0);
        // A row that already has a cell keeps it, so scrolling by one row costs about one new
        // cell.
        if (!m_tableView->indexWidget(index))
            if (QWidget *cell = makeCellView(int(row)))
                m_tableView->setIndexWidget(index, cell);
    }
    m_rowsWithCellViews = {first, last};
}

int TWSearchResultsViewController::rowOfView(QWidget *view) const
{
    if (!m_tableView || !view)
        return -1;
    // The sender may be a button deep inside a cell, so the search climbs from parent to parent
    // until it reaches the widget placed directly on the viewport.
    for (QWidget *widget = view; widget && widget != m_tableView; widget = widget->parentWidget()) {
        if (widget->parentWidget() != m_tableView->viewport())
            continue;
        const QModelIndex index = m_tableView->indexAt(widget->geometry().center());
        // The position only suggests a row. The row's index widget must be this very widget, or a
        // cell that is waiting to be removed could be taken for the row now at its place.
        return index.isValid() && m_tableView->indexWidget(index) == widget ? index.row() : -1;
    }
    return -1;
}

QList<int> TWSearchResultsViewController::selectedRows() const
{
    QList<int> rows;
    if (!m_tableView || !m_tableView->selectionModel())
        return rows;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model gives rows in no promised order; sorting makes reveal and accept work
    // from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---- Properties --------------------------------------------------------------------------------------------------

void TWSearchResultsViewController::setDisplayInformativeText(bool display)
{
    m_displayInformativeText = display;
    if (m_view)
        static_cast<QStackedLayout *>(m_view->layout())
            ->setCurrentWidget(display ? informativeTextFieldContainer() : static_cast<QWidget *>(m_tableView.data()));
    // The height follows the page shown: either the paragraph or the sum of the rows.
    updatePopoverSize();
}

void TWSearchResultsViewController::setLocalMediaSearchInProgress(bool inProgress)
{
    if (inProgress == m_localMediaSearchInProgress)
        return;
    m_localMediaSearchInProgress = inProgress;
    // Swaps the progress line for the no-results line or back. This comes before the online
    // decision, which needs the status row's new position.
    updateContentRowObjects();
    startOrDeferAmazonSearchAsAppropriate();
}

const TWMediaSearchQuery &TWSearchResultsViewController::mediaSearchQuery() const
{
    return *m_mediaSearchQuery;
}

void TWSearchResultsViewController::setMediaSearchQuery(const TWMediaSearchQuery &query)
{
    // Worked out before the query is replaced, since the old one is needed for the comparison.
    // Only the change between empty and non-empty words matters: going from aus to aust leaves the
    // rows alone here.
    const bool onlineSectionChanges =
        query.searchStringForAmazon().isEmpty() != m_mediaSearchQuery->searchStringForAmazon().isEmpty();
    m_mediaSearchQuery = std::make_unique<TWMediaSearchQuery>(query);
    // The online section comes and goes with the query's online words.
    if (onlineSectionChanges)
        updateContentRowObjects();
    updateAmazonSearchQuery();
}

void TWSearchResultsViewController::setMatchingConceptualMedia(
    const QList<std::shared_ptr<TWManagedConceptualMedium>> &media)
{
    m_matchingConceptualMedia = media;
    updateContentRowObjects();
}

// Ends the search and takes its matches in one step, so the rows are rebuilt once and never show
// the new state with the old matches.
void TWSearchResultsViewController::finishLocalMediaSearch(
    const QList<std::shared_ptr<TWManagedConceptualMedium>> &media)
{
    const bool wasInProgress = m_localMediaSearchInProgress;
    // The same matches again, with no search running, would only cost a rebuild and lose the cells
    // on screen.
    if (!wasInProgress && media == m_matchingConceptualMedia)
        return;
    m_localMediaSearchInProgress = false;
    m_matchingConceptualMedia = media;
    updateContentRowObjects();
    // The running local search was one of the reasons to hold the online search back.
    if (wasInProgress)
        startOrDeferAmazonSearchAsAppropriate();
}

QString TWSearchResultsViewController::mediaTypeForAmazonSearch() const
{
    return m_mediaSearchQuery->requiredMediaType();
}

int TWSearchResultsViewController::amazonMediaTypePopUpMenuTag() const
{
    return TWAmazonHeaderSearchResultTableCellView::tagForMediaType(mediaTypeForAmazonSearch());
}

void TWSearchResultsViewController::setAmazonMediaTypePopUpMenuTag(int tag)
{
    // Choosing the present type again must not rewrite the search text.
    if (tag == amazonMediaTypePopUpMenuTag())
        return;
    // No tag is stored: it is derived from the query's media type, so a choice takes effect by
    // changing the query.
    forceMediaTypeForAmazonSearch(TWAmazonHeaderSearchResultTableCellView::mediaTypeForTag(tag));
}

TWSearchResultsTableRowObject *TWSearchResultsViewController::rowObjectAtRow(qsizetype row) const
{
    if (row < 0 || row >= contentRowCount())
        return nullptr;
    // A row holds either a ready object or a plain medium pointer. Items begin with the pointer,
    // and their object is made on first request and kept until the next rebuild, so repeated calls
    // return the same pointer.
    const ContentRow &contentRow = m_contentRows[size_t(row)];
    if (!contentRow.object) {
        contentRow.object = std::make_shared<TWSearchResultsTableRowObject>();
        contentRow.object->setCellIdentifier(*contentRow.cellIdentifier);
        // Shares ownership from the plain pointer. That pointer stays good because
        // m_matchingConceptualMedia or m_disambiguations holds the medium, which is why a change
        // to those lists has to be followed by a rebuild.
        contentRow.object->setAbstractMedium(
            std::static_pointer_cast<TWManagedAbstractMedium>(contentRow.medium->shared_from_this()));
    }
    return contentRow.object.get();
}

const QString &TWSearchResultsViewController::cellIdentifierAtRow(qsizetype row) const
{
    // Gives the returned reference something lasting to refer to when the row is out of range.
    static const QString none;
    return row >= 0 && row < contentRowCount() ? *m_contentRows[size_t(row)].cellIdentifier : none;
}

int TWSearchResultsViewController::heightOfRowWithCellIdentifier(const QString &cellIdentifier)
{
    static const QHash<QString, int> heights{
        {headerCell, 20},         {localMediumCell, 78},  {localProgressCell, 25},        {noLocalResultsCell, 25},
        {amazonHeaderCell, 20},   {amazonDisambiguationCell, 78}, {amazonStatusCell, 25},
    };
    // An unknown identifier, or the empty one of a row out of range, gets a height of 1.
    return heights.value(cellIdentifier, 1);
}

bool TWSearchResultsViewController::rowWithCellIdentifierCanBeSelected(const QString &cellIdentifier)
{
    // The one place that says which rows are items; the model's flags, the model's accessible text
    // and the restored selection go by it.
    return cellIdentifier == localMediumCell || cellIdentifier == amazonDisambiguationCell;
}

QString TWSearchResultsViewController::displayStringForResultCount(qulonglong count)
{
    // 0 gives an empty text, 1 has its own wording, and 12 gives 12 results in the user's
    // language.
    if (count == 0)
        return QString();
    if (count == 1)
        return foundation::localizedString(QStringLiteral("one result"));
    return foundation::localizedString(QStringLiteral("%1 results")).arg(count);
}

TWSearchResultsTableRowObject *TWSearchResultsViewController::amazonHeaderRowObject()
{
    // Made once and reused by later rebuilds, so the folded state and the connection below survive
    // them.
    if (!m_amazonHeaderRowObject) {
        m_amazonHeaderRowObject = TWSearchResultsTableRowObject::rowObjectWithDictionary(
            {{QStringLiteral("cellIdentifier"), amazonHeaderCell},
             {QStringLiteral("groupRow"), true},
             {QStringLiteral("headerIsAmazon"), true},
             {QStringLiteral("amazonResultsVisible"),
              !foundation::UserDefaults::standard().boolForKey(hideAmazonSearchResultsKey)}});
        // Connected after the stored preference has been applied, so setting up the row does not
        // write the preference back or start a rebuild.
        connect(m_amazonHeaderRowObject.get(), &TWSearchResultsTableRowObject::amazonResultsVisibleChanged, this,
                [this](bool visible) {
                    foundation::UserDefaults::standard().setBoolForKey(!visible, hideAmazonSearchResultsKey);
                    // The rebuild adds or removes the status row, and the decision after it
                    // depends on that row's position.
                    updateContentRowObjects();
                    startOrDeferAmazonSearchAsAppropriate();
                });
    }
    return m_amazonHeaderRowObject.get();
}

TWSearchResultsTableRowObject *TWSearchResultsViewController::amazonStatusRowObject()
{
    // Kept across rebuilds like the online header, so updateAmazonStatusRow can set a status even
    // while the row is not listed.
    if (!m_amazonStatusRowObject)
        m_amazonStatusRowObject = TWSearchResultsTableRowObject::rowObjectWithDictionary(
            {{QStringLiteral("cellIdentifier"), amazonStatusCell},
             {QStringLiteral("amazonStatusTabIdentifier"), QStringLiteral("loading")}});
    return m_amazonStatusRowObject.get();
}

// ---- Rows --------------------------------------------------------------------------------------------------------

QList<TWSourceViewController *> TWSearchResultsViewController::sourcesListingMatches(LibraryDocument &document)
{
    // The order of this list is the order of the sections. The displayed source comes first if it
    // holds media, whatever its kind; the candidates follow in the order of the visible sources.
    QList<TWSourceViewController *> orderedSources;
    TWRootSource *root = document.rootSource();
    if (!root)
        return orderedSources;
    // The library's own places and every friend's.
    QSet<const TWSourceViewController *> candidates;
    if (TWLibraryHeaderSource *libraryHeader = root->libraryHeaderSource())
        for (const auto &child : libraryHeader->childSources())
            if (child && (sourceInherits(*child, "TWAllOwnedItemsShelfSourceViewController") ||
                          sourceInherits(*child, "TWiTunesShelfSourceViewController") ||
                          sourceInherits(*child, "TWWishlistSourceViewController")))
                candidates.insert(child.get());
    if (auto *friends = dynamic_cast<TWOrderedHeaderSourceViewController *>(root->friendsHeaderSource()))
        for (const auto &child : friends->childSourcesBackedByManagedObjects())
            candidates.insert(child.get());

    const std::shared_ptr<TWSourceViewController> &displayed = document.displayedSource();
    if (displayed && !displayed->media().isEmpty())
        orderedSources.append(displayed.get());
    // The displayed source may be a candidate too and is skipped on the second meeting. With B
    // displayed and A, B, C visible, the result is B, A, C.
    for (const auto &source : root->flattenedVisibleChildSources())
        if (source && candidates.contains(source.get()) && !orderedSources.contains(source.get()))
            orderedSources.append(source.get());
    return orderedSources;
}

void TWSearchResultsViewController::readItemsOfSourcesListingMatches(LibraryDocument &document, TWSourceMediaSets &sets)
{
    const QList<TWSourceViewController *> sources = sourcesListingMatches(document);
    // Sets of sources that no longer list matches are dropped before others are filled.
    sets.keepOnly(sources);
    // Shelves are left out, as matchesGroupedBySources matches them through each item's own list
    // of shelf identifiers and needs no set for them.
    for (const TWSourceViewController *source : sources)
        if (!sourceInherits(*source, "TWShelfSourceViewController")) {
            source->media();
            sets.mediaOfSource(*source);
        }
}

void TWSearchResultsViewController::releaseCellViews()
{
    // Resets the view and not the model: the table lets go of its index widgets through the
    // delegate while the rows stay as they are. No modelReset is sent in this case, so the
    // recorded range is emptied by hand below.
    if (m_tableView)
        m_tableView->reset();
    m_rowsWithCellViews = {};
}

TWSearchResultCellViewPool *TWSearchResultsViewController::cellViewPool() const
{
    // Null without a document or a helper; makeCellView then makes its own cells.
    LibraryDocumentSearchHelper *helper = m_libraryDocument ? m_libraryDocument->searchHelper() : nullptr;
    return helper ? &helper->cellViewPool() : nullptr;
}

TWSourceMediaSets &TWSearchResultsViewController::sourceMediaSets()
{
    // With a helper its sets are used, so what was gathered ahead is found here; otherwise the
    // controller makes its own on first use.
    if (LibraryDocumentSearchHelper *helper = m_libraryDocument ? m_libraryDocument->searchHelper() : nullptr)
        return helper->sourceMediaSets();
    if (!m_ownSourceMediaSets)
        m_ownSourceMediaSets = std::make_unique<TWSourceMediaSets>();
    return *m_ownSourceMediaSets;
}

// Entry i of the result lists the matches shown by orderedSources[i], in the order of the matches.
// An item can stand under several sources or under none.
std::vector<std::vector<TWManagedAbstractMedium *>>
TWSearchResultsViewController::matchesGroupedBySources(const QList<TWSourceViewController *> &orderedSources)
{
    // Read only: the list is shared with the search helper's, and a write access would copy it.
    const QList<std::shared_ptr<TWManagedConceptualMedium>> &matches = m_matchingConceptualMedia;
    // An owned item knows the shelves that show it, and shelves show owned items only; items of the same shelves
    // share one list of them, matched against the shelves once. The items of any other source are those its list
    // holds, gathered once per list (a one-letter search asks about most of the library).
    TWSourceMediaSets &sets = sourceMediaSets();
    QList<QString> shelfIdentifiers;
    std::vector<const QSet<const void *> *> otherSourceMedia(size_t(orderedSources.size()));
    for (qsizetype i = 0; i < orderedSources.size(); ++i) {
        TWSourceViewController *source = orderedSources[i];
        // An empty identifier marks a source that is matched through its media set; the loops
        // below decide by it.
        shelfIdentifiers.append(
            sourceInherits(*source, "TWShelfSourceViewController") ? source->sourcePersistentIdentifier() : QString());
        // Without matches the sets are not asked for. The pointer then stays null, which does no
        // harm as the loop over the matches has nothing to do.
        if (shelfIdentifiers[i].isEmpty() && !matches.isEmpty())
            otherSourceMedia[size_t(i)] = &sets.mediaOfSource(*source);
    }
    // A one-letter search lists most of the library, and its items lie all over memory: the matches are grouped in
    // shares side by side (reading the items only), each share asking for an item's start two steps ahead and its
    // list of shelves one step ahead (see Prefetch.h). The shares are joined in order.
    using Groups = std::vector<std::vector<TWManagedAbstractMedium *>>;
    constexpr qsizetype matchesPerShare = 1024;
    // 500 matches stay in one share and 5000 make four, if the machine allows that many. The lower
    // limit of 1 also covers an empty list, so shares.front() below exists.
    const qsizetype shareCount =
        std::clamp<qsizetype>(matches.size() / matchesPerShare, 1, foundation::concurrentShareCount());
    // Every share writes to its own groups alone, so the threads need no lock.
    std::vector<Groups> shares(size_t(shareCount), Groups(size_t(orderedSources.size())));
    foundation::concurrentlyPerform(shareCount, [&](qsizetype share) {
        Groups &grouped = shares[size_t(share)];
        // Keyed by the address of a list's data, not by its contents: items sharing one list meet
        // in one entry, while an equal list stored elsewhere is simply worked out again. Each
        // share has its own table.
        QHash<const QString *, std::vector<bool>> shelvesOfIdentifierLists;
        const auto shelvesShowing = [&](const TWManagedPhysicalMedium &physical) -> const std::vector<bool> & {
            const QStringList &identifiers = physical.containingSourcePersistentIdentifierList();
            auto it = shelvesOfIdentifierLists.find(identifiers.constData());
            if (it == shelvesOfIdentifierLists.end()) {
                std::vector<bool> showing(size_t(orderedSources.size()));
                for (qsizetype i = 0; i < orderedSources.size(); ++i)
                    showing[size_t(i)] = !shelfIdentifiers[i].isEmpty() && identifiers.contains(shelfIdentifiers[i]);
                it = shelvesOfIdentifierLists.insert(identifiers.constData(), std::move(showing));
            }
            // The reference points into the hash and may become invalid with the next insertion,
            // so it is used up before the next item is looked at.
            return *it;
        };
        const auto physicalAt = [&](qsizetype i) {
            return foundation::learnedDowncast<const TWManagedPhysicalMedium>(matches[i].get());
        };
        constexpr qsizetype prefetchStep = 8;
        // The end of one share is the start of the next by the same formula, so rounding leaves no
        // gap and no overlap. For 4099 matches in four shares the ends are 1024, 2049, 3074 and
        // 4099.
        const qsizetype end = matches.size() * (share + 1) / shareCount;
        for (qsizetype position = matches.size() * share / shareCount; position < end; ++position) {
            // At position 100 this asks for item 116; its shelf list is asked for at position 108,
            // and both are read at 116. The checks against end keep the look ahead inside the
            // share.
            if (position + 2 * prefetchStep < end)
                foundation::prefetch(matches[position + 2 * prefetchStep].get());
            if (position + prefetchStep < end)
                if (const auto *ahead = physicalAt(position + prefetchStep))
                    foundation::prefetch(&ahead->containingSourcePersistentIdentifierList());
            TWManagedConceptualMedium *medium = matches[position].get();
            const auto *physical = physicalAt(position);
            const std::vector<bool> *shelves = physical ? &shelvesShowing(*physical) : nullptr;
            // A source without an identifier looks the item up in its set, where the address is
            // that of the KeyValueObject base; the cast is needed because another base of the same
            // object can lie at a different address. A shelf reads the prepared answer, and an
            // item that is not physical is on no shelf.
            for (qsizetype i = 0; i < orderedSources.size(); ++i)
                if (shelfIdentifiers[i].isEmpty()
                        ? otherSourceMedia[size_t(i)]->contains(static_cast<const foundation::KeyValueObject *>(medium))
                        : shelves && (*shelves)[size_t(i)])
                    grouped[size_t(i)].push_back(medium);
        }
    });
    // The first share becomes the result and the others are appended in turn, which restores the
    // order of the matches.
    Groups grouped = std::move(shares.front());
    for (size_t i = 0; i < grouped.size(); ++i) {
        size_t total = grouped[i].size();
        for (size_t share = 1; share < shares.size(); ++share)
            total += shares[share][i].size();
        // Room for the joined list is made once, so the appending below does not move it again and
        // again.
        grouped[i].reserve(total);
    }
    for (size_t share = 1; share < shares.size(); ++share)
        for (size_t i = 0; i < grouped.size(); ++i)
            grouped[i].insert(grouped[i].end(), shares[share][i].cbegin(), shares[share][i].cend());
    return grouped;
}

// Rebuilds the whole row list from the present state: local sections first, then the online
// section. The list is completed aside and swapped in at one point, so the table does not see it
// half built.
void TWSearchResultsViewController::updateContentRowObjects()
{
    std::vector<ContentRow> rows;
    const auto appendRowObject = [&rows](std::shared_ptr<TWSearchResultsTableRowObject> object) {
        // Taken before the object is moved into the row. It points into the object itself, which
        // stays where it is in memory while the row shares ownership of it.
        const QString *identifier = &object->cellIdentifier();
        rows.push_back({std::move(object), nullptr, identifier});
    };
    LibraryDocument *document = m_libraryDocument;
    LibraryDocumentSearchHelper *helper = document ? document->searchHelper() : nullptr;
    // While the search filters the displayed source, the popover lists no local matches and at
    // most the online section.
    const bool filterMode = helper && helper->filterSearchEnabled();

    if (!filterMode && document && document->rootSource()) {
        const QList<TWSourceViewController *> orderedSources = sourcesListingMatches(*document);
        const std::vector<std::vector<TWManagedAbstractMedium *>> grouped = matchesGroupedBySources(orderedSources);
        // A row per listed item, one per source at most and the online section's (a one-letter search lists most
        // of the library, and growing the list would copy it).
        size_t listedCount = 0;
        for (const auto &listed : grouped)
            listedCount += listed.size();
        rows.reserve(listedCount + grouped.size() + size_t(m_disambiguations.size()) + 2);
        // The first source puts in a header even without matches; later ones need matches. If A
        // has none, B has three and C has none, the rows are header A, a no-results line, header B
        // and three items. The test for one row holds only right after an empty first header.
        for (qsizetype i = 0; i < orderedSources.size(); ++i) {
            const auto &listed = grouped[size_t(i)];
            if (!listed.empty() || rows.empty())
                appendRowObject(TWSearchResultsTableRowObject::rowObjectWithDictionary(
                    {{QStringLiteral("cellIdentifier"), headerCell},
                     {QStringLiteral("groupRow"), true},
                     {QStringLiteral("headerDisplayName"), orderedSources[i]->titleForPrinting()},
                     {QStringLiteral("headerResultCount"), qulonglong(listed.size())},
                     {QStringLiteral("headerResultCountDisplayString"),
                      displayStringForResultCount(qulonglong(listed.size()))},
                     {QStringLiteral("headerIsAmazon"), false}}));
            if (!listed.empty()) {
                for (TWManagedAbstractMedium *medium : listed)
                    rows.push_back({nullptr, medium, &localMediumCell});
            } else if (rows.size() == 1) {
                // Only the first source shows a line without matches.
                appendRowObject(TWSearchResultsTableRowObject::rowObjectWithDictionary(
                    {{QStringLiteral("cellIdentifier"),
                      m_localMediaSearchInProgress ? localProgressCell : noLocalResultsCell}}));
            }
        }
    }

    // Stays NotFound unless the status row is listed below, and that holds the online search back.
    m_amazonStatusRowObjectIndex = NotFound;
    if (!m_mediaSearchQuery->searchStringForAmazon().isEmpty()) {
        amazonHeaderRowObject();
        appendRowObject(m_amazonHeaderRowObject);
        // A folded section keeps its header, so it can be unfolded again; its gathered results are
        // kept and merely not listed.
        if (m_amazonHeaderRowObject->amazonResultsVisible()) {
            for (const auto &result : std::as_const(m_disambiguations))
                rows.push_back({nullptr, result.get(), &amazonDisambiguationCell});
            amazonStatusRowObject();
            // Read before the append, so it is the index the status row is about to get.
            m_amazonStatusRowObjectIndex = qsizetype(rows.size());
            appendRowObject(m_amazonStatusRowObject);
        }
    }

    // Read now because the model reset clears the selection.
    const QList<int> previouslySelected = selectedRows();
    if (!m_tableModel) {
        // Before the view exists there is no table to tell; loadView gives the model these rows
        // later.
        m_contentRows = std::move(rows);
    } else {
        m_tableModel->resetRows([&] { m_contentRows = std::move(rows); });
        // Item rows take the header's default height; only the few others are sized one by one, as each resize
        // walks every section before it.
        const int itemRowHeight = heightOfRowWithCellIdentifier(localMediumCell);
        m_tableView->verticalHeader()->setDefaultSectionSize(itemRowHeight);
        for (size_t row = 0; row < m_contentRows.size(); ++row)
            if (!m_contentRows[row].medium)
                if (const int height = heightOfRowWithCellIdentifier(*m_contentRows[row].cellIdentifier);
                    height != itemRowHeight)
                    m_tableView->setRowHeight(toInt(qsizetype(row)), height);
        QItemSelection selection;
        // The selection is restored by row number and not by item. A selected row 3 is selected
        // again if row 3 is still an item row, whichever item it now holds; a row past the new end
        // has no identifier and drops out.
        for (int row : previouslySelected)
            if (rowWithCellIdentifierCanBeSelected(cellIdentifierAtRow(row)))
                selection.select(m_tableModel->index(row, 0), m_tableModel->index(row, 0));
        if (!selection.isEmpty())
            m_tableView->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Sized first, so the cell views are made once, for the rows the popover's new height shows.
    updatePopoverSize();
    if (m_tableView) {
        // Also needed when the visible range comes out the same as before: its observer need not
        // fire then, yet the reset has removed the cells.
        updateVisibleCellViews();
        if (QScrollBar *bar = m_tableView->verticalScrollBar())
            bar->update();
    }
    // Sent last, when rows, selection, size and cells agree with one another.
    emit contentRowObjectsChanged();
}

void TWSearchResultsViewController::updatePopoverSize()
{
    int contentHeight = 0;
    if (m_displayInformativeText) {
        if (QWidget *container = informativeTextFieldContainer()) {
            const int width = m_view ? m_view->width() : 300;
            contentHeight = container->hasHeightForWidth() ? container->heightForWidth(width)
                                                           : container->sizeHint().height();
        }
    } else {
        const int itemRowHeight = heightOfRowWithCellIdentifier(localMediumCell);
        // A source header, three items, the online header and the status line come to 20 + 3 × 78
        // + 20 + 25 = 299 pixels.
        for (const ContentRow &row : m_contentRows)
            contentHeight += row.medium ? itemRowHeight : heightOfRowWithCellIdentifier(*row.cellIdentifier);
    }
    // Stays unlimited when there is no displayed source or no view of it to measure.
    int largestHeight = std::numeric_limits<int>::max();
    if (m_libraryDocument && m_libraryDocument->displayedSource())
        if (QWidget *sourceView = m_libraryDocument->displayedSource()->view())
            largestHeight = sourceView->height() - popoverHeightMarginBelowSourceView;
    // Never below the minimum, even where the source's view leaves less room.
    const int height = std::max(minimumPopoverHeight, std::min(contentHeight, largestHeight));
    const QSize size(m_view ? m_view->width() : 300, height);
    if (m_view)
        m_view->becomeSize(size);
    // Sent on every call, also without a view and when the size has not changed.
    emit popoverSizeUpdated(size);
}

// ---- Online search -----------------------------------------------------------------------------------------------

bool TWSearchResultsViewController::shouldDeferAmazonSearchOperation() const
{
    // The tests that follow name the reasons to wait; the online search may start only when none
    // of them holds. The local search goes first.
    if (m_localMediaSearchInProgress)
        return true;
    if (!m_amazonHeaderRowObject || !m_amazonHeaderRowObject->amazonResultsVisible())
        return true;
    // A single letter is too little to ask the store about.
    if (m_mediaSearchQuery->searchStringForAmazon().size() < 2)
        return true;
    // The first page is already listed; further pages come through loadMoreAmazonResults.
    if (!m_disambiguations.isEmpty())
        return true;
    if (m_amazonStatusRowObjectIndex == NotFound || !m_tableView)
        return true;
    const TWRowRange range = m_tableView->visibleRowRange();
    const auto index = quint64(m_amazonStatusRowObjectIndex);
    // The status row must be on screen, as its appearance is what asks for results. The range is
    // half open: with location 5 and length 8 it covers rows 5 to 12, so index 12 starts a search
    // and 13 waits.
    return !(index >= range.location && index < range.location + range.length);
}

void TWSearchResultsViewController::startOrDeferAmazonSearchAsAppropriate()
{
    const bool shouldDefer = shouldDeferAmazonSearchOperation();
    // Only a change of the answer leads to action, so the many calls during scrolling do not
    // restart the delay. A caller that wants a new start sets m_previousShouldDeferAmazonSearch to
    // true first.
    if (shouldDefer == m_previousShouldDeferAmazonSearch)
        return;
    // Outdates a timer that is still running. If number 7 started one and scrolling away raises
    // the number to 8, the old timer finds the mismatch and does nothing.
    const quint64 sequence = ++m_amazonDeferredSearchSequence;
    m_previousShouldDeferAmazonSearch = shouldDefer;
    m_pendingAmazonSearch = false;
    // An operation already in place, running or finished, is not replaced from here.
    if (shouldDefer || m_fetchDisambiguationsOperation)
        return;
    m_pendingAmazonSearch = true;
    const QPointer<TWSearchResultsViewController> guard(this);
    QTimer::singleShot(m_amazonSearchDeferral, this, [guard, sequence] {
        if (!guard || guard->m_amazonDeferredSearchSequence != sequence)
            return;
        guard->m_pendingAmazonSearch = false;
        // Asked again after the delay, since the state may have changed without a call to this
        // method.
        if (guard->shouldDeferAmazonSearchOperation())
            return;
        guard->setFetchDisambiguationsOperation(guard->createOperationToFetchFirstAmazonSearchResults());
    });
}

QString TWSearchResultsViewController::amazonKeywordsForSearchString(const QString &searchStringForAmazon)
{
    // Without a space or a hyphen there is nothing to compact.
    if (!searchStringForAmazon.contains(QLatin1Char(' ')) && !searchStringForAmazon.contains(QLatin1Char('-')))
        return searchStringForAmazon;
    QString compact = searchStringForAmazon;
    compact.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
    const bool onlyCodeCharacters = !compact.isEmpty() && std::all_of(compact.cbegin(), compact.cend(), [](QChar c) {
        // The letter x is let through besides digits.
        return (c >= u'0' && c <= u'9') || c == u'x' || c == u'X';
    });
    // Both tests must hold before the compact form is used: 12-34 5678 90 goes out as 1234567890,
    // while spider-man 2 has letters and 12-34 has only four digits, so these two stay as typed.
    const bool codeLength = compact.size() == 10 || compact.size() == 12 || compact.size() == 13;
    return onlyCodeCharacters && codeLength ? compact : searchStringForAmazon;
}

std::shared_ptr<TWFetchDisambiguationsOperation>
TWSearchResultsViewController::createOperationToFetchFirstAmazonSearchResults() const
{
    const QString &searchString = m_mediaSearchQuery->searchStringForAmazon();
    // Null means there is nothing to search for or no document to search with;
    // setFetchDisambiguationsOperation accepts that as no operation.
    if (searchString.isEmpty() || !m_libraryDocument)
        return nullptr;
    LibraryDocumentAmazonHelper *amazonHelper = m_libraryDocument->amazonHelper();
    auto operation = std::make_shared<TWFetchDisambiguationsOperation>(
        mediaTypeForAmazonSearch(), amazonHelper ? amazonHelper->defaultCountryCode() : QStringLiteral("us"),
        m_libraryDocument->libraryManagedObjectContext());
    operation->setFetchKeyName(QStringLiteral("byKeywords"));
    // updateAmazonSearchQuery compares against this sent form, so both have to go through
    // amazonKeywordsForSearchString.
    operation->setFetchKeyValue(amazonKeywordsForSearchString(searchString));
    operation->setFetchPageIndex(0);
    return operation;
}

std::shared_ptr<TWFetchDisambiguationsOperation>
TWSearchResultsViewController::createOperationToFindMoreAmazonResults() const
{
    const auto &current = m_fetchDisambiguationsOperation;
    // Further results need a finished page to continue from. This also makes a second click on
    // More Results harmless while the next page is being fetched.
    if (m_disambiguations.isEmpty() || !current || !current->isFinished())
        return nullptr;
    // The parameters come from the finished operation and not from the query, so the next page
    // belongs to the same search as the rows already listed.
    auto operation = std::make_shared<TWFetchDisambiguationsOperation>(current->mediaType(), current->countryCode(),
                                                                       current->managedObjectContext());
    operation->setFetchKeyName(current->fetchKeyName());
    operation->setFetchKeyValue(current->fetchKeyValue());
    // After page 0 brought 10 results, this asks for page 1 and tells the operation that 10 came
    // before it.
    operation->setFetchPageIndex(current->fetchPageIndex() + 1);
    operation->setPreviousDisambiguationCount(quint64(m_disambiguations.size()));
    return operation;
}

void TWSearchResultsViewController::setFetchDisambiguationsOperation(
    const std::shared_ptr<TWFetchDisambiguationsOperation> &operation)
{
    if (operation == m_fetchDisambiguationsOperation)
        return;
    if (m_fetchDisambiguationsOperation) {
        // The old operation loses its block before it is cancelled, so it cannot report back in
        // place of the new one.
        m_fetchDisambiguationsOperation->setCompletionBlock({});
        m_fetchDisambiguationsOperation->cancel();
    }
    m_fetchDisambiguationsOperation = operation;
    // Shows the loading face at once, as neither a new operation nor a missing one is finished.
    updateAmazonStatusRow();
    if (!operation || !m_libraryDocument || !m_libraryDocument->amazonHelper())
        return;
    // Runs on a lookup thread: it only queues the result handling, and holds nothing strongly.
    const std::weak_ptr<char> alive = m_aliveToken;
    // The block belongs to the operation, so a strong pointer here would make the operation keep
    // itself alive.
    const std::weak_ptr<TWFetchDisambiguationsOperation> weakOperation = operation;
    TWSearchResultsViewController *controller = this;
    operation->setCompletionBlock([alive, weakOperation, controller] {
        const auto finished = weakOperation.lock();
        if (!finished || finished->isCancelled() || alive.expired())
            return;
        foundation::OperationQueue::mainQueue().addOperationWithBlock([alive, weakOperation, controller] {
            const auto operation = weakOperation.lock();
            // Checked a second time: the controller or the operation may have gone while the block
            // waited in the queue, and the plain controller pointer may be used only after this.
            if (!operation || alive.expired())
                return;
            controller->handleFinishedOperation(operation);
        });
    });
    // Queued last, with the block in place, since the operation may finish right after being
    // added.
    m_libraryDocument->amazonHelper()->lookupOperationQueue().addOperation(operation);
}

void TWSearchResultsViewController::handleFinishedOperation(
    const std::shared_ptr<TWFetchDisambiguationsOperation> &operation)
{
    // Another search may have replaced the operation between its end and this call; its late
    // results must not mix with the new ones.
    if (operation != m_fetchDisambiguationsOperation || operation->isCancelled())
        return;
    QList<std::shared_ptr<TWManagedAbstractMedium>> results = operation->disambiguations();
    const foundation::Error error = operation->fetchingError();
    // This one error is also presented by the document if it left no results. The status row shows
    // it as well, like other errors.
    if (!error.isNull() && results.isEmpty() && error.domain() == TW::TWErrorDomain && error.code() == 402 &&
        m_libraryDocument)
        m_libraryDocument->presentError(error);
    // Sorts the new page alone, so rows already listed keep their places. Results without an order
    // of their own count as 0, and equal ones keep the order in which they came.
    std::stable_sort(results.begin(), results.end(), [](const auto &a, const auto &b) {
        const auto *orderedA = dynamic_cast<const TWManagedSearchResultFromStore *>(a.get());
        const auto *orderedB = dynamic_cast<const TWManagedSearchResultFromStore *>(b.get());
        return (orderedA ? orderedA->order() : 0) < (orderedB ? orderedB->order() : 0);
    });
    m_disambiguations.append(results);
    updateContentRowObjects();
    // After the append, because the closing text depends on whether results have been gathered.
    updateAmazonStatusRow();
}

void TWSearchResultsViewController::updateAmazonStatusRow()
{
    TWSearchResultsTableRowObject *status = amazonStatusRowObject();
    const auto &operation = m_fetchDisambiguationsOperation;
    // No operation looks the same as a running one, so the row shows the loading face during the
    // delay before a search starts too.
    if (!operation || !operation->isFinished()) {
        status->setAmazonStatusTabIdentifier(QStringLiteral("loading"));
        return;
    }
    const foundation::Error error = operation->fetchingError();
    // The store answers 400 when the pages have run out: that is the end of the results, not a failure.
    if (!error.isNull() && !(error.domain() == TW::TWErrorDomain && error.code() == 400)) {
        // The text is set before the identifier, so the error face does not appear with an old
        // message.
        status->setAmazonErrorString(error.localizedDescription());
        status->setAmazonStatusTabIdentifier(QStringLiteral("error"));
        return;
    }
    // Pages count from 0. Of three pages, index 1 gives 2 < 3 and offers more, while index 2 gives
    // 3 < 3 and goes on to the closing text.
    if (error.isNull() && operation->fetchPageIndex() + 1 < operation->totalPages()) {
        status->setAmazonStatusTabIdentifier(QStringLiteral("hasMore"));
        return;
    }
    // Reached after the last page and after the 400 answer alike; the text depends on whether
    // earlier pages brought something.
    status->setAmazonStatusString(m_disambiguations.isEmpty()
                                      ? foundation::localizedString(QStringLiteral("No results."))
                                      : foundation::localizedString(QStringLiteral("No more results.")));
    status->setAmazonStatusTabIdentifier(QStringLiteral("statusString"));
}

void TWSearchResultsViewController::_clearDisambiguations()
{
    // With nothing gathered the rows would come out the same, so the rebuild is spared.
    if (m_disambiguations.isEmpty())
        return;
    m_disambiguations.clear();
    updateContentRowObjects();
}

void TWSearchResultsViewController::updateAmazonSearchQuery()
{
    const auto &operation = m_fetchDisambiguationsOperation;
    // Empty without a helper, while an operation made without one uses us.
    const QString countryCode =
        m_libraryDocument && m_libraryDocument->amazonHelper() ? m_libraryDocument->amazonHelper()->defaultCountryCode()
                                                               : QString();
    // Compared with what was sent (a typed code goes out compact), so a query that only changed its spacing keeps
    // its results.
    if (operation && operation->mediaType().isEmpty() == mediaTypeForAmazonSearch().isEmpty() &&
        (operation->mediaType().isEmpty() || operation->mediaType() == mediaTypeForAmazonSearch()) &&
        operation->countryCode() == countryCode &&
        operation->fetchKeyValue() == amazonKeywordsForSearchString(m_mediaSearchQuery->searchStringForAmazon()))
        return;
    // The operation goes before its results are cleared, so it cannot add to the emptied list.
    setFetchDisambiguationsOperation(nullptr);
    _clearDisambiguations();
    // Makes the next call see a change if the search may start now. Left at false from the
    // previous search, the two answers would be equal and the new words would not be looked up.
    m_previousShouldDeferAmazonSearch = true;
    startOrDeferAmazonSearchAsAppropriate();
}

void TWSearchResultsViewController::forceMediaTypeForAmazonSearch(const QString &mediaType)
{
    if (!m_libraryDocument)
        return;
    const QString typeName = mediaType.isEmpty() ? QString() : TWManagedPhysicalMedium::localizedNameForMediaType(mediaType);
    // Rewrites the type field in the text of the query, using the type's localized name, and hands
    // the result to the helper. The choice therefore shows in the search field as if it had been
    // typed.
    const QString searchString = TWMediaSearchQuery::searchStringByReplacingValue(
        typeName, QStringLiteral("type"), m_mediaSearchQuery->searchString());
    if (LibraryDocumentSearchHelper *helper = m_libraryDocument->searchHelper())
        helper->setSearchFieldQuery(TWMediaSearchQuery(searchString));
}

// ---- Actions -----------------------------------------------------------------------------------------------------

void TWSearchResultsViewController::acceptSelectedRows()
{
    // The beep tells that the selection held nothing to show or to add.
    if (!acceptRows(selectedRows()))
        appkit::Beeper::beep();
}

void TWSearchResultsViewController::revealSelectedRows()
{
    if (!m_libraryDocument)
        return;
    TWMediaList media;
    // Online results are passed over, as they have no place in the library to reveal.
    for (int row : selectedRows())
        if (const TWSearchResultsTableRowObject *object = rowObjectAtRow(row);
            object && object->cellIdentifier() == localMediumCell)
            if (auto medium = object->abstractMedium())
                media.append(medium);
    if (!media.isEmpty())
        m_libraryDocument->revealMedia(media, false);
}

void TWSearchResultsViewController::acceptClickedRow(QWidget *sender)
{
    // Works on the row holding the clicked widget, which need not be selected.
    const int row = rowOfView(sender);
    if (row < 0 || !acceptRows({row}))
        appkit::Beeper::beep();
}

void TWSearchResultsViewController::loadMoreAmazonResults()
{
    // Null while a page is still being fetched, and the click then does nothing.
    if (auto operation = createOperationToFindMoreAmazonResults())
        setFetchDisambiguationsOperation(operation);
}

void TWSearchResultsViewController::retryAmazonSearchAfterError()
{
    setFetchDisambiguationsOperation(nullptr);
    m_previousShouldDeferAmazonSearch = true;
    startOrDeferAmazonSearchAsAppropriate();
}

void TWSearchResultsViewController::showActionMenuForConceptualMedium(QWidget *sender)
{
    const TWSearchResultsTableRowObject *row = rowObjectAtRow(rowOfView(sender));
    if (!row || row->cellIdentifier() != localMediumCell || !m_libraryDocument)
        return;
    // Held by shared pointer, so the medium outlives a rebuild of the rows while the menu is open.
    const std::shared_ptr<TWManagedAbstractMedium> medium = row->abstractMedium();
    if (!medium)
        return;
    // A command may outlive the menu (a file dialog), so the responder stays until the next menu replaces it.
    if (m_actionMenuResponder)
        m_actionMenuResponder->deleteLater();
    m_actionMenuResponder = new TWMediaActionResponder(m_libraryDocument, this);
    m_actionMenuResponder->setSelectedMedia({medium});
    QMenu menu;
    m_actionMenuResponder->populateActionMenu(&menu);
    // Opens at the lower left corner of the sender and returns once the menu is closed; the event
    // loop runs meanwhile.
    menu.exec(sender->mapToGlobal(QPoint(0, sender->height())));
}

void TWSearchResultsViewController::showActionMenuForAmazonSearchResult(QWidget *sender)
{
    const TWSearchResultsTableRowObject *row = rowObjectAtRow(rowOfView(sender));
    if (!row || row->cellIdentifier() != amazonDisambiguationCell)
        return;
    const std::shared_ptr<TWManagedAbstractMedium> result = row->abstractMedium();
    if (!result)
        return;
    QMenu menu;
    const QPointer<TWSearchResultsViewController> guard(this);
    // The command captures the result by value and keeps it alive even if the rows are rebuilt
    // while the menu is open.
    connect(menu.addAction(foundation::localizedString(QStringLiteral("Add to Library"))), &QAction::triggered, this,
            [this, result] { _addAmazonResults({result}, false); });
    connect(menu.addAction(foundation::localizedString(QStringLiteral("Add to Wishlist"))), &QAction::triggered, this,
            [this, result] { _addAmazonResults({result}, true); });
    if (!menu.actions().last()->isSeparator())
        menu.addSeparator();
    connect(menu.addAction(foundation::localizedString(QStringLiteral("View on Amazon"))), &QAction::triggered, this,
            [result] { result->viewOnAmazon(); });
    menu.exec(sender->mapToGlobal(QPoint(0, sender->height())));
}

// Reveals local items and adds online ones, and answers whether at least one item came of it.
// Headers, status lines and rows out of range are passed over.
bool TWSearchResultsViewController::acceptRows(const QList<int> &rows)
{
    LibraryDocument *document = m_libraryDocument;
    if (!document)
        return false;
    TWMediaList localMedia;
    QList<std::shared_ptr<TWManagedAbstractMedium>> results;
    for (int row : rows) {
        const TWSearchResultsTableRowObject *object = rowObjectAtRow(row);
        if (!object)
            continue;
        if (object->cellIdentifier() == localMediumCell) {
            if (auto medium = object->abstractMedium())
                localMedia.append(medium);
        } else if (object->cellIdentifier() == amazonDisambiguationCell) {
            if (auto result = object->abstractMedium())
                results.append(result);
        }
    }
    const auto &displayed = document->displayedSource();
    // New items go to the wishlist when a wishlist is being displayed, and to the library
    // otherwise.
    const bool toWishlist = displayed && displayed->inherits("TWWishlistSourceViewController");
    // Not called for purely local rows, so accepting those creates nothing, not even a creation
    // reason.
    const QList<std::shared_ptr<coredata::ManagedObject>> created =
        results.isEmpty() ? QList<std::shared_ptr<coredata::ManagedObject>>() : _addAmazonResults(results, toWishlist);
    if (localMedia.isEmpty() && created.isEmpty())
        return false;
    // Pending insertions are worked through before the document is asked to reveal the new items.
    if (TWLibraryManagedObjectContext *context = document->libraryManagedObjectContext())
        context->processPendingChanges();
    document->revealMedia(localMedia + created, created.isEmpty());
    return true;
}

QList<std::shared_ptr<coredata::ManagedObject>>
TWSearchResultsViewController::_addAmazonResults(const QList<std::shared_ptr<TWManagedAbstractMedium>> &results,
                                                  bool toWishlist)
{
    QList<std::shared_ptr<coredata::ManagedObject>> created;
    LibraryDocument *document = m_libraryDocument;
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    if (!context)
        return created;
    // One reason is fetched or inserted for the whole batch and shared by its items.
    const auto reason =
        TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeManualAcquire, QString(), *context);
    QList<std::shared_ptr<TWManagedAbstractMedium>> createdMedia;
    for (const auto &result : results) {
        std::shared_ptr<TWManagedAbstractMedium> item;
        if (toWishlist) {
            // A wishlist item is made from the result's full attributes, while a library item
            // starts from its asin and country code and is put on the selected shelves.
            item = document->createWishlistMediumWithAttributeDictionary(result->attributeDictionary(), reason);
        } else {
            const auto shelves = document->rootSource() ? document->rootSource()->selectedYourShelfManagedObjectsInLibrary()
                                                        : LibraryDocument::YourShelves();
            item = document->createPhysicalMediumWithAttributeDictionary(
                {{QStringLiteral("asin"), result->asin()}, {QStringLiteral("countryCode"), result->countryCode()}},
                shelves, reason);
        }
        // An item that could not be made is left out and the rest continue, so the returned list
        // can be shorter than the results.
        if (!item)
            continue;
        created.append(item);
        createdMedia.append(item);
    }
    // Several items get one common undo name; a single item keeps whatever name its creation gave.
    if (createdMedia.size() > 1 && document->undoManager())
        document->undoManager()->setActionName(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
            createdMedia, QString(), localizedWithDefault(QStringLiteral("Add Singular"), QStringLiteral("Add %@")),
            localizedWithDefault(QStringLiteral("Add Plural"), QStringLiteral("Add %@"))));
    return created;
}

bool TWSearchResultsViewController::isRowSelected(int row) const
{
    // False until the view has been built.
    return m_tableView && m_tableModel && m_tableView->selectionModel() &&
           m_tableView->selectionModel()->isRowSelected(row, {});
}

LibraryDocument *TWSearchResultsViewController::libraryDocument() const
{
    return m_libraryDocument;
}
