#include "PredicateSQL.h"

#include "KeyValueCoding.h"
#include "KeyValueComparison.h"
#include "ManagedObject.h"
#include "ObjectModel.h"
#include "SQLiteConnection.h"
#include "SQLiteStore.h"

#include <QtCore/QDateTime>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace coredata {

namespace {

using foundation::Expression;
using foundation::Predicate;
using Operator = Predicate::Operator;

// SQLite refuses a statement beyond these (its default limits, which Debian keeps); a predicate that would need
// more is evaluated in memory. The store's own WHERE clause around the condition takes a few levels of both.
constexpr int MaximumHeight = 990;       // expression tree depth, at most 1000
constexpr int MaximumParserStack = 80;   // the parser's stack of 100 entries
constexpr int MaximumParameters = 32000; // host parameters, at most 32766
constexpr int MaximumJoinedTables = 32;  // tables in one FROM clause, at most 64

// A piece of the condition, always 0 or 1 (never NULL, so NOT and ANY/ALL keep their meaning), with what it
// costs SQLite to parse: the height of its expression tree and the parser stack entries it needs.
struct Fragment {
    QString sql;
    int height = 1;
    int stack = 1;
};

// A value the condition reads: a column, a column reached through to-one relationships, or a relationship count.
struct Operand {
    enum class Kind { String, Number, Date, Data, Object };
    Kind kind = Kind::String;
    QString sql;       // the value; for an object its primary key
    QString entitySQL; // for an object, the name of its entity
    const AttributeDescription *attribute = nullptr;
    bool integral = false; // a number held as an integer, compared as one
    bool nullable = true;
    int height = 1;
    int stack = 0;
};

// Rows reached from the row aliased `alias` through to-one relationships, as the FROM list and conditions of a
// subquery.
struct Hops {
    const EntityDescription *entity;
    QString alias;
    QString prefix; // of the aliases of the tables joined on the way
    QStringList tables;
    QStringList conditions;
};

Fragment constantFragment(bool value)
{
    return {value ? QStringLiteral("1") : QStringLiteral("0")};
}

Fragment negated(const Fragment &fragment)
{
    return {QStringLiteral("NOT (%1)").arg(fragment.sql), fragment.height + 1, fragment.stack + 2};
}

Fragment joined(const QList<Fragment> &parts, bool conjunction)
{
    if (parts.isEmpty())
        return constantFragment(conjunction);
    if (parts.size() == 1)
        return parts.first();
    QStringList sql;
    int height = 0, stack = 0;
    for (const Fragment &part : parts) {
        sql.append(QLatin1Char('(') + part.sql + QLatin1Char(')'));
        height = std::max(height, part.height);
        stack = std::max(stack, part.stack);
    }
    // SQLite nests a chain of n terms n - 1 levels deep.
    return {sql.join(conjunction ? QStringLiteral(" AND ") : QStringLiteral(" OR ")), height + int(parts.size()) - 1,
            stack + 3};
}

// Follows the to-one relationships at the start of `keys`; stops at the last key, at an attribute or at a to-many
// relationship and answers that key's index; -1 for a key the entity does not store.
qsizetype followToOneRelationships(const QStringList &keys, Hops &hops)
{
    for (qsizetype index = 0; index < keys.size(); ++index) {
        const PropertyDescription *property = hops.entity->propertiesByName().value(keys.at(index));
        if (!property || property->isTransient())
            return -1;
        if (index == keys.size() - 1 || property->isAttribute())
            return index;
        const auto *relationship = static_cast<const RelationshipDescription *>(property);
        if (relationship->isToMany())
            return index;
        const QString next = hops.prefix + QString::number(hops.tables.size());
        hops.tables.append(quotedIdentifier(SQLiteStore::tableName(relationship->destinationEntity())) +
                           QLatin1Char(' ') + next);
        hops.conditions.append(
            QStringLiteral("%1.pk = %2.%3").arg(next, hops.alias, quotedIdentifier(relationship->name())));
        hops.alias = next;
        hops.entity = relationship->destinationEntity();
    }
    return -1;
}

// A column of the last row the hops reach: the column itself without hops, else a subquery that is NULL when a
// relationship on the way is empty, as the key path is nil in memory.
std::optional<Operand> hopsColumn(const Hops &hops, const QString &column, Operand operand)
{
    operand.sql = hops.alias + QLatin1Char('.') + quotedIdentifier(column);
    if (hops.tables.isEmpty())
        return operand;
    if (hops.tables.size() > MaximumJoinedTables)
        return std::nullopt;
    operand.sql =
        QStringLiteral("(SELECT %1 FROM %2 WHERE %3)")
            .arg(operand.sql, hops.tables.join(QStringLiteral(", ")), hops.conditions.join(QStringLiteral(" AND ")));
    operand.height = int(hops.conditions.size()) + 3;
    operand.stack = 11;
    return operand;
}

std::optional<Operand> attributeOperand(const Hops &hops, const AttributeDescription *attribute)
{
    Operand operand;
    operand.attribute = attribute;
    switch (attribute->attributeType()) {
    case AttributeType::String:
        operand.kind = Operand::Kind::String;
        break;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean:
        operand.kind = Operand::Kind::Number;
        operand.integral = true;
        break;
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal:
        operand.kind = Operand::Kind::Number;
        break;
    case AttributeType::Date:
        operand.kind = Operand::Kind::Date;
        break;
    case AttributeType::Binary:
        operand.kind = Operand::Kind::Data;
        break;
    case AttributeType::Transformable:
        return std::nullopt;
    }
    return hopsColumn(hops, attribute->name(), operand);
}

// The rows of a to-many relationship's destinations (aliased `inner`) that belong to the row aliased `alias`:
// the FROM item and the condition that links them.
std::pair<QString, QString> toManyLink(const RelationshipDescription *relationship, const QString &alias,
                                       const QString &inner)
{
    const QString destinationTable = quotedIdentifier(SQLiteStore::tableName(relationship->destinationEntity()));
    if (!SQLiteStore::usesJoinTable(relationship)) {
        const QString inverse = relationship->inverseRelationship()->name();
        return {destinationTable + QLatin1Char(' ') + inner,
                QStringLiteral("%1.%2 = %3.pk AND %1.%4 = %3.ent")
                    .arg(inner, quotedIdentifier(inverse), alias,
                         quotedIdentifier(SQLiteStore::toOneEntityColumn(inverse)))};
    }
    // Which column of the join table holds this side depends on which side owns the table.
    const bool ownsTable = SQLiteStore::ownsJoinTable(relationship);
    const QString source = ownsTable ? QStringLiteral("source") : QStringLiteral("destination");
    const QString destination = ownsTable ? QStringLiteral("destination") : QStringLiteral("source");
    const QString join = inner + QLatin1Char('j');
    return {QStringLiteral("%1 %2 JOIN %3 %4 ON %4.pk = %2.%5")
                .arg(quotedIdentifier(SQLiteStore::joinTableName(relationship)), join, destinationTable, inner,
                     destination),
            QStringLiteral("%1.%2 = %3.pk AND %1.\"%2.ent\" = %3.ent").arg(join, source, alias)};
}

const RelationshipDescription *storedToMany(const PropertyDescription *property)
{
    if (property->isAttribute())
        return nullptr;
    const auto *relationship = static_cast<const RelationshipDescription *>(property);
    return relationship->isToMany() ? relationship : nullptr;
}

// What a key path compared directly reads: an attribute or a to-one relationship, also through to-one
// relationships, or "@count" of the entity's own to-many relationship.
std::optional<Operand> directOperand(const EntityDescription *entity, const QString &keyPath, const QString &alias)
{
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    Hops hops{entity, alias, alias + QLatin1Char('p'), {}, {}};
    const qsizetype index = followToOneRelationships(keys, hops);
    if (index < 0)
        return std::nullopt;
    const PropertyDescription *property = hops.entity->propertiesByName().value(keys.at(index));
    if (index == keys.size() - 1) {
        if (property->isAttribute())
            return attributeOperand(hops, static_cast<const AttributeDescription *>(property));
        if (storedToMany(property))
            return std::nullopt;
        Operand object;
        object.kind = Operand::Kind::Object;
        const auto entityColumn = hopsColumn(hops, SQLiteStore::toOneEntityColumn(property->name()), object);
        auto operand = hopsColumn(hops, property->name(), object);
        if (!operand || !entityColumn)
            return std::nullopt;
        operand->entitySQL = entityColumn->sql;
        return operand;
    }
    // Behind a to-one relationship the count of an empty relationship would be nil, not 0.
    const RelationshipDescription *relationship = storedToMany(property);
    if (!relationship || index != keys.size() - 2 || keys.last() != foundation::CountOperator || !hops.tables.isEmpty())
        return std::nullopt;
    const QString inner = alias + QLatin1Char('c');
    const auto [from, link] = toManyLink(relationship, alias, inner);
    Operand count;
    count.kind = Operand::Kind::Number;
    count.integral = true;
    count.nullable = false;
    count.sql = QStringLiteral("(SELECT count(*) FROM %1 WHERE %2)").arg(from, link);
    count.height = 5;
    count.stack = 11;
    return count;
}

bool isIntegralNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return false;
    case QMetaType::ULongLong:
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    default:
        return foundation::isNumberValue(value);
    }
}

// The constant of an expression, or the list of an aggregate of constants; nothing for anything else.
std::optional<QVariant> constantOf(const Expression &expression)
{
    if (expression.expressionType() == Expression::Type::ConstantValue)
        return expression.constantValue();
    if (expression.expressionType() != Expression::Type::Aggregate)
        return std::nullopt;
    QVariantList values;
    for (const foundation::ExpressionPtr &element : expression.collection()) {
        const auto value = constantOf(*element);
        if (!value)
            return std::nullopt;
        values.append(*value);
    }
    return values;
}

class Translator {
public:
    std::optional<Fragment> translate(const Predicate &predicate, const EntityDescription *entity, const QString &alias)
    {
        switch (predicate.kind()) {
        case Predicate::Kind::Constant:
            return constantFragment(predicate.value());
        case Predicate::Kind::Block:
            return std::nullopt;
        case Predicate::Kind::Compound: {
            const QList<foundation::PredicatePtr> &subpredicates = predicate.subpredicates();
            // NOT reads its first subpredicate only, and is false without one.
            if (predicate.compoundPredicateType() == Predicate::CompoundType::Not) {
                if (subpredicates.isEmpty())
                    return constantFragment(false);
                const auto inner = translate(*subpredicates.first(), entity, alias);
                return inner ? checked(negated(*inner)) : std::nullopt;
            }
            QList<Fragment> parts;
            for (const foundation::PredicatePtr &subpredicate : subpredicates) {
                const auto part = translate(*subpredicate, entity, alias);
                if (!part)
                    return std::nullopt;
                parts.append(*part);
            }
            return checked(joined(parts, predicate.compoundPredicateType() == Predicate::CompoundType::And));
        }
        case Predicate::Kind::Comparison:
            return checked(comparison(predicate, entity, alias));
        }
        return std::nullopt;
    }

    QVariantList parameters;

private:
    // Gives up as soon as SQLite would refuse the statement.
    std::optional<Fragment> checked(std::optional<Fragment> fragment) const
    {
        if (fragment && (fragment->height > MaximumHeight || fragment->stack > MaximumParserStack ||
                         parameters.size() > MaximumParameters))
            return std::nullopt;
        return fragment;
    }

    std::optional<Fragment> comparison(const Predicate &predicate, const EntityDescription *entity,
                                       const QString &alias)
    {
        const Expression &left = *predicate.leftExpression();
        const auto constant = constantOf(*predicate.rightExpression());
        if (left.expressionType() != Expression::Type::KeyPath || !constant)
            return std::nullopt;
        if (predicate.comparisonPredicateModifier() == Predicate::Modifier::Direct) {
            const auto operand = directOperand(entity, left.keyPath(), alias);
            if (!operand)
                return std::nullopt;
            return compare(*operand, predicate.predicateOperatorType(), predicate.options(), *constant);
        }
        return elementsComparison(predicate, entity, alias, *constant);
    }

    // ANY and ALL: over the destinations of a to-many relationship on the key path, or over the single value of
    // a key path without one (none when it is nil).
    std::optional<Fragment> elementsComparison(const Predicate &predicate, const EntityDescription *entity,
                                               const QString &alias, const QVariant &constant)
    {
        const bool any = predicate.comparisonPredicateModifier() == Predicate::Modifier::Any;
        const QStringList keys = predicate.leftExpression()->keyPath().split(QLatin1Char('.'));
        Hops hops{entity, alias, alias + QLatin1Char('p'), {}, {}};
        const qsizetype index = followToOneRelationships(keys, hops);
        if (index < 0)
            return std::nullopt;
        const RelationshipDescription *relationship =
            storedToMany(hops.entity->propertiesByName().value(keys.at(index)));
        if (!relationship || index == keys.size() - 1) {
            const auto operand = directOperand(entity, predicate.leftExpression()->keyPath(), alias);
            if (!operand || operand->kind == Operand::Kind::Object)
                return std::nullopt;
            const auto condition = compare(*operand, predicate.predicateOperatorType(), predicate.options(), constant);
            if (!condition || !operand->nullable)
                return condition;
            return any ? joined({negated(nullTest(*operand)), *condition}, true)
                       : joined({nullTest(*operand), *condition}, false);
        }
        // After a to-many relationship "@count" counts the relationship's destinations, not each one's own.
        if (keys.last() == foundation::CountOperator)
            return std::nullopt;
        const QString inner = alias + QLatin1Char('e');
        const auto element =
            directOperand(relationship->destinationEntity(), keys.mid(index + 1).join(QLatin1Char('.')), inner);
        if (!element || element->kind == Operand::Kind::Object)
            return std::nullopt;
        auto condition = compare(*element, predicate.predicateOperatorType(), predicate.options(), constant);
        if (!condition)
            return std::nullopt;
        if (!any)
            condition = negated(*condition);
        const auto [from, link] = toManyLink(relationship, hops.alias, inner);
        if (hops.tables.size() + 2 > MaximumJoinedTables)
            return std::nullopt;
        const Fragment exists{QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2 AND (%3))")
                                  .arg((hops.tables + QStringList{from}).join(QStringLiteral(", ")),
                                       (hops.conditions + QStringList{link}).join(QStringLiteral(" AND ")),
                                       condition->sql),
                              condition->height + int(hops.conditions.size()) + 5, condition->stack + 13};
        // ALL: no element fails the comparison.
        return any ? exists : negated(exists);
    }

    std::optional<Fragment> compare(const Operand &operand, Operator op, Predicate::Options options,
                                    const QVariant &constant)
    {
        if (operand.kind == Operand::Kind::Object)
            return objectComparison(operand, op, constant);
        switch (op) {
        case Operator::EqualTo:
            return equality(operand, constant, options);
        case Operator::NotEqualTo: {
            const auto equal = equality(operand, constant, options);
            return equal ? std::optional(negated(*equal)) : std::nullopt;
        }
        case Operator::LessThan:
        case Operator::LessThanOrEqualTo:
        case Operator::GreaterThan:
        case Operator::GreaterThanOrEqualTo:
            return order(operand, op, constant, options);
        case Operator::BeginsWith:
        case Operator::EndsWith:
        case Operator::Like:
        case Operator::Matches:
        case Operator::Contains:
            // These need two strings; the value of an attribute is never a collection for CONTAINS to search.
            if (operand.kind == Operand::Kind::String && foundation::isStringValue(constant))
                return stringComparison(operand, op, options, constant);
            return constantFragment(false);
        case Operator::In:
            if (foundation::isCollectionValue(constant))
                return membership(operand, constant.toList(), options);
            if (operand.kind == Operand::Kind::String && foundation::isStringValue(constant))
                return stringComparison(operand, op, options, constant);
            return constantFragment(false);
        case Operator::Between: {
            const QVariantList bounds = foundation::collectionElements(constant);
            if (bounds.size() != 2)
                return constantFragment(false);
            const auto lower = order(operand, Operator::GreaterThanOrEqualTo, bounds.at(0), options);
            const auto upper = order(operand, Operator::LessThanOrEqualTo, bounds.at(1), options);
            if (!lower || !upper)
                return std::nullopt;
            return joined({*lower, *upper}, true);
        }
        }
        return std::nullopt;
    }

    // How a constant of the operand's kind is compared in SQL: the expression to compare it with and the value to
    // bind. Numbers compare as integers when both are integers and as doubles otherwise, as in memory.
    struct Binding {
        QString sql;
        QVariant value;
        int height;
    };

    enum class Match { Never, Compared, Untranslatable };

    Match binding(const Operand &operand, const QVariant &constant, Binding *binding) const
    {
        switch (operand.kind) {
        case Operand::Kind::Number:
            if (!foundation::isNumberValue(constant))
                return Match::Never;
            if (operand.integral && isIntegralNumber(constant)) {
                *binding = {operand.sql, constant.toLongLong(), operand.height};
                return Match::Compared;
            }
            // Every number equals NaN in memory, which SQL cannot say.
            if (std::isnan(constant.toDouble()))
                return Match::Untranslatable;
            *binding = {operand.integral ? QStringLiteral("CAST(%1 AS REAL)").arg(operand.sql) : operand.sql,
                        constant.toDouble(), operand.height + 1};
            return Match::Compared;
        case Operand::Kind::Date: {
            if (!foundation::isDateValue(constant))
                return Match::Never;
            // Stored seconds keep milliseconds apart only so far from 1970.
            const QDateTime date = constant.toDateTime();
            if (!date.isValid() || std::abs(date.toMSecsSinceEpoch()) >= qint64(1) << 52)
                return Match::Untranslatable;
            *binding = {operand.sql, SQLiteStore::sqlValue(operand.attribute, date), operand.height};
            return Match::Compared;
        }
        case Operand::Kind::Data:
            if (constant.typeId() != QMetaType::QByteArray)
                return Match::Never;
            *binding = {operand.sql, constant, operand.height};
            return Match::Compared;
        case Operand::Kind::String:
            if (!foundation::isStringValue(constant))
                return Match::Never;
            *binding = {operand.sql, constant, operand.height};
            return Match::Compared;
        case Operand::Kind::Object:
            break;
        }
        return Match::Untranslatable;
    }

    Fragment nullTest(const Operand &operand) const
    {
        if (!operand.nullable)
            return constantFragment(false);
        return {operand.sql + QStringLiteral(" IS NULL"), operand.height + 1, operand.stack + 3};
    }

    std::optional<Fragment> equality(const Operand &operand, const QVariant &constant, Predicate::Options options)
    {
        if (foundation::isNil(constant))
            return nullTest(operand);
        // Options fold strings only; with them strings compare in memory's own terms.
        if (options && operand.kind == Operand::Kind::String && foundation::isStringValue(constant))
            return stringComparison(operand, Operator::EqualTo, options, constant);
        Binding bound;
        switch (binding(operand, constant, &bound)) {
        case Match::Never:
            return constantFragment(false);
        case Match::Untranslatable:
            return std::nullopt;
        case Match::Compared:
            break;
        }
        parameters.append(bound.value);
        return Fragment{bound.sql + QStringLiteral(" IS ?"), bound.height + 1, operand.stack + 3};
    }

    std::optional<Fragment> order(const Operand &operand, Operator op, const QVariant &constant,
                                  Predicate::Options options)
    {
        // Memory orders strings by UTF-16 code units, SQLite by UTF-8 bytes; they differ above U+FFFF.
        if (operand.kind == Operand::Kind::String && foundation::isStringValue(constant))
            return stringComparison(operand, op, options, constant);
        Binding bound;
        switch (binding(operand, constant, &bound)) {
        case Match::Never:
            return constantFragment(false);
        case Match::Untranslatable:
            return std::nullopt;
        case Match::Compared:
            break;
        }
        const QString sqlOp = op == Operator::LessThan            ? QStringLiteral("<")
                              : op == Operator::LessThanOrEqualTo ? QStringLiteral("<=")
                              : op == Operator::GreaterThan       ? QStringLiteral(">")
                                                                  : QStringLiteral(">=");
        parameters.append(bound.value);
        if (!operand.nullable)
            return Fragment{QStringLiteral("%1 %2 ?").arg(bound.sql, sqlOp), bound.height + 1, operand.stack + 3};
        return Fragment{QStringLiteral("(%1 %2 ? AND %3 IS NOT NULL)").arg(bound.sql, sqlOp, operand.sql),
                        bound.height + 2, operand.stack + 5};
    }

    // IN a list: any element equals the value. Elements compared alike go into one SQL IN.
    std::optional<Fragment> membership(const Operand &operand, const QVariantList &elements, Predicate::Options options)
    {
        QList<Fragment> alternatives;
        QList<std::pair<Binding, QVariantList>> lists;
        for (const QVariant &element : elements) {
            if (foundation::isNil(element)) {
                alternatives.append(nullTest(operand));
                continue;
            }
            Binding bound;
            const Match match = binding(operand, element, &bound);
            if (match == Match::Untranslatable)
                return std::nullopt;
            if (match == Match::Never)
                continue;
            if (options && operand.kind == Operand::Kind::String) {
                alternatives.append(stringComparison(operand, Operator::EqualTo, options, element));
                continue;
            }
            const auto list = std::find_if(lists.begin(), lists.end(),
                                           [&](const auto &entry) { return entry.first.sql == bound.sql; });
            if (list == lists.end())
                lists.append({bound, {bound.value}});
            else
                list->second.append(bound.value);
        }
        for (const auto &[bound, values] : lists) {
            const QString placeholders = QStringLiteral("?,").repeated(values.size()).chopped(1);
            parameters.append(values);
            if (!operand.nullable)
                alternatives.append(
                    {QStringLiteral("%1 IN (%2)").arg(bound.sql, placeholders), bound.height + 1, operand.stack + 3});
            else
                alternatives.append(
                    {QStringLiteral("(%1 IN (%2) AND %3 IS NOT NULL)").arg(bound.sql, placeholders, operand.sql),
                     bound.height + 2, operand.stack + 5});
        }
        return joined(alternatives, false);
    }

    // Evaluates the comparison of a string column in memory, through the SQL function below.
    Fragment stringComparison(const Operand &operand, Operator op, Predicate::Options options, const QVariant &constant)
    {
        parameters.append(int(op) + 16 * int(options.toInt()));
        parameters.append(constant.toString());
        return {QStringLiteral("bk_compare(?, %1, ?)").arg(operand.sql), operand.height + 1, operand.stack + 5};
    }

    // A to-one relationship equals nil or an object saved in the store; anything else is compared in memory.
    std::optional<Fragment> objectComparison(const Operand &operand, Operator op, const QVariant &constant)
    {
        if (op != Operator::EqualTo && op != Operator::NotEqualTo)
            return std::nullopt;
        std::optional<Fragment> equal;
        if (foundation::isNil(constant)) {
            equal = nullTest(operand);
        } else {
            const auto object = foundation::sharedObjectInValueAs<ManagedObject>(constant);
            if (!object || object->objectID().isTemporaryID())
                return std::nullopt;
            parameters.append(object->objectID().primaryKey());
            parameters.append(object->objectID().entity()->name());
            equal = Fragment{QStringLiteral("(%1 IS ? AND %2 IS ?)").arg(operand.sql, operand.entitySQL),
                             operand.height + 2, operand.stack + 4};
        }
        return op == Operator::EqualTo ? equal : negated(*equal);
    }
};

QVariant textArgument(sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)), sqlite3_value_bytes(value));
}

// bk_compare(operator and options, value, constant string): the comparison as memory evaluates it.
void compareFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    // The operator and the constant are bound parameters, so the comparison is built once per statement.
    foundation::PredicatePtr comparison;
    if (const auto *kept = static_cast<foundation::PredicatePtr *>(sqlite3_get_auxdata(context, 2))) {
        comparison = *kept;
    } else {
        const int code = sqlite3_value_int(arguments[0]);
        if (code < 0 || code % 16 > int(Operator::Between) || code / 16 > 3) {
            sqlite3_result_error(context, "bk_compare: unknown comparison", -1);
            return;
        }
        comparison = Predicate::comparisonPredicate(Expression::expressionForEvaluatedObject(),
                                                    Expression::expressionForConstantValue(textArgument(arguments[2])),
                                                    Operator(code % 16), Predicate::Modifier::Direct,
                                                    Predicate::Options::fromInt(code / 16));
        sqlite3_set_auxdata(context, 2, new foundation::PredicatePtr(comparison),
                            [](void *data) { delete static_cast<foundation::PredicatePtr *>(data); });
    }
    sqlite3_result_int(context, comparison->evaluateWithObject(textArgument(arguments[1])) ? 1 : 0);
}

} // namespace

std::optional<SQLCondition> translatePredicateToSQL(const foundation::Predicate &predicate,
                                                    const EntityDescription *entity)
{
    Translator translator;
    const auto fragment = translator.translate(predicate, entity, QStringLiteral("t"));
    if (!fragment)
        return std::nullopt;
    return SQLCondition{fragment->sql, translator.parameters};
}

void registerPredicateSQLFunctions(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "bk_compare", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, compareFunction,
                               nullptr, nullptr, nullptr);
}

} // namespace coredata
