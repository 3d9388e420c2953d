#pragma once

#include <QtCore/QItemSelectionModel>

#include <functional>
#include <optional>

// The selection model of the source list. Every selection the view proposes (clicks, keys, drags) is first turned
// into the rows it would leave selected and handed to a filter, which answers the rows to select instead, or
// nothing to refuse the change; the root source filters with its selection rules. Selections made while the filter
// is bypassed (the root selecting rows itself) and changes caused by the model's own row removals pass unchanged.
// Owned by the outline view; main thread only.
class TWSourceListSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    using Filter = std::function<std::optional<QModelIndexList>(const QModelIndexList &proposedRows)>;

    TWSourceListSelectionModel(QAbstractItemModel *model, QObject *parent);
    ~TWSourceListSelectionModel() override;

    void setFilter(Filter filter) { m_filter = std::move(filter); }
    // While bypassed, selections apply as asked; nests.
    void beginBypassingFilter() { ++m_bypassCount; }
    void endBypassingFilter() { --m_bypassCount; }

    using QItemSelectionModel::select;
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;

private:
    Filter m_filter;
    int m_bypassCount = 0;
};
