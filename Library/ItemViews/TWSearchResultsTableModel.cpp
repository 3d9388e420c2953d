/*
 * Feeds the results table straight from the controller, keeping no rows of its own, so a change of
 * the controller's list has to run inside resetRows or the table would work with outdated counts
 * and indexes. Height and flags are worked out from a row's cell identifier alone. RowObjectRole
 * and the name of an unselectable row go through rowObjectAtRow instead, which makes an item's row
 * object on first request.
 */
#include "TWSearchResultsTableModel.h"

#include "TWSearchResultsTableRowObject.h"
#include "TWSearchResultsViewController.h"

#include <QtCore/QSize>

TWSearchResultsTableModel::TWSearchResultsTableModel(const TWSearchResultsViewController *controller, QObject *parent)
    : QAbstractTableModel(parent), m_controller(controller)
{
}

int TWSearchResultsTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_controller->contentRowCount());
}

int TWSearchResultsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant TWSearchResultsTableModel::data(const QModelIndex &index, int role) const
{
    // The row is compared with the live count, so an index past the end of a shortened list gets
    // an empty answer.
    if (!index.isValid() || index.row() >= m_controller->contentRowCount())
        return {};
    switch (role) {
    case RowObjectRole:
        return QVariant::fromValue(static_cast<QObject *>(m_controller->rowObjectAtRow(index.row())));
    // An item row answers QSize(0, 78); the width of 0 carries no wish, since the table stretches
    // its single column.
    case Qt::SizeHintRole:
        return QSize(0, TWSearchResultsViewController::heightOfRowWithCellIdentifier(
                            m_controller->cellIdentifierAtRow(index.row())));
    case Qt::AccessibleTextRole:
        // Item rows have no name of their own, and are not made for asking.
        if (TWSearchResultsViewController::rowWithCellIdentifierCanBeSelected(
                m_controller->cellIdentifierAtRow(index.row())))
            return {};
        return m_controller->rowObjectAtRow(index.row())->headerDisplayName();
    default:
        return {};
    }
}

Qt::ItemFlags TWSearchResultsTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_controller->contentRowCount())
        return Qt::NoItemFlags;
    if (TWSearchResultsViewController::rowWithCellIdentifierCanBeSelected(
            m_controller->cellIdentifierAtRow(index.row())))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Disabled, so the arrow keys pass over headers and status lines (their cell views stay usable).
    return Qt::NoItemFlags;
}
