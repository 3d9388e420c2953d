#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>

namespace foundation {

// Turns model values into displayed ones and, where it allows, back; bindings find transformers by name in the
// process-wide registry. The registry starts with "NSNegateBoolean", "NSIsNil" and "NSIsNotNil". Transformers are
// called on any thread and must not keep state between calls; the registry is thread-safe.
class ValueTransformer {
public:
    virtual ~ValueTransformer();

    virtual QVariant transformedValue(const QVariant &value) const = 0;
    virtual bool allowsReverseTransformation() const;
    // By default the transformation itself when reversible (it is its own inverse), nil otherwise.
    virtual QVariant reverseTransformedValue(const QVariant &value) const;

    // Registering under a taken name replaces the transformer; a null transformer removes the name.
    static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString &name);
    static std::shared_ptr<ValueTransformer> valueTransformerForName(const QString &name);
    static QStringList valueTransformerNames();
};

inline const QString NegateBooleanTransformerName = QStringLiteral("NSNegateBoolean");
inline const QString IsNilTransformerName = QStringLiteral("NSIsNil");
inline const QString IsNotNilTransformerName = QStringLiteral("NSIsNotNil");

} // namespace foundation
