// The list style: the shelf's arranged items as rows of covers, titles, creators and kinds, in three row sizes.

#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "BKMultiSortTableHeaderCell.h"
#include "BKMultiSortTableHeaderView.h"
#include "LibraryDocument.h"
#include "LibraryDocumentMediumKeys.h"
#include "TWMediaListTableCellView.h"
#include "TWMediaTableView.h"
#include "TWMediumKeyPathHolder.h"
#include "TWShelfCoversView.h"
#include "TWTitleCreatorColumnTableHeaderCell.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTableView>

#include <algorithm>

namespace {

// Row heights and loan badge font sizes of the small, medium and large row sizes (1 to 3).
constexpr int rowHeightsForRowSizeStyles[] = {30, 42, 49};
constexpr double outBadgeFontSizesForRowSizeStyles[] = {8, 12, 14};
constexpr int defaultRowSizeStyle = 2;

int rowHeightForRowSizeStyle(int style)
{
    return rowHeightsForRowSizeStyles[std::clamp(style, 1, 3) - 1];
}

int rowSizeStyleOfTable(const QTableView *table)
{
    const int height = table->verticalHeader()->defaultSectionSize();
    for (int style = 1; style <= 3; ++style) {
        if (rowHeightForRowSizeStyle(style) == height)
            return style;
    }
    return defaultRowSizeStyle;
}

// Sizes the rows, their badges and every column's cell for a row size style.
void applyRowSizeStyle(QTableView *table, int style)
{
    style = std::clamp(style, 1, 3);
    table->verticalHeader()->setDefaultSectionSize(rowHeightForRowSizeStyle(style));
    auto *mediaTable = qobject_cast<TWMediaTableView *>(table);
    if (!mediaTable || !mediaTable->model())
        return;
    mediaTable->setTableRowOutBadgeFontSize(outBadgeFontSizesForRowSizeStyles[style - 1]);
    for (int column = 0; column < mediaTable->model()->columnCount(); ++column) {
        if (TWMediaListTableCellView *cell = mediaTable->cellForColumn(column))
            cell->adjustSizeForMediaTableViewRowSizeStyle(style);
    }
    mediaTable->viewport()->update();
}

// One cell per column of the shelf's controller, by the column's key path, and headers that show the sort.
void installCellsAndHeaders(TWMediaTableView *table, appkit::ArrayController *controller,
                            const LibraryDocument *document, const QString &filterMediaType)
{
    // The key paths of the controller's columns, as the shelf's arrangement sets them.
    static const QStringList columnKeyPaths{QStringLiteral("title"), QStringLiteral("creatorsCompositeString"),
                                            QStringLiteral("type")};
    BKMultiSortTableHeaderView *header = table->multiSortHeaderView();
    for (int column = 0; column < std::min<int>(controller->columnCount(), columnKeyPaths.size()); ++column) {
        const QString &keyPath = columnKeyPaths.at(column);
        const QString title = controller->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        table->setCellForColumn(column, TWMediaListTableCellView::makeTableCellViewForMediaTableView(table, keyPath));
        std::shared_ptr<BKMultiSortTableHeaderCell> cell;
        if (keyPath == QStringLiteral("title")) {
            auto titleCell = std::make_shared<TWTitleCreatorColumnTableHeaderCell>(title);
            const LibraryDocumentMediumKeys *keys = document ? document->mediumKeys() : nullptr;
            if (keys) {
                const QString creators = QStringLiteral("creatorsCompositeString");
                titleCell->setCreatorStringValue(filterMediaType.isEmpty()
                                                     ? keys->localizedNameForKeyPath(creators)
                                                     : keys->localizedNameForKeyPath(creators, {filterMediaType}));
            }
            cell = titleCell;
        } else {
            cell = std::make_shared<BKMultiSortTableHeaderCell>(title);
        }
        header->setCell(column, cell);
        header->setSortDescriptorPrototype(column, foundation::SortDescriptor(TW::keyPathForSorting(keyPath)));
    }
    table->bindSortDescriptors(controller);
}

} // namespace

QTableView *TWShelfSourceViewController::makeMediaTableView()
{
    return new TWMediaTableView;
}

QAbstractItemView *TWShelfSourceViewController::mediaTableView() const
{
    return m_mediaTableView;
}

void TWShelfSourceViewController::awakeMediaTableView()
{
    if (m_mediaTableViewAwake)
        return;
    m_mediaTableViewAwake = true;
    auto *table = qobject_cast<QTableView *>(m_mediaTableView.data());
    if (!table)
        return;
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    if (auto *mediaTable = qobject_cast<TWMediaTableView *>(table)) {
        // Cells edit in place, through each item's undo proxy.
        mediaTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::SelectedClicked);
        mediaTable->setMouseTracking(true);
        if (auto *controller = qobject_cast<appkit::ArrayController *>(mediaTable->model()))
            installCellsAndHeaders(mediaTable, controller, libraryDocument(), filterMediaType());
        mediaTable->horizontalHeader()->setStretchLastSection(false);
        mediaTable->setColumnWidth(0, 320);
    }
    applyRowSizeStyle(table, defaultRowSizeStyle);
}

void TWShelfSourceViewController::mediaTableViewDidBecomeVisible()
{
    // The list shares the controller's selection; its current row follows the selection's start, so that typing
    // and the arrow keys continue from there.
    QAbstractItemView *table = m_mediaTableView;
    const QList<int> selection = shelfMediaSelectionIndexes();
    if (!table || !table->model() || selection.isEmpty())
        return;
    const QModelIndex start = table->model()->index(selection.constFirst(), 0);
    if (table->currentIndex().row() != start.row())
        table->selectionModel()->setCurrentIndex(start, QItemSelectionModel::NoUpdate);
}

void TWShelfSourceViewController::mediaTableViewDidResignVisible()
{
    // An edit in a cell ends with the list: taking the keyboard back to the list commits it.
    if (isUserEditingTableView())
        m_mediaTableView->setFocus(Qt::OtherFocusReason);
}

bool TWShelfSourceViewController::isUserEditingTableView() const
{
    QAbstractItemView *table = m_mediaTableView;
    if (m_shelfSourceViewStyle != ListViewStyle || !table)
        return false;
    // A cell's editor has the keyboard: something inside the list other than the list itself.
    const QWidget *focus = table->window() ? table->window()->focusWidget() : nullptr;
    return focus && focus != table && table->isAncestorOf(focus);
}

void TWShelfSourceViewController::configureZoomSliderForMediaTableView(QSlider *slider)
{
    auto *table = qobject_cast<QTableView *>(m_mediaTableView.data());
    if (!slider || !table)
        return;
    QObject::disconnect(slider, &QSlider::valueChanged, nullptr, nullptr);
    slider->setRange(1, 3);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setTickInterval(1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setValue(rowSizeStyleOfTable(table));
    const QPointer<QTableView> guardedTable = table;
    connect(slider, &QSlider::valueChanged, this, [guardedTable](int style) {
        if (guardedTable)
            applyRowSizeStyle(guardedTable, style);
    });
}

QList<int> TWShelfSourceViewController::visibleArrangedIndexes() const
{
    switch (m_shelfSourceViewStyle) {
    case ListViewStyle: {
        auto *table = qobject_cast<QTableView *>(m_mediaTableView.data());
        const int rows = table && table->model() ? table->model()->rowCount() : 0;
        if (rows == 0)
            return {};
        const int viewportHeight = table->viewport()->height();
        if (viewportHeight <= 0)
            return {};
        const int first = table->rowAt(0);
        int last = table->rowAt(viewportHeight - 1);
        if (first < 0)
            return {};
        if (last < 0)
            last = rows - 1;
        QList<int> indexes;
        for (int row = first; row <= last; ++row)
            indexes.append(row);
        return indexes;
    }
    case CoversViewStyle:
        return m_sceneView ? m_sceneView->visibleIndexes() : QList<int>();
    default:
        // Charts show no single item.
        return {};
    }
}
