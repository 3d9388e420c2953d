#pragma once

#include <QtCore/QString>

// The identifiers the source list makes its row and cell views by.
namespace TWSourceListViewIdentifiers {
// The column's identifier: the cell of an ordinary source.
inline QString sourceColumn()
{
    return QStringLiteral("SourceColumn");
}
inline QString shelvesGroupCell()
{
    return QStringLiteral("shelvesGroupCell");
}
inline QString ghostCell()
{
    return QStringLiteral("ghostCell");
}
// The standard row view, and the row of a ghost source.
inline QString rowView()
{
    return QStringLiteral("TableRowView");
}
inline QString ghostedAddSource()
{
    return QStringLiteral("ghostedAddSource");
}
} // namespace TWSourceListViewIdentifiers
