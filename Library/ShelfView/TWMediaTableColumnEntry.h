#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

// One column of a shelf's list as the shelf object stores it: the column's item key path (also its identifier) and
// its width in points when it was last saved. Shelves keep an ordered list of them. A plain value.
struct TWMediaTableColumnEntry {
    static inline const QString keyKey = QStringLiteral("key");
    static inline const QString widthKey = QStringLiteral("width");

    QString key;
    std::optional<double> width;

    // None for a value that is no dictionary or has no non-empty string "key"; a "width" that is no number is
    // left out.
    static std::optional<TWMediaTableColumnEntry> fromPropertyList(const QVariant &value);
    QVariantMap propertyList() const;

    bool operator==(const TWMediaTableColumnEntry &other) const = default;
};
