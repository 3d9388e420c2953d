#pragma once

#include <QtCore/QAbstractTableModel>

class TWSelectedFieldExporter;

// The field list of a selected-field exporter as a one-column table: each row is a field's display name with a check
// box that edits the field's "isSelected" in place. The exporter must outlive the model.
class TWExportFieldListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TWExportFieldListModel(TWSelectedFieldExporter &exporter, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TWSelectedFieldExporter &m_exporter;
};
