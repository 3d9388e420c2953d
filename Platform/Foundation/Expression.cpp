/*
 * Builds, evaluates, compares and prints the nodes of expression trees. The factories fill just
 * the fields their type uses, and the other methods switch on the type and recurse through
 * aggregates. Evaluation hands key paths to key-value coding and looks variables up in the given
 * bindings, while substitution replaces variables ahead of evaluation. Printing turns constants
 * into literals and marks keys that clash with words of the format language. Nodes are not changed
 * once a factory has returned them, which is what lets trees share them.
 */
#include "Expression.h"

#include "KeyValueCoding.h"
#include "KeyValueComparison.h"
#include "PredicateParser.h"
#include "StringWithFormat.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QTimeZone>

#include <algorithm>

namespace foundation {

namespace {

QString quoted(const QString &text)
{
    QString result = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            result += QStringLiteral("\\\"");
            break;
        case '\\':
            result += QStringLiteral("\\\\");
            break;
        case '\n':
            result += QStringLiteral("\\n");
            break;
        case '\r':
            result += QStringLiteral("\\r");
            break;
        case '\t':
            result += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                result += c;
        }
    }
    return result + u'"';
}

// Works key by key, so only the clashing part of a path gets the "#" that marks it as a key and
// not a word of the language.
QString keyPathLiteral(const QString &keyPath)
{
    QStringList keys = keyPath.split(u'.');
    for (QString &key : keys) {
        if (PredicateParser::isReservedWord(key))
            key.prepend(u'#');
    }
    return keys.join(u'.');
}

// The fewest digits that still read back as the same double: 0.1 stays 0.1 and is not padded to 17
// digits.
QString numberLiteral(double number)
{
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString formatLiteralForValue(const QVariant &value)
{
    if (isNil(value))
        return QStringLiteral("nil");
    // Tested before the numbers, so a boolean is written as a keyword and not as a number.
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (isNumberValue(value)) {
        const int type = value.metaType().id();
        // A float is widened first, so 0.1f is written with the digits of its double value,
        // 0.10000000149011612.
        if (type == QMetaType::Double || type == QMetaType::Float)
            return numberLiteral(value.toDouble());
        return value.toString();
    }
    if (isStringValue(value))
        return quoted(value.toString());
    // Dates are written as seconds from the start of 2001 in UTC, negative before it. One and a
    // half seconds after that moment is 1500 ms, giving CAST(1.5, "NSDate").
    if (isDateValue(value)) {
        const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        const double seconds = referenceDate.msecsTo(value.toDateTime()) / 1000.0;
        return QStringLiteral("CAST(%1, \"NSDate\")").arg(numberLiteral(seconds));
    }
    if (isCollectionValue(value)) {
        QStringList elements;
        for (const QVariant &element : value.toList())
            elements << formatLiteralForValue(element);
        return u'{' + elements.join(QStringLiteral(", ")) + u'}';
    }
    return descriptionOfValue(value);
}

ExpressionPtr Expression::expressionForConstantValue(const QVariant &value)
{
    // The constructor is private, so std::make_shared could not reach it. The shared pointer must
    // own the node from the start for shared_from_this() to work later.
    auto expression = std::shared_ptr<Expression>(new Expression(Type::ConstantValue));
    expression->m_value = value;
    return expression;
}

ExpressionPtr Expression::expressionForEvaluatedObject()
{
    // This node carries no data, so one instance serves every caller; initialisation of a local
    // static is thread-safe.
    static const ExpressionPtr evaluatedObject(new Expression(Type::EvaluatedObject));
    return evaluatedObject;
}

ExpressionPtr Expression::expressionForVariable(const QString &name)
{
    auto expression = std::shared_ptr<Expression>(new Expression(Type::Variable));
    expression->m_text = name;
    return expression;
}

ExpressionPtr Expression::expressionForKeyPath(const QString &keyPath)
{
    auto expression = std::shared_ptr<Expression>(new Expression(Type::KeyPath));
    expression->m_text = keyPath;
    // Split once here, so evaluating against many objects does not split the path each time. The
    // whole text is kept for comparing, hashing and printing.
    expression->m_keys = keyPath.split(u'.');
    return expression;
}

ExpressionPtr Expression::expressionForAggregate(QList<ExpressionPtr> collection)
{
    auto expression = std::shared_ptr<Expression>(new Expression(Type::Aggregate));
    expression->m_collection = std::move(collection);
    return expression;
}

QVariant Expression::expressionValueWithObject(const QVariant &object, const QVariantMap &variables) const
{
    switch (m_type) {
    case Type::ConstantValue:
        return m_value;
    case Type::EvaluatedObject:
        return object;
    case Type::Variable: {
        const auto found = variables.constFind(m_text);
        if (found == variables.cend())
            throw KeyValueCodingException(InvalidArgumentException,
                                          QStringLiteral("Can't get value for '%1' in bindings.").arg(m_text),
                                          {{UnknownKeyUserInfoKey, m_text}});
        // A variable may be bound to an expression, which is evaluated against the same object and
        // bindings. An empty expression pointer falls through and is returned as the plain value.
        if (found->metaType() == QMetaType::fromType<ExpressionPtr>()) {
            if (const ExpressionPtr expression = found->value<ExpressionPtr>())
                return expression->expressionValueWithObject(object, variables);
        }
        return *found;
    }
    case Type::KeyPath:
        return valueForKeyPath(object, m_keys);
    case Type::Aggregate: {
        QVariantList values;
        values.reserve(m_collection.size());
        // One failing element raises for the whole aggregate; otherwise the values keep the order
        // of the elements.
        for (const ExpressionPtr &element : m_collection)
            values.append(element->expressionValueWithObject(object, variables));
        return values;
    }
    }
    return {};
}

ExpressionPtr Expression::expressionBySubstitutingVariables(const QVariantMap &variables) const
{
    if (m_type == Type::Variable) {
        const auto found = variables.constFind(m_text);
        // Unlike evaluation, a missing variable is no error here: it stays and can be bound by a
        // later substitution or at evaluation.
        if (found == variables.cend())
            return shared_from_this();
        if (found->metaType() == QMetaType::fromType<ExpressionPtr>()) {
            // The expression goes in as it is; variables inside it are not replaced in this pass.
            if (ExpressionPtr expression = found->value<ExpressionPtr>())
                return expression;
        }
        return expressionForConstantValue(*found);
    }
    if (m_type == Type::Aggregate) {
        QList<ExpressionPtr> collection;
        collection.reserve(m_collection.size());
        for (const ExpressionPtr &element : m_collection)
            collection.append(element->expressionBySubstitutingVariables(variables));
        // An aggregate is rebuilt even when no element changed, so callers should compare with
        // isEqual() and not by pointer.
        return expressionForAggregate(std::move(collection));
    }
    return shared_from_this();
}

bool Expression::isEqual(const Expression &other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::ConstantValue:
        return valuesAreEqual(m_value, other.m_value);
    case Type::EvaluatedObject:
        return true;
    case Type::Variable:
    case Type::KeyPath:
        // The types already match at this point, so the variable $a is never equal to the key path
        // a although both keep "a" in the same field.
        return m_text == other.m_text;
    case Type::Aggregate:
        // Passing both ends makes a difference in length count as unequal, so {a, b} differs from
        // {a}. Order matters too.
        return std::equal(m_collection.begin(), m_collection.end(), other.m_collection.begin(),
                          other.m_collection.end(),
                          [](const ExpressionPtr &a, const ExpressionPtr &b) { return a->isEqual(*b); });
    }
    return false;
}

size_t Expression::hash(size_t seed) const
{
    // Starts from the type and reads the same fields as isEqual(), so equal expressions hash alike
    // as long as hashOfValue() agrees with valuesAreEqual(). Keep the two methods in step.
    size_t hash = qHash(int(m_type), seed);
    switch (m_type) {
    case Type::ConstantValue:
        return hashOfValue(m_value, hash);
    case Type::EvaluatedObject:
        return hash;
    case Type::Variable:
    case Type::KeyPath:
        return qHash(m_text, hash);
    case Type::Aggregate:
        // Each element's hash seeds the next, which makes the result depend on order, as equality
        // does.
        for (const ExpressionPtr &element : m_collection)
            hash = element->hash(hash);
        return hash;
    }
    return hash;
}

QString Expression::description() const
{
    switch (m_type) {
    case Type::ConstantValue:
        return formatLiteralForValue(m_value);
    case Type::EvaluatedObject:
        return QStringLiteral("SELF");
    case Type::Variable:
        return u'$' + m_text;
    case Type::KeyPath:
        return keyPathLiteral(m_text);
    case Type::Aggregate: {
        QStringList elements;
        for (const ExpressionPtr &element : m_collection)
            elements << element->description();
        return u'{' + elements.join(QStringLiteral(", ")) + u'}';
    }
    }
    return {};
}

void Expression::collectKeyPaths(QSet<QString> &keyPaths) const
{
    if (m_type == Type::KeyPath)
        keyPaths.insert(m_text);
    // The collection is empty for the other types, so no type check is needed. Variables add
    // nothing, even if they will be bound to key paths; substitute them first to have those
    // included.
    for (const ExpressionPtr &element : m_collection)
        element->collectKeyPaths(keyPaths);
}

} // namespace foundation
