#pragma once

#include "TWPhysicalFormatDescription.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

class BKSafePlistReader;

// The physical formats the shelf can draw, by name, as the resource "Physical Formats.plist" lists them: the root
// dictionary maps each name to {"mediumGeometryNodeClass", "dimensionsInInches" ("w,h,d"),
// "cropWhiteAroundCoverImage", "cropCoverImageBasedOnCorners"}. Entries that cannot be used are logged and left out.
// The shared table is read once per process; any thread.
class TWPhysicalFormatTable {
public:
    static inline const QString resourceName = QStringLiteral("Physical Formats.plist");
    static inline const QString defaultPhysicalFormat = QStringLiteral("default");

    // The table of the main bundle's resource. Raises foundation::Exception (NSInternalInconsistencyException) when
    // it holds no usable format or no "default".
    static const TWPhysicalFormatTable &sharedTable();
    // The table of a property list (none: no data, or a root that is not a dictionary); raises as sharedTable() does.
    // Class names are looked up in TWSceneKitMediumGeometryNodeClassRegistry.
    static TWPhysicalFormatTable tableFromPlistReader(const std::optional<BKSafePlistReader> &reader,
                                                      const QString &resourceName);
    // Width, height and depth from "w,h,d" (a part that is not a number reads 0); none unless there are exactly
    // three parts, all greater than 0.
    static std::optional<QVector3D> dimensionsFromString(const QString &text);

    // Null for a name not in the table.
    const TWPhysicalFormatDescription *descriptionForPhysicalFormat(const QString &physicalFormat) const;
    // The format's own size, else its class's model size; (0, 0, 0) for a format not in the table.
    QVector3D defaultDimensionsForPhysicalFormat(const QString &physicalFormat) const;
    bool containsPhysicalFormat(const QString &physicalFormat) const { return m_descriptions.contains(physicalFormat); }
    QSet<QString> physicalFormats() const;

private:
    QHash<QString, TWPhysicalFormatDescription> m_descriptions;
};
