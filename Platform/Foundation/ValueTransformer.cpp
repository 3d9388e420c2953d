/*
 * Keeps named value transformers in one process-wide table and supplies the default reverse
 * behaviour. The built-in transformers wrap plain functions, and the three static functions reach
 * the table through registry() and hold its mutex while they touch it. The transformations
 * themselves run outside that lock.
 */
#include "ValueTransformer.h"

#include "KeyValueCoding.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>

#include <functional>

namespace foundation {

namespace {

class FunctionTransformer : public ValueTransformer {
public:
    FunctionTransformer(std::function<QVariant(const QVariant &)> function, bool reversible)
        : m_function(std::move(function)), m_reversible(reversible)
    {}
    QVariant transformedValue(const QVariant &value) const override { return m_function(value); }
    // Pass true only for a function that undoes itself, since the inherited reverse applies the
    // same function again: negation turns true into false and then back into true.
    bool allowsReverseTransformation() const override { return m_reversible; }

private:
    std::function<QVariant(const QVariant &)> m_function;
    bool m_reversible;
};

struct Registry {
    QMutex mutex;
    QHash<QString, std::shared_ptr<ValueTransformer>> transformers{
        {NegateBooleanTransformerName,
         std::make_shared<FunctionTransformer>([](const QVariant &value) { return !value.toBool(); }, true)},
        {IsNilTransformerName,
         std::make_shared<FunctionTransformer>([](const QVariant &value) { return isNil(value); }, false)},
        {IsNotNilTransformerName,
         std::make_shared<FunctionTransformer>([](const QVariant &value) { return !isNil(value); }, false)},
    };
};

Registry &registry()
{
    // Built on first use, which C++ makes safe when several threads arrive at once.
    static Registry instance;
    return instance;
}

} // namespace

ValueTransformer::~ValueTransformer() = default;

bool ValueTransformer::allowsReverseTransformation() const
{
    return false;
}

QVariant ValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    return allowsReverseTransformation() ? transformedValue(value) : QVariant();
}

void ValueTransformer::setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString &name)
{
    Registry &instance = registry();
    const QMutexLocker locker(&instance.mutex);
    if (transformer)
        instance.transformers.insert(name, std::move(transformer));
    else
        instance.transformers.remove(name);
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(const QString &name)
{
    Registry &instance = registry();
    const QMutexLocker locker(&instance.mutex);
    // An unknown name yields a null pointer. The shared pointer keeps a found transformer alive
    // even if its name is removed or replaced meanwhile.
    return instance.transformers.value(name);
}

QStringList ValueTransformer::valueTransformerNames()
{
    Registry &instance = registry();
    const QMutexLocker locker(&instance.mutex);
    QStringList names = instance.transformers.keys();
    // QHash keeps no order, so sorting makes the result predictable.
    names.sort();
    return names;
}

} // namespace foundation
