#include "TWSearchResultCellViewPool.h"

#include "TWLAbstractMediumSearchResultTableCellView.h"
#include "TWSearchResultsTableRowObject.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLayout>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>

namespace {

class CellReturningDelegate : public QStyledItemDelegate {
public:
    CellReturningDelegate(TWSearchResultCellViewPool *pool, QObject *parent) : QStyledItemDelegate(parent), m_pool(pool)
    {}

    // The table calls this for the cells it no longer shows: on a reset of its rows and on closing one row's cell.
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        auto *cell = qobject_cast<TWLAbstractMediumSearchResultTableCellView *>(editor);
        if (!cell || !m_pool) {
            QStyledItemDelegate::destroyEditor(editor, index);
            return;
        }
        // The table watches the widgets it shows; a waiting cell is none of its business.
        cell->removeEventFilter(parent());
        m_pool->giveBack(cell);
    }

private:
    QPointer<TWSearchResultCellViewPool> m_pool;
};

} // namespace

TWSearchResultCellViewPool::TWSearchResultCellViewPool(QObject *parent)
    : QObject(parent), m_waitingRoom(std::make_unique<QWidget>())
{}

TWSearchResultCellViewPool::~TWSearchResultCellViewPool() = default;

TWLAbstractMediumSearchResultTableCellView *
TWSearchResultCellViewPool::takeCell(TWSearchResultsViewController *controller)
{
    if (m_waiting.isEmpty())
        return new TWLAbstractMediumSearchResultTableCellView(controller);
    TWLAbstractMediumSearchResultTableCellView *cell = m_waiting.takeLast();
    cell->setController(controller);
    return cell;
}

void TWSearchResultCellViewPool::giveBack(TWLAbstractMediumSearchResultTableCellView *cell)
{
    cell->setObjectValue(nullptr);
    cell->setParent(m_waitingRoom.get());
    cell->setController(nullptr);
    m_waiting.append(cell);
}

void TWSearchResultCellViewPool::makeCellsAhead(int count)
{
    while (m_waiting.size() < count) {
        auto *cell = new TWLAbstractMediumSearchResultTableCellView(nullptr, m_waitingRoom.get());
        // Polished and laid out now, as showing it the first time would.
        cell->ensurePolished();
        cell->layout()->activate();
        m_waiting.append(cell);
    }
}

QAbstractItemDelegate *TWSearchResultCellViewPool::makeItemDelegate(QObject *parent)
{
    return new CellReturningDelegate(this, parent);
}
