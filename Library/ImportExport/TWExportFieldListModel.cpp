/*
 * Lets a table view read and tick the exporter's own field list without keeping a copy. Reads go
 * through data and a click on a check box through setData, which changes the field and then emits
 * dataChanged so that listeners can count the ticks again. Rows are looked up afresh on each call,
 * so the model has no state of its own to keep in step.
 */
#include "TWExportFieldListModel.h"

#include "TWSelectedFieldExporter.h"

#include <QtGui/QFont>

TWExportFieldListModel::TWExportFieldListModel(TWSelectedFieldExporter &exporter, QObject *parent)
    : QAbstractTableModel(parent), m_exporter(exporter)
{}

int TWExportFieldListModel::rowCount(const QModelIndex &parent) const
{
    // Only the root has rows; answering the same count for a valid parent would turn the table
    // into an endless tree.
    return parent.isValid() ? 0 : int(m_exporter.availableFields().size());
}

int TWExportFieldListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant TWExportFieldListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TWSelectedFieldExporter::Field &field = m_exporter.availableFields().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return field.name;
    case Qt::CheckStateRole:
        return field.isSelected ? Qt::Checked : Qt::Unchecked;
    case Qt::FontRole: {
        QFont font;
        font.setPointSize(TWSelectedFieldExporter::miniFontSize);
        return font;
    }
    case Qt::ToolTipRole:
        return field.key;
    default:
        return {};
    }
}

bool TWExportFieldListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::CheckStateRole)
        return false;
    TWSelectedFieldExporter::Field &field = m_exporter.availableFields()[index.row()];
    const bool selected = value.toInt() == Qt::Checked;
    // An unchanged value is accepted, but without a signal, so listeners are not woken for
    // nothing.
    if (field.isSelected == selected)
        return true;
    field.isSelected = selected;
    // The field is stored before the signal goes out, because the button row's listener reads the
    // exporter's fields and not the model.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TWExportFieldListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without Qt::ItemIsEditable the name cannot be typed over; the check box still reaches
    // setData.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant TWExportFieldListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Fields");
    return {};
}
