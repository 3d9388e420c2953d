#pragma once

#include "ValueTransformer.h"

// Device white 0.4 for a true value, white 0.7 for a false or missing one: text that lightens when its item is
// off. Bindings find it under its class name, which name() registers the first time it is asked
// for. Any thread.
class BKLightGrayOrGrayColorFromBooleanTransformer : public foundation::ValueTransformer {
public:
    // "BKLightGrayOrGrayColorFromBooleanTransformer", registered.
    static QString name();

    // A QColor.
    QVariant transformedValue(const QVariant &value) const override;
};
