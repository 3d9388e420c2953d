/*
 * Shows the source tree as a list and keeps its selection in step with the root source. rebuild
 * copies the tree into an item model whose rows carry bare pointers to their sources. After that,
 * selection travels both ways: a change of the root's selectedSources reaches showRootSelection,
 * and a selection made in the view reaches the root through selectionDidChange.
 * m_showingRootSelection keeps the first path from setting off the second.
 */
#include "TWSourceListOutlineView.h"

#include "StringTable.h"
#include "TWRootSource.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QHeaderView>

namespace {

constexpr int sourceRole = Qt::UserRole + 1;

// The rows hold unowned pointers, so a result is valid only as long as the source tree that
// rebuild read still exists.
TWSourceViewController *sourceAt(const QModelIndex &index)
{
    return static_cast<TWSourceViewController *>(index.data(sourceRole).value<void *>());
}

} // namespace

TWSourceListOutlineView::TWSourceListOutlineView(QWidget *parent)
    : QTreeView(parent), m_model(new QStandardItemModel(this))
{
    setAccessibleName(foundation::localizedString(QStringLiteral("Shelves")));
    setModel(m_model);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Connected after setModel, because setModel gives the view a new selection model.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TWSourceListOutlineView::selectionDidChange);
}

TWSourceListOutlineView::~TWSourceListOutlineView() = default;

void TWSourceListOutlineView::setRootSource(TWRootSource *rootSource)
{
    // The old observation ends first, so no change from the former root arrives while the rows are
    // replaced.
    m_selectionObservation.reset();
    m_rootSource = rootSource;
    rebuild();
    if (!rootSource)
        return;
    m_selectionObservation = rootSource->observe(QStringLiteral("selectedSources"), {},
                                                 [this](const foundation::KeyValueChange &) { showRootSelection(); });
    showRootSelection();
}

void TWSourceListOutlineView::rebuild()
{
    m_model->clear();
    if (!m_rootSource)
        return;
    for (const auto &header : m_rootSource->childSources()) {
        auto *headerItem = new QStandardItem(header->title().toUpper());
        headerItem->setData(QVariant::fromValue<void *>(header.get()), sourceRole);
        // A header is enabled but not selectable, so a click on it can't make it one of the
        // selected sources.
        headerItem->setFlags(Qt::ItemIsEnabled);
        QFont font = headerItem->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        headerItem->setFont(font);
        appendSources(headerItem, header.get());
        m_model->appendRow(headerItem);
    }
    expandAll();
}

void TWSourceListOutlineView::appendSources(QStandardItem *parent, TWSourceViewController *source)
{
    for (const auto &child : source->childSources()) {
        // Skipping a source skips its whole branch, even children that would be visible on their
        // own.
        if (!child->wantsVisibilityWhenStatic())
            continue;
        auto *item = new QStandardItem(child->icon(), child->title());
        item->setData(QVariant::fromValue<void *>(child.get()), sourceRole);
        item->setFlags(child->hasView() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled);
        appendSources(item, child.get());
        parent->appendRow(item);
    }
}

QModelIndex TWSourceListOutlineView::indexOfSource(const TWSourceViewController *source) const
{
    if (!source)
        return {};
    // The search begins at the first row, goes down through the children and stops at one hit;
    // without a hit, value(0) gives an invalid index.
    const QModelIndexList found =
        m_model->match(m_model->index(0, 0), sourceRole, QVariant::fromValue<void *>(const_cast<TWSourceViewController *>(source)), 1,
                       Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

bool TWSourceListOutlineView::scrollSourceToVisible(TWSourceViewController *source, bool animate)
{
    Q_UNUSED(animate);
    const QModelIndex index = indexOfSource(source);
    // A row that is only partly inside the viewport still counts as hidden and is scrolled to.
    if (!index.isValid() || viewport()->rect().contains(visualRect(index)))
        return false;
    scrollTo(index);
    return true;
}

void TWSourceListOutlineView::showRootSelection()
{
    QItemSelection selection;
    for (TWSourceViewController *source : m_rootSource->selectedSources())
        if (const QModelIndex index = indexOfSource(source); index.isValid())
            selection.select(index, index);
    // Without the flag, selected sources that have no row would be lost: the reduced selection
    // would come back through selectionDidChange and overwrite the root's.
    m_showingRootSelection = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!selection.isEmpty())
        selectionModel()->setCurrentIndex(selection.indexes().constFirst(), QItemSelectionModel::NoUpdate);
    m_showingRootSelection = false;
}

void TWSourceListOutlineView::selectionDidChange()
{
    if (m_showingRootSelection || !m_rootSource)
        return;
    QList<TWSourceViewController *> sources;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        sources.append(sourceAt(index));
    m_rootSource->setSelectedSources(sources);
}
