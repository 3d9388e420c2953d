#include "PredicateSQL.h"

#include "KeyValueObject.h"
#include "ManagedObject.h"
#include "ObjectModel.h"
#include "SQLiteConnection.h"
#include "SQLiteStore.h"

#include <QtCore/QDateTime>

#include <sqlite3.h>

namespace coredata {

namespace {

using foundation::Expression;
using foundation::Predicate;
using Operator = Predicate::Operator;

const QString leftVariable = QStringLiteral("L");

// A column reachable from the table: an attribute, possibly through to-one relationships.
struct ColumnPath {
    QString sql;
    const AttributeDescription *attribute = nullptr;
};

std::optional<ColumnPath> columnForKeyPath(const EntityDescription *entity, const QString &keyPath,
                                           const QString &alias, int depth = 0)
{
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    const PropertyDescription *property = entity->propertiesByName().value(keys.first());
    if (!property || property->isTransient())
        return std::nullopt;
    if (keys.size() == 1) {
        if (!property->isAttribute())
            return std::nullopt;
        const auto *attribute = static_cast<const AttributeDescription *>(property);
        if (attribute->attributeType() == AttributeType::Transformable)
            return std::nullopt;
        return ColumnPath{alias + QLatin1Char('.') + quotedIdentifier(attribute->name()), attribute};
    }
    const auto *relationship = static_cast<const RelationshipDescription *>(property);
    if (relationship->isToMany())
        return std::nullopt;
    const QString inner = QStringLiteral("d%1").arg(depth);
    const auto rest =
        columnForKeyPath(relationship->destinationEntity(), keys.mid(1).join(QLatin1Char('.')), inner, depth + 1);
    if (!rest)
        return std::nullopt;
    return ColumnPath{QStringLiteral("(SELECT %1 FROM %2 %3 WHERE %3.pk = %4.%5)")
                          .arg(rest->sql, quotedIdentifier(SQLiteStore::tableName(relationship->destinationEntity())),
                               inner, alias, quotedIdentifier(relationship->name())),
                      rest->attribute};
}

// The rows of a to-many relationship's destinations that belong to the row aliased `alias`.
QString toManyLink(const RelationshipDescription *relationship, const QString &alias, const QString &inner,
                   QString *from)
{
    const QString destinationTable = quotedIdentifier(SQLiteStore::tableName(relationship->destinationEntity()));
    if (!SQLiteStore::usesJoinTable(relationship)) {
        const QString inverse = relationship->inverseRelationship()->name();
        *from = destinationTable + QLatin1Char(' ') + inner;
        return QStringLiteral("%1.%2 = %3.pk AND %1.%4 = %3.ent")
            .arg(inner, quotedIdentifier(inverse), alias, quotedIdentifier(SQLiteStore::toOneEntityColumn(inverse)));
    }
    // Which column of the join table holds this side depends on which side owns the table.
    const QString table = SQLiteStore::joinTableName(relationship);
    const bool ownsTable = table == relationship->entity()->name() + QLatin1Char('.') + relationship->name();
    const QString source = ownsTable ? QStringLiteral("source") : QStringLiteral("destination");
    const QString destination = ownsTable ? QStringLiteral("destination") : QStringLiteral("source");
    *from = QStringLiteral("%1 j JOIN %2 %3 ON %3.pk = j.%4")
                .arg(quotedIdentifier(table), destinationTable, inner, destination);
    return QStringLiteral("j.%1 = %2.pk AND j.\"%1.ent\" = %2.ent").arg(source, alias);
}

QVariant constantOf(const Expression &expression)
{
    return expression.expressionType() == Expression::Type::ConstantValue ? expression.constantValue() : QVariant();
}

bool isPlainScalar(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDateTime:
        return true;
    default:
        return false;
    }
}

QString sqlOperator(Operator op)
{
    switch (op) {
    case Operator::LessThan:
        return QStringLiteral("<");
    case Operator::LessThanOrEqualTo:
        return QStringLiteral("<=");
    case Operator::GreaterThan:
        return QStringLiteral(">");
    case Operator::GreaterThanOrEqualTo:
        return QStringLiteral(">=");
    case Operator::EqualTo:
        return QStringLiteral("=");
    case Operator::NotEqualTo:
        return QStringLiteral("<>");
    default:
        return {};
    }
}

class Translator {
public:
    explicit Translator(const EntityDescription *entity) : m_entity(entity) {}

    std::optional<QString> translate(const Predicate &predicate, const EntityDescription *entity, const QString &alias)
    {
        switch (predicate.kind()) {
        case Predicate::Kind::Constant:
            return predicate.value() ? QStringLiteral("1") : QStringLiteral("0");
        case Predicate::Kind::Block:
            return std::nullopt;
        case Predicate::Kind::Compound: {
            QStringList parts;
            for (const foundation::PredicatePtr &sub : predicate.subpredicates()) {
                const auto part = translate(*sub, entity, alias);
                if (!part)
                    return std::nullopt;
                parts.append(QLatin1Char('(') + *part + QLatin1Char(')'));
            }
            switch (predicate.compoundPredicateType()) {
            case Predicate::CompoundType::Not:
                return parts.size() == 1 ? std::optional(QStringLiteral("NOT ") + parts.first()) : std::nullopt;
            case Predicate::CompoundType::And:
                return parts.isEmpty() ? QStringLiteral("1") : parts.join(QStringLiteral(" AND "));
            case Predicate::CompoundType::Or:
                return parts.isEmpty() ? QStringLiteral("0") : parts.join(QStringLiteral(" OR "));
            }
            return std::nullopt;
        }
        case Predicate::Kind::Comparison:
            return comparison(predicate, entity, alias);
        }
        return std::nullopt;
    }

    QVariantList parameters;

private:
    std::optional<QString> comparison(const Predicate &predicate, const EntityDescription *entity, const QString &alias)
    {
        const Expression &left = *predicate.leftExpression();
        const Expression &right = *predicate.rightExpression();
        if (left.expressionType() != Expression::Type::KeyPath)
            return std::nullopt;
        if (predicate.comparisonPredicateModifier() == Predicate::Modifier::Any)
            return anyComparison(predicate, entity, alias);
        if (predicate.comparisonPredicateModifier() != Predicate::Modifier::Direct)
            return std::nullopt;
        const QString keyPath = left.keyPath();
        if (keyPath.endsWith(QStringLiteral(".@count")))
            return countComparison(predicate, entity, alias, keyPath.chopped(7));
        const PropertyDescription *first = entity->propertiesByName().value(keyPath);
        if (first && !first->isAttribute())
            return toOneComparison(predicate, static_cast<const RelationshipDescription *>(first), alias);
        const auto column = columnForKeyPath(entity, keyPath, alias);
        if (!column || right.expressionType() == Expression::Type::KeyPath ||
            right.expressionType() == Expression::Type::Variable ||
            right.expressionType() == Expression::Type::EvaluatedObject)
            return std::nullopt;
        return attributeComparison(predicate, *column, right);
    }

    std::optional<QString> attributeComparison(const Predicate &predicate, const ColumnPath &column,
                                               const Expression &right)
    {
        const Operator op = predicate.predicateOperatorType();
        const bool isString = column.attribute->attributeType() == AttributeType::String;
        if (right.expressionType() == Expression::Type::Aggregate) {
            QVariantList values;
            for (const foundation::ExpressionPtr &element : right.collection()) {
                if (element->expressionType() != Expression::Type::ConstantValue)
                    return std::nullopt;
                values.append(element->constantValue());
            }
            return collectionComparison(predicate, column, values);
        }
        const QVariant constant = constantOf(right);
        if (foundation::isNil(constant)) {
            if (op == Operator::EqualTo)
                return column.sql + QStringLiteral(" IS NULL");
            if (op == Operator::NotEqualTo)
                return column.sql + QStringLiteral(" IS NOT NULL");
            return std::nullopt;
        }
        if (constant.typeId() == QMetaType::QVariantList || constant.typeId() == QMetaType::QStringList)
            return collectionComparison(predicate, column, constant.toList());
        if (!isPlainScalar(constant))
            return std::nullopt;
        if (isString) {
            if (constant.typeId() != QMetaType::QString)
                return std::nullopt;
            // Plain equality stays in SQL so an index can serve it.
            if ((op == Operator::EqualTo || op == Operator::NotEqualTo) &&
                predicate.options() == Predicate::Options()) {
                parameters.append(constant);
                return QStringLiteral("%1 %2 ?").arg(column.sql, sqlOperator(op));
            }
            return memoryComparison(predicate, column.sql, constant);
        }
        const QString sqlOp = sqlOperator(op);
        if (sqlOp.isEmpty() || constant.typeId() == QMetaType::QString)
            return std::nullopt;
        parameters.append(SQLiteStore::sqlValue(column.attribute, constant));
        // NULL never compares in SQL, while in memory nil differs from every value.
        if (op == Operator::NotEqualTo)
            return QStringLiteral("(%1 IS NULL OR %1 <> ?)").arg(column.sql);
        return QStringLiteral("%1 %2 ?").arg(column.sql, sqlOp);
    }

    std::optional<QString> collectionComparison(const Predicate &predicate, const ColumnPath &column,
                                                const QVariantList &values)
    {
        const Operator op = predicate.predicateOperatorType();
        for (const QVariant &value : values)
            if (!isPlainScalar(value))
                return std::nullopt;
        const bool isString = column.attribute->attributeType() == AttributeType::String;
        if (op == Operator::Between && values.size() == 2 && !isString) {
            parameters.append(SQLiteStore::sqlValue(column.attribute, values.at(0)));
            parameters.append(SQLiteStore::sqlValue(column.attribute, values.at(1)));
            return QStringLiteral("%1 BETWEEN ? AND ?").arg(column.sql);
        }
        if (op == Operator::In && (!isString || predicate.options() == Predicate::Options())) {
            if (values.isEmpty())
                return QStringLiteral("0");
            QStringList placeholders;
            for (const QVariant &value : values) {
                placeholders.append(QStringLiteral("?"));
                parameters.append(isString ? value : SQLiteStore::sqlValue(column.attribute, value));
            }
            return QStringLiteral("%1 IN (%2)").arg(column.sql, placeholders.join(QLatin1Char(',')));
        }
        if (isString)
            return memoryComparison(predicate, column.sql, values);
        return std::nullopt;
    }

    // Hands the comparison to the SQL function that evaluates the same predicate in memory.
    std::optional<QString> memoryComparison(const Predicate &predicate, const QString &columnSQL,
                                            const QVariant &constant)
    {
        const auto comparison = Predicate::comparisonPredicate(
            Expression::expressionForVariable(leftVariable), Expression::expressionForConstantValue(constant),
            predicate.predicateOperatorType(), Predicate::Modifier::Direct, predicate.options());
        parameters.append(QVariant(comparison->predicateFormat()));
        return QStringLiteral("bk_predicate(?, %1)").arg(columnSQL);
    }

    std::optional<QString> countComparison(const Predicate &predicate, const EntityDescription *entity,
                                           const QString &alias, const QString &relationshipName)
    {
        const RelationshipDescription *relationship = entity->relationship(relationshipName);
        const QVariant constant = constantOf(*predicate.rightExpression());
        const QString sqlOp = sqlOperator(predicate.predicateOperatorType());
        if (!relationship || !relationship->isToMany() || relationship->isTransient() || sqlOp.isEmpty() ||
            !constant.canConvert<qint64>() || constant.typeId() == QMetaType::QString)
            return std::nullopt;
        QString from;
        const QString inner = alias + QStringLiteral("c");
        const QString link = toManyLink(relationship, alias, inner, &from);
        parameters.append(constant.toLongLong());
        return QStringLiteral("(SELECT count(*) FROM %1 WHERE %2) %3 ?").arg(from, link, sqlOp);
    }

    std::optional<QString> anyComparison(const Predicate &predicate, const EntityDescription *entity,
                                         const QString &alias)
    {
        const QString keyPath = predicate.leftExpression()->keyPath();
        const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
        if (dot < 0)
            return std::nullopt;
        const RelationshipDescription *relationship = entity->relationship(keyPath.left(dot));
        if (!relationship || !relationship->isToMany() || relationship->isTransient())
            return std::nullopt;
        const QString inner = alias + QStringLiteral("a");
        const auto direct = Predicate::comparisonPredicate(
            Expression::expressionForKeyPath(keyPath.mid(dot + 1)), predicate.rightExpression(),
            predicate.predicateOperatorType(), Predicate::Modifier::Direct, predicate.options());
        QString from;
        const QString link = toManyLink(relationship, alias, inner, &from);
        const auto condition = translate(*direct, relationship->destinationEntity(), inner);
        if (!condition)
            return std::nullopt;
        return QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2 AND (%3))").arg(from, link, *condition);
    }

    std::optional<QString> toOneComparison(const Predicate &predicate, const RelationshipDescription *relationship,
                                           const QString &alias)
    {
        if (relationship->isToMany() || relationship->isTransient())
            return std::nullopt;
        const Operator op = predicate.predicateOperatorType();
        if (op != Operator::EqualTo && op != Operator::NotEqualTo)
            return std::nullopt;
        // Only a constant object or nil has a column value; the evaluated object, key paths and variables are
        // compared in memory.
        if (predicate.rightExpression()->expressionType() != Expression::Type::ConstantValue)
            return std::nullopt;
        const QString column = alias + QLatin1Char('.') + quotedIdentifier(relationship->name());
        const QVariant constant = constantOf(*predicate.rightExpression());
        if (foundation::isNil(constant))
            return column + (op == Operator::EqualTo ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
        const auto object = foundation::sharedObjectInValueAs<ManagedObject>(constant);
        if (!object || object->objectID().isTemporaryID())
            return std::nullopt;
        parameters.append(object->objectID().primaryKey());
        parameters.append(object->objectID().entity()->name());
        const QString entityColumn =
            alias + QLatin1Char('.') + quotedIdentifier(SQLiteStore::toOneEntityColumn(relationship->name()));
        if (op == Operator::EqualTo)
            return QStringLiteral("(%1 = ? AND %2 = ?)").arg(column, entityColumn);
        return QStringLiteral("NOT (%1 IS NOT NULL AND %1 = ? AND %2 = ?)").arg(column, entityColumn);
    }

    const EntityDescription *m_entity;
};

void predicateFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    // The parsed predicate is kept with the statement for as long as its text argument stays the same.
    auto *predicate = static_cast<foundation::PredicatePtr *>(sqlite3_get_auxdata(context, 0));
    if (!predicate) {
        const QString format = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(arguments[0])));
        foundation::PredicatePtr parsed = Predicate::predicateWithFormat(format);
        if (!parsed) {
            sqlite3_result_error(context, "malformed predicate", -1);
            return;
        }
        predicate = new foundation::PredicatePtr(std::move(parsed));
        sqlite3_set_auxdata(context, 0, predicate,
                            [](void *data) { delete static_cast<foundation::PredicatePtr *>(data); });
        predicate = static_cast<foundation::PredicatePtr *>(sqlite3_get_auxdata(context, 0));
        if (!predicate) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    QVariant left;
    if (sqlite3_value_type(arguments[1]) != SQLITE_NULL)
        left = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(arguments[1])),
                                 sqlite3_value_bytes(arguments[1]));
    sqlite3_result_int(context, (*predicate)->evaluateWithObject(QVariant(), {{leftVariable, left}}) ? 1 : 0);
}

} // namespace

std::optional<SQLCondition> translatePredicateToSQL(const foundation::Predicate &predicate,
                                                    const EntityDescription *entity)
{
    Translator translator(entity);
    const auto sql = translator.translate(predicate, entity, QStringLiteral("t"));
    if (!sql)
        return std::nullopt;
    return SQLCondition{*sql, translator.parameters};
}

void registerPredicateSQLFunctions(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "bk_predicate", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, predicateFunction,
                               nullptr, nullptr, nullptr);
}

} // namespace coredata
