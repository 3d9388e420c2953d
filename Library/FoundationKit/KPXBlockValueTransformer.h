#pragma once

#include "ValueTransformer.h"

#include <QtCore/QMutex>

#include <functional>
#include <memory>

// A one-way value transformer made from a function, so code can register a named transformer for bindings in one
// call without a class of its own. The function runs on whichever thread asks for a transformation.
class KPXBlockValueTransformer : public foundation::ValueTransformer {
public:
    using TransformValueBlock = std::function<QVariant(const QVariant &value)>;

    explicit KPXBlockValueTransformer(TransformValueBlock transformValueBlock = {});

    // Registers a new transformer under the name, replacing any registered before, and answers it.
    static std::shared_ptr<KPXBlockValueTransformer> registerTransformerForName(const QString &name,
                                                                                TransformValueBlock transformation);

    // The function's answer for the value (nil is passed on as nil); nil without a function.
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return false; }

    TransformValueBlock transformValueBlock() const;
    void setTransformValueBlock(TransformValueBlock transformValueBlock);

private:
    mutable QMutex m_mutex;
    TransformValueBlock m_transformValueBlock;
};
