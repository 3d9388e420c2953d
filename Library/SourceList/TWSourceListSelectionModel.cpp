/*
 * Puts a filter between the selection the view asks for and the one that is applied. The command
 * is played out on a list of rows, the filter answers with its own list, and the base class then
 * replaces the whole selection with that answer.
 */
#include "TWSourceListSelectionModel.h"

#include <QtCore/QSet>

TWSourceListSelectionModel::TWSourceListSelectionModel(QAbstractItemModel *model, QObject *parent)
    : QItemSelectionModel(model, parent)
{}

TWSourceListSelectionModel::~TWSourceListSelectionModel() = default;

void TWSourceListSelectionModel::select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command)
{
    // NoUpdate changes nothing, so there is nothing to ask the filter.
    if (!m_filter || m_bypassCount > 0 || command == QItemSelectionModel::NoUpdate) {
        QItemSelectionModel::select(selection, command);
        return;
    }
    // The rows the command would leave selected (the list selects whole rows of one column).
    QList<QPersistentModelIndex> proposed;
    // Without Clear the current rows are the starting point. With rows 1 and 3 selected, toggling
    // 3 proposes row 1, selecting 4 proposes 1, 3 and 4, and clear-and-select of 5 proposes 5
    // alone.
    if (!command.testFlag(QItemSelectionModel::Clear))
        for (const QModelIndex &row : selectedRows())
            proposed.append(row);
    QList<QPersistentModelIndex> asked;
    // Each row is taken once, through its column 0 index, so duplicates cannot toggle a row twice.
    for (const QModelIndex &index : selection.indexes())
        if (index.column() == 0 && !asked.contains(index.siblingAtColumn(0)))
            asked.append(index.siblingAtColumn(0));
    for (const QPersistentModelIndex &row : std::as_const(asked)) {
        const bool selected = proposed.contains(row);
        if (command.testFlag(QItemSelectionModel::Toggle)) {
            if (selected)
                proposed.removeAll(row);
            else
                proposed.append(row);
        } else if (command.testFlag(QItemSelectionModel::Deselect)) {
            proposed.removeAll(row);
        } else if (command.testFlag(QItemSelectionModel::Select) && !selected) {
            proposed.append(row);
        }
    }
    QModelIndexList rows;
    for (const QPersistentModelIndex &row : std::as_const(proposed))
        rows.append(row);
    const std::optional<QModelIndexList> answer = m_filter(rows);
    // No answer differs from an empty list, which goes on to clear the selection.
    if (!answer)
        return; // refused: the selection stays as it is
    QItemSelection filtered;
    for (const QModelIndex &row : *answer)
        filtered.select(row, row);
    QItemSelectionModel::select(filtered, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
