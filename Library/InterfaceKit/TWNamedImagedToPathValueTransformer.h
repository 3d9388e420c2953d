#pragma once

#include "ValueTransformer.h"

#include <QtCore/QMetaType>

// Turns an image name into the path of that image among the application's resources, for bindings that want a file
// (names follow TWImageResourcePath.h). Bindings find it under its class name, which name() registers the first time
// it is asked for. Any thread.
class TWNamedImagedToPathValueTransformer : public foundation::ValueTransformer {
public:
    // "TWNamedImagedToPathValueTransformer", registered.
    static QString name();
    // The transformed values are strings.
    static QMetaType transformedValueClass() { return QMetaType(QMetaType::QString); }

    // The path for a string naming an image that exists; nil otherwise.
    QVariant transformedValue(const QVariant &value) const override;
};
