/*
 * Wraps a replaceable function as a value transformer. The mutex guards only the stored function,
 * never its run, so a slow function does not hold up a thread that sets another.
 */
#include "KPXBlockValueTransformer.h"

KPXBlockValueTransformer::KPXBlockValueTransformer(TransformValueBlock transformValueBlock)
    : m_transformValueBlock(std::move(transformValueBlock))
{}

std::shared_ptr<KPXBlockValueTransformer>
KPXBlockValueTransformer::registerTransformerForName(const QString &name, TransformValueBlock transformation)
{
    auto transformer = std::make_shared<KPXBlockValueTransformer>(std::move(transformation));
    // The caller gets the same object that is registered, so a function set on it later also
    // serves lookups by name.
    setValueTransformer(transformer, name);
    return transformer;
}

QVariant KPXBlockValueTransformer::transformedValue(const QVariant &value) const
{
    // A copy, so the function runs outside the lock and may be replaced meanwhile.
    const TransformValueBlock block = transformValueBlock();
    return block ? block(value) : QVariant();
}

KPXBlockValueTransformer::TransformValueBlock KPXBlockValueTransformer::transformValueBlock() const
{
    QMutexLocker lock(&m_mutex);
    return m_transformValueBlock;
}

void KPXBlockValueTransformer::setTransformValueBlock(TransformValueBlock transformValueBlock)
{
    QMutexLocker lock(&m_mutex);
    m_transformValueBlock = std::move(transformValueBlock);
}
