/*
 * Builds the lookup from format name to geometry class, crop flags and optional size out of a
 * property list, and answers queries on it. Loading is lenient per entry and strict as a whole: a
 * bad entry is logged and skipped, but a table that ends up empty or without its default raises.
 * Queries can therefore rely on a class being set in each description, and callers that fall back
 * to the default format will find it. After building, the table is only read.
 */
#include "TWPhysicalFormatTable.h"

#include "BKSafePlistReader.h"
#include "Bundle.h"
#include "Exception.h"
#include "TWSceneKitMediumGeometryNode.h"
#include "TWSceneKitMediumGeometryNodeClassRegistry.h"

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>

#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcPhysicalFormats, "brambly.bookshelf.formats", QtInfoMsg)

const QString inconsistencyException = QStringLiteral("NSInternalInconsistencyException");

// Gives no reader when the resource is missing or cannot be opened; tableFromPlistReader then
// finds no formats and raises, so this needs no error of its own.
std::optional<BKSafePlistReader> readerForBundleResource(const QString &resourceName)
{
    const QString path = foundation::Bundle::main().pathForResource(resourceName, QString());
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return BKSafePlistReader::initWithPlistData(file.readAll());
}

// A property-list boolean, or YES when the value is absent or not a number.
bool flagForKey(const BKSafePlistReader &entry, const QString &key)
{
    // Only a value that reads as a number is asked for its truth, so an entry has to state false
    // outright to switch a crop off.
    const QVariant number = entry.numberForKey(key);
    return number.isValid() ? entry.boolForKey(key) : true;
}

// The number a text starts with, after white space ("2.5 in" reads 2.5); 0 when it starts with none.
double leadingNumber(const QString &text)
{
    // The exponent counts only when complete: "1e3x" reads 1000, while "5e" reads 5.
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)"));
    const QRegularExpressionMatch match = number.match(text.trimmed());
    const double value = match.hasMatch() ? match.captured().toDouble() : 0.0;
    // A number too large for a double comes back as infinity; as 0 it is turned down by
    // dimensionsFromString like any other unusable size.
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

// Built once, on first use. If building raises, nothing is kept and the next call reads the
// resource again.
const TWPhysicalFormatTable &TWPhysicalFormatTable::sharedTable()
{
    static const TWPhysicalFormatTable table =
        tableFromPlistReader(readerForBundleResource(resourceName), resourceName);
    return table;
}

TWPhysicalFormatTable TWPhysicalFormatTable::tableFromPlistReader(const std::optional<BKSafePlistReader> &reader,
                                                                  const QString &resourceName)
{
    TWPhysicalFormatTable table;
    const TWSceneKitMediumGeometryNodeClass &baseClass = TWSceneKitMediumGeometryNode::classObject();
    if (reader) {
        for (const QString &physicalFormat : *reader) {
            if (physicalFormat.isEmpty()) {
                qCWarning(lcPhysicalFormats).noquote()
                    << QStringLiteral("%1: empty physical format string, skipping").arg(resourceName);
                continue;
            }
            // An entry that is not a dictionary gives no reader and so an empty class name.
            // Reading the flags through the entry further down relies on the registry having no
            // class under that name.
            const std::optional<BKSafePlistReader> entry = reader->safeReaderWithDictionaryForKey(physicalFormat);
            const QString className =
                entry ? entry->stringForKey(QStringLiteral("mediumGeometryNodeClass")).value_or(QString()) : QString();
            const TWSceneKitMediumGeometryNodeClass *geometryClass =
                TWSceneKitMediumGeometryNodeClassRegistry::classNamed(className);
            if (!geometryClass) {
                qCWarning(lcPhysicalFormats).noquote()
                    << QStringLiteral("%1: no runtime class available named '%2' for physical format '%3', skipping")
                           .arg(resourceName, className, physicalFormat);
                continue;
            }
            // A registered name is not enough: the class must derive from the general geometry
            // node, which is what users of a description expect to get.
            if (!geometryClass->isSubclassOfClass(baseClass)) {
                qCWarning(lcPhysicalFormats).noquote()
                    << QStringLiteral("%1: geometry class '%2' for physical format '%3' is not a subclass of %4, "
                                      "skipping")
                           .arg(resourceName, className, physicalFormat, baseClass.className());
                continue;
            }
            TWPhysicalFormatDescription description;
            description.mediumGeometryNodeClass = geometryClass;
            description.cropWhiteAroundCoverImage = flagForKey(*entry, QStringLiteral("cropWhiteAroundCoverImage"));
            description.cropCoverImageBasedOnCorners =
                flagForKey(*entry, QStringLiteral("cropCoverImageBasedOnCorners"));
            // Text that cannot be read as a size leaves the dimensions unset, just as a missing
            // key does. The format stays usable and takes its class's model size.
            if (const auto text = entry->stringForKey(QStringLiteral("dimensionsInInches")))
                description.dimensions = dimensionsFromString(*text);
            table.m_descriptions.insert(physicalFormat, description);
        }
    }
    // Tested before the default so that a missing or wholly unusable list gets its own message
    // instead of being reported as a missing default.
    if (table.m_descriptions.isEmpty())
        throw foundation::Exception(
            inconsistencyException,
            QStringLiteral("%1: Unable to load any physical formats (unable to continue!)").arg(resourceName));
    // TWPhysicalFormatRule returns this name for any item it cannot place, so a table without it
    // could not serve those items.
    if (!table.m_descriptions.contains(defaultPhysicalFormat))
        throw foundation::Exception(inconsistencyException,
                                    QStringLiteral("%1: No physical format found for '%2' (unable to continue!)")
                                        .arg(resourceName, defaultPhysicalFormat));
    return table;
}

// "6 in, 9, 1.5" gives (6, 9, 1.5). "6,9" has too few parts, "6,x,1" has a part that reads 0, and
// a decimal comma as in "2,5,9,1" makes four parts; these three give none.
std::optional<QVector3D> TWPhysicalFormatTable::dimensionsFromString(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 3)
        return std::nullopt;
    double values[3];
    for (int i = 0; i < 3; ++i) {
        values[i] = leadingNumber(parts[i]);
        if (!(values[i] > 0.0))
            return std::nullopt;
    }
    return QVector3D(float(values[0]), float(values[1]), float(values[2]));
}

// The pointer leads into the table's own hash, so it must not outlive the table. Pointers from the
// shared table stay good for the life of the process.
const TWPhysicalFormatDescription *
TWPhysicalFormatTable::descriptionForPhysicalFormat(const QString &physicalFormat) const
{
    const auto it = m_descriptions.constFind(physicalFormat);
    return it == m_descriptions.constEnd() ? nullptr : &it.value();
}

QVector3D TWPhysicalFormatTable::defaultDimensionsForPhysicalFormat(const QString &physicalFormat) const
{
    const TWPhysicalFormatDescription *description = descriptionForPhysicalFormat(physicalFormat);
    if (!description)
        return {};
    // The class pointer needs no test, since tableFromPlistReader stores a description only after
    // finding its class.
    return description->dimensions ? *description->dimensions
                                   : description->mediumGeometryNodeClass->modelDimensionsInInches();
}

QSet<QString> TWPhysicalFormatTable::physicalFormats() const
{
    const QStringList names = m_descriptions.keys();
    return QSet<QString>(names.cbegin(), names.cend());
}
