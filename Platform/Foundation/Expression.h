#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <memory>

namespace foundation {

class Expression;
using ExpressionPtr = std::shared_ptr<const Expression>;

// One side of a comparison: a constant, the evaluated object (SELF), a substitution variable ($name), a key path
// read from the evaluated object (it may end in "@count"), or an aggregate of expressions ({a, b}). Immutable and
// shared between predicates; any thread.
class Expression : public std::enable_shared_from_this<Expression> {
public:
    enum class Type { ConstantValue, EvaluatedObject, Variable, KeyPath, Aggregate };

    static ExpressionPtr expressionForConstantValue(const QVariant &value);
    static ExpressionPtr expressionForEvaluatedObject();
    static ExpressionPtr expressionForVariable(const QString &name);
    static ExpressionPtr expressionForKeyPath(const QString &keyPath);
    static ExpressionPtr expressionForAggregate(QList<ExpressionPtr> collection);

    Type expressionType() const { return m_type; }
    const QVariant &constantValue() const { return m_value; }
    const QString &variable() const { return m_text; }
    const QString &keyPath() const { return m_text; }
    const QList<ExpressionPtr> &collection() const { return m_collection; }

    // Raises KeyValueCodingException for a key the object does not answer and for a variable missing from
    // `variables`.
    QVariant expressionValueWithObject(const QVariant &object, const QVariantMap &variables = {}) const;
    // Variables named in `variables` become constants of their values (a value holding an expression becomes that
    // expression); the others stay.
    ExpressionPtr expressionBySubstitutingVariables(const QVariantMap &variables) const;

    bool isEqual(const Expression &other) const;
    size_t hash(size_t seed = 0) const;
    // In the format-string language; parsing it gives an equal expression for property-list constants.
    QString description() const;
    // Every key path this expression reads, aggregates included.
    void collectKeyPaths(QSet<QString> &keyPaths) const;

private:
    explicit Expression(Type type) : m_type(type) {}

    Type m_type;
    QVariant m_value;
    QString m_text; // the variable's name or the key path
    QStringList m_keys;
    QList<ExpressionPtr> m_collection;
};

// The literal of a constant in the format-string language ("text", 12, TRUE, nil, {…}, CAST(…, "NSDate")).
QString formatLiteralForValue(const QVariant &value);

} // namespace foundation

Q_DECLARE_METATYPE(foundation::ExpressionPtr)
