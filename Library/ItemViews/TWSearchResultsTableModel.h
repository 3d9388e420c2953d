#pragma once

#include <QtCore/QAbstractTableModel>
#include <QtCore/QList>

#include <memory>

class TWSearchResultsTableRowObject;

// The rows of the search results table as one column: each index stands for its row object (whose cell view the
// controller puts in place); the size hint is the row's height; only item rows can be selected. Main thread only.
class TWSearchResultsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The row object of an index, as a pointer.
    static constexpr int RowObjectRole = Qt::UserRole + 1;

    explicit TWSearchResultsTableModel(QObject *parent = nullptr);

    const QList<std::shared_ptr<TWSearchResultsTableRowObject>> &rowObjects() const { return m_rowObjects; }
    void setRowObjects(const QList<std::shared_ptr<TWSearchResultsTableRowObject>> &rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<std::shared_ptr<TWSearchResultsTableRowObject>> m_rowObjects;
};
