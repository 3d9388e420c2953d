#pragma once

#include <QtCore/QAbstractTableModel>

#include <utility>

class TWSearchResultsViewController;

// The rows of the search results table as one column, read from the controller as the table asks for them: each
// index stands for its row object (whose cell view the controller puts in place); the size hint is the row's
// height; only item rows can be selected. Main thread only.
class TWSearchResultsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The row object of an index, as a pointer.
    static constexpr int RowObjectRole = Qt::UserRole + 1;

    explicit TWSearchResultsTableModel(const TWSearchResultsViewController *controller, QObject *parent = nullptr);

    // Runs `replaceRows`, which changes the controller's rows, as a reset of the model.
    template <class ReplaceRows> void resetRows(ReplaceRows &&replaceRows)
    {
        beginResetModel();
        std::forward<ReplaceRows>(replaceRows)();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const TWSearchResultsViewController *m_controller;
};
