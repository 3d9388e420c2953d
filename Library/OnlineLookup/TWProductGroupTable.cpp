/*
 * Inverts a property list that maps media types to arrays of product groups into a hash looked up
 * by group. The builder checks the shape of the list as it goes and gives up at the first fault,
 * while the shared accessor runs it once on the application's own resource and keeps the result
 * for the life of the process.
 */
#include "TWProductGroupTable.h"

#include "Bundle.h"
#include "Error.h"
#include "PropertyListSerialization.h"
#include "TWCatalogueMediaTypes.h"

namespace TW {

namespace {

foundation::Error tableError(const QString &description)
{
    return foundation::Error(TWErrorDomain, 500, {{foundation::LocalizedDescriptionKey, description}});
}

} // namespace

ProductGroupTable TWMakeProductGroupToMediaTypeTable(const QString &path, foundation::Error *error)
{
    // Details of a read failure are not passed on: a failed read, an empty path and a list of
    // another type all end in the "cannot be read as a dictionary" error.
    foundation::Error readError;
    const QVariant plist =
        path.isEmpty()
            ? QVariant()
            : foundation::PropertyListSerialization::propertyListWithContentsOfFile(path, nullptr, &readError);
    // Returns a fresh empty table, so rows gathered before the fault never reach the caller. A
    // null `error` is accepted.
    const auto fail = [&](const QString &description) {
        if (error)
            *error = tableError(description);
        return ProductGroupTable();
    };
    if (plist.typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("The product-group table \"%1\" cannot be read as a dictionary.").arg(path));
    ProductGroupTable table;
    const QVariantMap mediaTypes = plist.toMap();
    for (auto it = mediaTypes.cbegin(); it != mediaTypes.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantList)
            return fail(QStringLiteral("The product groups of \"%1\" are not an array.").arg(it.key()));
        for (const QVariant &group : it.value().toList()) {
            if (group.typeId() != QMetaType::QString)
                return fail(QStringLiteral("A product group of \"%1\" is not text.").arg(it.key()));
            const QString name = group.toString();
            if (table.contains(name))
                return fail(QStringLiteral("The product group \"%1\" is listed more than once.").arg(name));
            // Turns the list round: an entry "M" holding "a" and "b" gives the rows a to M and b
            // to M. The check above matters because insert() would silently replace an earlier
            // row.
            table.insert(name, it.key());
        }
    }
    return table;
}

const ProductGroupTable &TWKnownProductGroupNamesToMediaTypeTable()
{
    // Initialisation of a local static runs once even when several threads arrive together; the
    // others wait for it.
    static const ProductGroupTable table = [] {
        foundation::Error error;
        const QString path = foundation::Bundle::main().pathForResource(
            QStringLiteral("BramblyLibraryMediaTypeToAmazonProductGroupMap"), QStringLiteral("plist"));
        ProductGroupTable built = TWMakeProductGroupToMediaTypeTable(path, &error);
        if (error)
            qFatal("%s", qPrintable(error.localizedDescription()));
        return built;
    }();
    return table;
}

} // namespace TW
