/*
 * Turns a predicate tree into nested property-list dictionaries and rebuilds an equivalent tree
 * from them. Writing recurses from predicates into their expressions through free functions.
 * Reading goes through one decoder per archive, whose nesting count is shared by predicates and
 * expressions. Either direction gives up by throwing a private exception, which the two public
 * functions catch and turn into an empty result plus an optional error. Node names, operator
 * spellings and the rule for nil must stay in step between the two halves.
 */
#include "PredicateArchiver.h"

#include "Error.h"
#include "KeyValueCoding.h"
#include "PredicateParser.h"
#include "PropertyList.h"

#include <algorithm>
#include <bit>

namespace foundation {

namespace {

// Written into each archive and compared for equality on reading, so raising it makes archives
// that carry the old number unreadable unless the check in unarchive also accepts them.
constexpr qint64 ArchiveVersion = 1;
// Far deeper than any rule a person builds; bounds the recursion on hostile archives.
constexpr int MaximumDepth = 64;

// Carries the reason from any depth of recursion to the catch in archive or unarchive. The text is
// a fragment without a full stop, because both callers set it inside a sentence of their own.
struct ArchiveFailure {
    QString message;
};

// Being noreturn, it can end a function that returns a value, as encodeExpression and
// Decoder::predicate do, without a dummy return after it.
[[noreturn]] void fail(const QString &message)
{
    throw ArchiveFailure{message};
}

QString modifierName(Predicate::Modifier modifier)
{
    switch (modifier) {
    case Predicate::Modifier::Any:
        return QStringLiteral("any");
    case Predicate::Modifier::All:
        return QStringLiteral("all");
    case Predicate::Modifier::Direct:
        break;
    }
    return QStringLiteral("direct");
}

// The result becomes the node's "type", in the same place as "constant" and "comparison", so it
// must differ from those. Decoder::predicate matches these exact spellings.
QString compoundName(Predicate::CompoundType type)
{
    switch (type) {
    case Predicate::CompoundType::Not:
        return QStringLiteral("not");
    case Predicate::CompoundType::Or:
        return QStringLiteral("or");
    case Predicate::CompoundType::And:
        break;
    }
    return QStringLiteral("and");
}

QVariantMap encodeExpression(const Expression &expression)
{
    switch (expression.expressionType()) {
    case Expression::Type::ConstantValue: {
        QVariantMap node{{QStringLiteral("type"), QStringLiteral("constantValue")}};
        const QVariant &value = expression.constantValue();
        // Nil is stored by leaving "value" out, and the decoder reads the missing key back as an
        // invalid QVariant. Other values must be storable as they are, since nothing is converted
        // here.
        if (!isNil(value)) {
            if (!isPropertyList(value, false))
                fail(QStringLiteral("the constant %1 is no property-list value").arg(expression.description()));
            node.insert(QStringLiteral("value"), value);
        }
        return node;
    }
    case Expression::Type::EvaluatedObject:
        return {{QStringLiteral("type"), QStringLiteral("evaluatedObject")}};
    case Expression::Type::Variable:
        return {{QStringLiteral("type"), QStringLiteral("variable")},
                {QStringLiteral("variable"), expression.variable()}};
    case Expression::Type::KeyPath:
        return {{QStringLiteral("type"), QStringLiteral("keyPath")}, {QStringLiteral("keyPath"), expression.keyPath()}};
    case Expression::Type::Aggregate: {
        QVariantList collection;
        // Elements are encoded in order and may be aggregates themselves. One element that cannot
        // be stored throws and so abandons the whole archive.
        for (const ExpressionPtr &element : expression.collection())
            collection.append(encodeExpression(*element));
        return {{QStringLiteral("type"), QStringLiteral("aggregate")}, {QStringLiteral("collection"), collection}};
    }
    }
    fail(QStringLiteral("unknown expression"));
}

QVariantMap encodePredicate(const Predicate &predicate)
{
    switch (predicate.kind()) {
    case Predicate::Kind::Constant:
        return {{QStringLiteral("type"), QStringLiteral("constant")}, {QStringLiteral("value"), predicate.value()}};
    case Predicate::Kind::Comparison: {
        // Letters are added in a fixed order, so both options together give "cd" and none gives an
        // empty string. The key is written even when empty because the decoder requires it.
        QString options;
        if (predicate.options() & Predicate::Option::CaseInsensitive)
            options += u'c';
        if (predicate.options() & Predicate::Option::DiacriticInsensitive)
            options += u'd';
        return {{QStringLiteral("type"), QStringLiteral("comparison")},
                {QStringLiteral("operator"), Predicate::operatorName(predicate.predicateOperatorType())},
                {QStringLiteral("modifier"), modifierName(predicate.comparisonPredicateModifier())},
                {QStringLiteral("options"), options},
                {QStringLiteral("left"), encodeExpression(*predicate.leftExpression())},
                {QStringLiteral("right"), encodeExpression(*predicate.rightExpression())}};
    }
    case Predicate::Kind::Compound: {
        QVariantList subpredicates;
        for (const PredicatePtr &subpredicate : predicate.subpredicates())
            subpredicates.append(encodePredicate(*subpredicate));
        return {{QStringLiteral("type"), compoundName(predicate.compoundPredicateType())},
                {QStringLiteral("subpredicates"), subpredicates}};
    }
    // A block is code and has no stored form, so it leaves the switch for the failure below. This
    // holds at any depth: an AND with one block among its subpredicates fails as a whole.
    case Predicate::Kind::Block:
        break;
    }
    fail(QStringLiteral("a block predicate cannot be archived"));
}

// Checks and rebuilds one archive. Use a fresh instance for each, since the nesting count lives in
// the object and a failure for depth leaves it raised.
class Decoder {
public:
    PredicatePtr predicate(const QVariant &value)
    {
        // A named object, so the level stays counted until this call returns; an unnamed temporary
        // would be destroyed at once and the limit would never be reached.
        const Level level(*this);
        const QVariantMap node = map(value, QStringLiteral("predicate"));
        const QString type = string(node, QStringLiteral("type"));
        if (type == u"constant")
            return Predicate::predicateWithValue(boolean(node, QStringLiteral("value")));
        if (type == u"comparison")
            return comparison(node);
        if (type == u"and" || type == u"or" || type == u"not") {
            QList<PredicatePtr> subpredicates;
            for (const QVariant &element : list(node, QStringLiteral("subpredicates")))
                subpredicates.append(predicate(element));
            // AND and OR accept any number of subpredicates, including none, but NOT has a meaning
            // for one only.
            if (type == u"not" && subpredicates.size() != 1)
                fail(QStringLiteral("a NOT predicate needs exactly one subpredicate"));
            // The last branch can stand for NOT without a test because the enclosing condition
            // admits just these three names.
            return Predicate::compoundPredicate(type == u"and"  ? Predicate::CompoundType::And
                                                : type == u"or" ? Predicate::CompoundType::Or
                                                                : Predicate::CompoundType::Not,
                                                subpredicates);
        }
        fail(QStringLiteral("unknown predicate type “%1”").arg(type));
    }

private:
    // Counts one step of nesting for as long as it lives. Both predicate and expression open one,
    // so mixed nesting shares a single limit.
    class Level {
    public:
        explicit Level(Decoder &decoder) : m_decoder(decoder)
        {
            // The root counts as 1, so level 64 passes and level 65 fails. A comparison inside 62
            // NOTs sits at level 63 and its operands at 64, which is accepted; one more NOT pushes
            // the operands to 65.
            if (++m_decoder.m_depth > MaximumDepth)
                fail(QStringLiteral("nested too deeply"));
        }
        // Runs on return and also when an exception passes through, so siblings start from the
        // same depth: a list of 1000 elements adds one level, not 1000.
        ~Level() { --m_decoder.m_depth; }

    private:
        Decoder &m_decoder;
    };

    static QVariantMap map(const QVariant &value, const QString &what)
    {
        const std::optional<QVariantMap> node = propertyListValue<QVariantMap>(value);
        if (!node)
            fail(QStringLiteral("a %1 must be a dictionary").arg(what));
        return *node;
    }

    // Looks the key up with constFind because value() would give an invalid QVariant for an absent
    // key, hiding the difference between a missing entry and one of the wrong type.
    static QVariant entry(const QVariantMap &node, const QString &key)
    {
        const auto found = node.constFind(key);
        if (found == node.cend())
            fail(QStringLiteral("“%1” is missing").arg(key));
        return *found;
    }

    // Reads a required entry: an absent key fails in entry, and a value that does not read as T
    // fails here. The kind text is used only in the message.
    template <class T> static T typed(const QVariantMap &node, const QString &key, const char *kind)
    {
        const std::optional<T> value = propertyListValue<T>(entry(node, key));
        if (!value)
            fail(QStringLiteral("“%1” must be %2").arg(key, QLatin1String(kind)));
        return *value;
    }
    static QString string(const QVariantMap &node, const QString &key) { return typed<QString>(node, key, "a string"); }
    static bool boolean(const QVariantMap &node, const QString &key) { return typed<bool>(node, key, "a boolean"); }
    static QVariantList list(const QVariantMap &node, const QString &key)
    {
        return typed<QVariantList>(node, key, "an array");
    }

    PredicatePtr comparison(const QVariantMap &node)
    {
        const QString operatorText = string(node, QStringLiteral("operator"));
        const std::optional<Predicate::Operator> op = Predicate::operatorForName(operatorText);
        if (!op)
            fail(QStringLiteral("unknown operator “%1”").arg(operatorText));
        // The modifier must be spelled out, even "direct". An unknown word is refused rather than
        // read as Direct, which would silently change what the predicate answers.
        const QString modifierText = string(node, QStringLiteral("modifier"));
        Predicate::Modifier modifier = Predicate::Modifier::Direct;
        if (modifierText == u"any")
            modifier = Predicate::Modifier::Any;
        else if (modifierText == u"all")
            modifier = Predicate::Modifier::All;
        else if (modifierText != u"direct")
            fail(QStringLiteral("unknown modifier “%1”").arg(modifierText));
        const QString optionsText = string(node, QStringLiteral("options"));
        Predicate::Options options;
        if (optionsText.contains(u'c'))
            options |= Predicate::Option::CaseInsensitive;
        if (optionsText.contains(u'd'))
            options |= Predicate::Option::DiacriticInsensitive;
        // Compares the number of letters with the number of flags set, which catches strangers and
        // repeats alike: "cd" is 2 and 2, "cc" is 2 and 1, "x" is 1 and 0. Order is free, so "dc"
        // passes.
        if (optionsText.size() != std::popcount(uint(options.toInt())))
            fail(QStringLiteral("unknown options “%1”").arg(optionsText));
        // The raw entries are passed on, and expression checks that each is a dictionary, one
        // level below this comparison.
        ExpressionPtr left = expression(entry(node, QStringLiteral("left")));
        ExpressionPtr right = expression(entry(node, QStringLiteral("right")));
        return Predicate::comparisonPredicate(std::move(left), std::move(right), *op, modifier, options);
    }

    ExpressionPtr expression(const QVariant &value)
    {
        const Level level(*this);
        const QVariantMap node = map(value, QStringLiteral("expression"));
        const QString type = string(node, QStringLiteral("type"));
        if (type == u"constantValue") {
            const auto found = node.constFind(QStringLiteral("value"));
            if (found == node.cend())
                return Expression::expressionForConstantValue(QVariant());
            // The same test the encoder applies, repeated because the archive need not have been
            // written by it.
            if (!isPropertyList(*found, false))
                fail(QStringLiteral("a constant must be a property-list value"));
            return Expression::expressionForConstantValue(*found);
        }
        if (type == u"evaluatedObject")
            return Expression::expressionForEvaluatedObject();
        if (type == u"variable") {
            const QString name = string(node, QStringLiteral("variable"));
            // The name comes straight from the archive without passing through the format parser,
            // so the parser's own rule is applied here.
            if (!PredicateParser::isWellFormedVariableName(name))
                fail(QStringLiteral("bad variable name “%1”").arg(name));
            return Expression::expressionForVariable(name);
        }
        if (type == u"keyPath") {
            const QString keyPath = string(node, QStringLiteral("keyPath"));
            if (!isWellFormedKeyPath(keyPath))
                fail(QStringLiteral("bad key path “%1”").arg(keyPath));
            return Expression::expressionForKeyPath(keyPath);
        }
        if (type == u"aggregate") {
            QList<ExpressionPtr> collection;
            for (const QVariant &element : list(node, QStringLiteral("collection")))
                collection.append(expression(element));
            return Expression::expressionForAggregate(std::move(collection));
        }
        // The final failure would refuse this type too; the separate test only gives a clearer
        // message.
        if (type == u"function")
            fail(QStringLiteral("function expressions are not accepted"));
        fail(QStringLiteral("unknown expression type “%1”").arg(type));
    }

    int m_depth = 0;
};

Error archiveError(const QString &description)
{
    return Error(CocoaErrorDomain, PredicateArchiveErrorCode, {{LocalizedDescriptionKey, description}});
}

} // namespace

// The error may be null, and it is left untouched on success. A failure anywhere in the tree
// yields an invalid QVariant, never a partial archive.
QVariant PredicateArchiver::archive(const Predicate &predicate, Error *error)
{
    try {
        return QVariantMap{{QStringLiteral("version"), ArchiveVersion},
                           {QStringLiteral("predicate"), encodePredicate(predicate)}};
    } catch (const ArchiveFailure &failure) {
        if (error)
            *error = archiveError(QStringLiteral("The predicate cannot be stored: %1.").arg(failure.message));
        return {};
    }
}

PredicatePtr PredicateArchiver::unarchive(const QVariant &archive, Error *error)
{
    try {
        const std::optional<QVariantMap> root = propertyListValue<QVariantMap>(archive);
        if (!root)
            fail(QStringLiteral("the archive must be a dictionary"));
        // Checked before any node is read, so an archive with another version number is reported
        // as such and not as some malformed node.
        if (propertyListValue<qint64>(*root, QStringLiteral("version")) != ArchiveVersion)
            fail(QStringLiteral("unknown archive version"));
        // The temporary decoder starts at depth zero. An absent "predicate" arrives as an invalid
        // QVariant and meets the same dictionary check as any other value.
        return Decoder().predicate(root->value(QStringLiteral("predicate")));
    } catch (const ArchiveFailure &failure) {
        if (error)
            *error = archiveError(QStringLiteral("The stored predicate cannot be read: %1.").arg(failure.message));
        return nullptr;
    }
}

} // namespace foundation
