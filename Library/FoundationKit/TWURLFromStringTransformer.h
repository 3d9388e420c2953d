#pragma once

#include "ValueTransformer.h"

// Shows URLs as text and reads them back: a string becomes a URL, a URL its absolute string. Bindings find it
// under its class name, which name() registers the first time it is asked for. Any thread.
class TWURLFromStringTransformer : public foundation::ValueTransformer {
public:
    // "TWURLFromStringTransformer", registered.
    static QString name();

    // A URL for a string that is one; nil for nil, the empty string and text that is no URL.
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    // The URL's absolute string; nil for anything but a URL.
    QVariant reverseTransformedValue(const QVariant &value) const override;
};
