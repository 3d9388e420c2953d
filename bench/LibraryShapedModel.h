#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

// A model shaped like the catalogue's: an item with 60 attributes and 5 relationships, shelves, tags and people.
namespace bench {

QByteArray libraryShapedModelJSON();

// The item's attribute names and types, in the order the plain SQLite baseline creates its columns.
struct AttributeSpec {
    QString name;
    QString type; // "string", "integer64", "double", "date", "boolean"
};
const QList<AttributeSpec> &itemAttributes();

// The value item `index` gets for an attribute; deterministic, so both sides write the same data.
QVariant itemValue(const AttributeSpec &attribute, int index);

} // namespace bench
