/*
 * Describes a synthetic library model as JSON and supplies repeatable values for its main entity.
 * The attribute list is the shared source: the JSON declares Item from it, and a caller can pass
 * each entry with an item index to get the value to store. Values depend only on the attribute and
 * the index, so the same data can be produced again without keeping it.
 */
#include "LibraryShapedModel.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace bench {

const QList<AttributeSpec> &itemAttributes()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<AttributeSpec> attributes = [] {
        QList<AttributeSpec> list{{QStringLiteral("uuidString"), QStringLiteral("string")},
                                  {QStringLiteral("title"), QStringLiteral("string")}};
        const QStringList types{QStringLiteral("string"), QStringLiteral("integer64"), QStringLiteral("double"),
                                QStringLiteral("date"), QStringLiteral("boolean")};
        // The list's size ends the loop, so the total stays 60 if a named attribute is added
        // above, with one generated field fewer. Now it yields field0 to field57, with types
        // repeating every five: field0 and field5 are strings, field1 is an integer64.
        for (int i = 0; list.size() < 60; ++i)
            list.append({QStringLiteral("field%1").arg(i), types.at(i % types.size())});
        return list;
    }();
    return attributes;
}

// The two named attributes are tested before the types, because both are strings and would
// otherwise get the generic text.
QVariant itemValue(const AttributeSpec &attribute, int index)
{
    // The index fills the last group, padded to 12 digits: 42 gives 000000000042. This keeps the
    // identifier distinct for each item.
    if (attribute.name == u"uuidString")
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(index, 12, 10, QLatin1Char('0'));
    if (attribute.name == u"title")
        return QStringLiteral("Item number %1 of the collection").arg(index);
    // Values repeat after 977 items, so many items share one: index 1000 gives "field0 value 23",
    // as index 23 does.
    if (attribute.type == u"string")
        return QStringLiteral("%1 value %2").arg(attribute.name).arg(index % 977);
    // Widened before multiplying, so a large index does not overflow int.
    if (attribute.type == u"integer64")
        return qint64(index) * 7;
    // Quarters are exact in binary floating point, so index 3 gives exactly 0.75.
    if (attribute.type == u"double")
        return index * 0.25;
    // Consecutive items lie one second apart, in UTC so that the local time zone has no effect.
    if (attribute.type == u"date")
        return QDateTime::fromSecsSinceEpoch(1600000000LL + index, Qt::UTC);
    // What remains is boolean, true for even indexes. A new type in the list needs its own branch
    // above, or it would get a boolean.
    return index % 2 == 0;
}

QByteArray libraryShapedModelJSON()
{
    // Only uuidString is marked as indexed.
    QJsonArray attributes;
    for (const AttributeSpec &attribute : itemAttributes())
        attributes.append(QJsonObject{{QStringLiteral("name"), attribute.name},
                                      {QStringLiteral("type"), attribute.type},
                                      {QStringLiteral("indexed"), attribute.name == u"uuidString"}});
    // Each relationship is declared on both sides, and the two entries must name each other:
    // Item.shelf has the inverse items, and Shelf.items has the inverse shelf. Renaming one side
    // means changing the other too.
    const auto relationship = [](const char *name, const char *destination, const char *inverse, bool toMany) {
        return QJsonObject{{QStringLiteral("name"), QLatin1String(name)},
                           {QStringLiteral("destination"), QLatin1String(destination)},
                           {QStringLiteral("inverse"), QLatin1String(inverse)},
                           {QStringLiteral("toMany"), toMany}};
    };
    // Shelf to Item is one-to-many, while tags and creators are many-to-many. Items also relate to
    // each other through similar and similarTo, two separate relationships that are each other's
    // inverse.
    const QJsonArray entities{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Item")},
                    {QStringLiteral("attributes"), attributes},
                    {QStringLiteral("relationships"),
                     QJsonArray{relationship("shelf", "Shelf", "items", false), relationship("tags", "Tag", "items", true),
                                relationship("creators", "Person", "works", true),
                                relationship("similar", "Item", "similarTo", true),
                                relationship("similarTo", "Item", "similar", true)}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Shelf")},
                    {QStringLiteral("attributes"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("name")},
                                                                          {QStringLiteral("type"), QStringLiteral("string")}}}},
                    {QStringLiteral("relationships"), QJsonArray{relationship("items", "Item", "shelf", true)}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Tag")},
                    {QStringLiteral("attributes"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("name")},
                                                                          {QStringLiteral("type"), QStringLiteral("string")}}}},
                    {QStringLiteral("relationships"), QJsonArray{relationship("items", "Item", "tags", true)}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Person")},
                    {QStringLiteral("attributes"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("name")},
                                                                          {QStringLiteral("type"), QStringLiteral("string")}}}},
                    {QStringLiteral("relationships"), QJsonArray{relationship("works", "Item", "creators", true)}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("versionIdentifier"), QStringLiteral("Bench 1")},
                                     {QStringLiteral("entities"), entities}})
        .toJson();
}

} // namespace bench
