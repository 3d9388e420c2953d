#pragma once

#include "ValueTransformer.h"

// Black for a true value, the disabled text colour for a false or missing one: text that fades when its item is
// off. Bindings find it under its class name, which name() registers the first time it is asked
// for. Any thread.
class BKGrayOrBlackColorFromBooleanTransformer : public foundation::ValueTransformer {
public:
    // "BKGrayOrBlackColorFromBooleanTransformer", registered.
    static QString name();

    // A QColor.
    QVariant transformedValue(const QVariant &value) const override;
};
