#include "TWSearchResultsTableModel.h"

#include "TWSearchResultsTableRowObject.h"
#include "TWSearchResultsViewController.h"

#include <QtCore/QSize>

TWSearchResultsTableModel::TWSearchResultsTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void TWSearchResultsTableModel::setRowObjects(const QList<std::shared_ptr<TWSearchResultsTableRowObject>> &rows)
{
    beginResetModel();
    m_rowObjects = rows;
    endResetModel();
}

int TWSearchResultsTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rowObjects.size());
}

int TWSearchResultsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant TWSearchResultsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowObjects.size())
        return {};
    const TWSearchResultsTableRowObject *row = m_rowObjects[index.row()].get();
    switch (role) {
    case RowObjectRole:
        return QVariant::fromValue(static_cast<QObject *>(const_cast<TWSearchResultsTableRowObject *>(row)));
    case Qt::SizeHintRole:
        return QSize(0, TWSearchResultsViewController::heightOfRowWithCellIdentifier(row->cellIdentifier()));
    case Qt::AccessibleTextRole:
        return row->headerDisplayName();
    default:
        return {};
    }
}

Qt::ItemFlags TWSearchResultsTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_rowObjects.size())
        return Qt::NoItemFlags;
    const QString &identifier = m_rowObjects[index.row()]->cellIdentifier();
    if (TWSearchResultsViewController::rowWithCellIdentifierCanBeSelected(identifier))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Disabled, so the arrow keys pass over headers and status lines (their cell views stay usable).
    return Qt::NoItemFlags;
}
