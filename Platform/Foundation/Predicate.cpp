/*
 * Builds trees of conditions and evaluates, prints, compares and hashes them. A node is a
 * constant, a block, a comparison of two expressions or a compound of further nodes, and most
 * methods switch on that kind and recurse through the compounds. For a comparison, both
 * expressions are first reduced to values, and compare() then decides by operator, folding strings
 * as the options ask. Format texts and archives are left to PredicateParser and PredicateArchiver.
 * Substitution returns new nodes instead of changing existing ones, so a tree can be shared.
 */
#include "Predicate.h"

#include "Error.h"
#include "KeyValueCoding.h"
#include "KeyValueComparison.h"
#include "PredicateArchiver.h"
#include "PredicateParser.h"
#include "PredicateStringMatching.h"
#include "StringFolding.h"

#include <algorithm>

namespace foundation {

namespace {

struct OperatorSpelling {
    Predicate::Operator op;
    const char16_t *name;
};

// Read in both directions, by operatorName and operatorForName, so an operator and its spelling
// must each appear once.
constexpr OperatorSpelling operatorSpellings[] = {
    {Predicate::Operator::LessThan, u"<"},
    {Predicate::Operator::LessThanOrEqualTo, u"<="},
    {Predicate::Operator::GreaterThan, u">"},
    {Predicate::Operator::GreaterThanOrEqualTo, u">="},
    {Predicate::Operator::EqualTo, u"=="},
    {Predicate::Operator::NotEqualTo, u"!="},
    {Predicate::Operator::Matches, u"MATCHES"},
    {Predicate::Operator::Like, u"LIKE"},
    {Predicate::Operator::BeginsWith, u"BEGINSWITH"},
    {Predicate::Operator::EndsWith, u"ENDSWITH"},
    {Predicate::Operator::In, u"IN"},
    {Predicate::Operator::Contains, u"CONTAINS"},
    {Predicate::Operator::Between, u"BETWEEN"},
};

FoldingOptions foldingOptions(Predicate::Options options)
{
    FoldingOptions folding;
    if (options & Predicate::Option::CaseInsensitive)
        folding |= FoldingOption::CaseInsensitive;
    if (options & Predicate::Option::DiacriticInsensitive)
        folding |= FoldingOption::DiacriticInsensitive;
    return folding;
}

// Two strings as the options compare them; nothing when either value is no string.
std::optional<std::pair<QString, QString>> stringPair(const QVariant &a, const QVariant &b, Predicate::Options options)
{
    // An empty result means there is no text to compare; equality and ordering then fall back to
    // plain values, while the pure text operators answer false.
    if (!isStringValue(a) || !isStringValue(b))
        return std::nullopt;
    if (!options)
        return std::make_pair(a.toString(), b.toString());
    const FoldingOptions folding = foldingOptions(options);
    return std::make_pair(foldedString(a.toString(), folding), foldedString(b.toString(), folding));
}

bool equalWithOptions(const QVariant &a, const QVariant &b, Predicate::Options options)
{
    // Options change only the comparison of two strings. A number against a string, or two dates,
    // goes to valuesAreEqual as if no option were set.
    if (options) {
        if (const auto strings = stringPair(a, b, options))
            return strings->first == strings->second;
    }
    return valuesAreEqual(a, b);
}

std::optional<int> orderWithOptions(const QVariant &a, const QVariant &b, Predicate::Options options)
{
    if (options) {
        // Only the sign of the result has a meaning, so callers test it against 0 and not against
        // -1 or 1.
        if (const auto strings = stringPair(a, b, options))
            return strings->first.compare(strings->second);
    }
    return compareValues(a, b);
}

bool anyElementEquals(const QVariantList &elements, const QVariant &value, Predicate::Options options)
{
    return std::any_of(elements.begin(), elements.end(),
                       [&](const QVariant &element) { return equalWithOptions(element, value, options); });
}

bool compare(Predicate::Operator op, Predicate::Options options, const QVariant &left, const QVariant &right)
{
    using Operator = Predicate::Operator;
    switch (op) {
    case Operator::EqualTo:
        return equalWithOptions(left, right, options);
    case Operator::NotEqualTo:
        // The exact negation of EqualTo. The orderings below have no such partner: when two values
        // have no order, both < and >= are false.
        return !equalWithOptions(left, right, options);
    case Operator::LessThan:
    case Operator::LessThanOrEqualTo:
    case Operator::GreaterThan:
    case Operator::GreaterThanOrEqualTo: {
        const std::optional<int> order = orderWithOptions(left, right, options);
        if (!order)
            return false;
        return op == Operator::LessThan            ? *order < 0
               : op == Operator::LessThanOrEqualTo ? *order <= 0
               : op == Operator::GreaterThan       ? *order > 0
                                                   : *order >= 0;
    }
    case Operator::BeginsWith:
    case Operator::EndsWith: {
        const auto strings = stringPair(left, right, options);
        if (!strings)
            return false;
        return op == Operator::BeginsWith ? strings->first.startsWith(strings->second)
                                          : strings->first.endsWith(strings->second);
    }
    case Operator::Contains:
        // The left side is the container: a collection is searched for an equal element, a string
        // for a substring. A string on the left with anything but a string on the right gives
        // false.
        if (isCollectionValue(left))
            return anyElementEquals(left.toList(), right, options);
        if (const auto strings = stringPair(left, right, options))
            return strings->first.contains(strings->second);
        return false;
    case Operator::In:
        // Contains with the sides swapped: "bc" IN "abcd" is true, and so is 2 IN {1, 2, 3}.
        if (isCollectionValue(right))
            return anyElementEquals(right.toList(), left, options);
        if (const auto strings = stringPair(left, right, options))
            return strings->second.contains(strings->first);
        return false;
    case Operator::Like:
        if (const auto strings = stringPair(left, right, options))
            return matchesLikePattern(strings->first, strings->second);
        return false;
    case Operator::Matches: {
        // Case is left to the expression engine: folding the pattern would change escapes such as \D.
        const Predicate::Options folding = options & ~Predicate::Options(Predicate::Option::CaseInsensitive);
        // Accents are still folded in text and pattern alike; only the case option goes separately
        // to matchesRegularExpression.
        if (const auto strings = stringPair(left, right, folding))
            return matchesRegularExpression(strings->first, strings->second,
                                            options & Predicate::Option::CaseInsensitive);
        return false;
    }
    case Operator::Between: {
        const QVariantList bounds = collectionElements(right);
        if (bounds.size() != 2)
            return false;
        // Both ends are included. For 5 and {1, 10} the two orders are positive and negative, so
        // the result is true; with {10, 1} it is false, since the bounds are not sorted. A bound
        // with no order against the value also gives false.
        const std::optional<int> lower = orderWithOptions(left, bounds[0], options);
        const std::optional<int> upper = orderWithOptions(left, bounds[1], options);
        return lower && upper && *lower >= 0 && *upper <= 0;
    }
    }
    return false;
}

Error parseError(const QString &description)
{
    return Error(CocoaErrorDomain, PredicateFormatErrorCode, {{LocalizedDescriptionKey, description}});
}

} // namespace

Predicate::~Predicate() = default;

Predicate::Predicate(CompoundType type, QList<PredicatePtr> subpredicates)
    : m_kind(Kind::Compound), m_compoundType(type), m_subpredicates(std::move(subpredicates))
{}

PredicatePtr Predicate::predicateWithValue(bool value)
{
    // Built on first use and shared by every caller. The false one relies on m_value starting as
    // false.
    static const PredicatePtr truePredicate = [] {
        auto predicate = std::shared_ptr<Predicate>(new Predicate(Kind::Constant));
        predicate->m_value = true;
        return predicate;
    }();
    static const PredicatePtr falsePredicate(new Predicate(Kind::Constant));
    return value ? truePredicate : falsePredicate;
}

PredicatePtr Predicate::comparisonPredicate(ExpressionPtr left, ExpressionPtr right, Operator op, Modifier modifier,
                                            Options options)
{
    // Both expressions must be set: evaluation, printing, comparing and hashing follow the
    // pointers without a test.
    auto predicate = std::shared_ptr<Predicate>(new Predicate(Kind::Comparison));
    predicate->m_left = std::move(left);
    predicate->m_right = std::move(right);
    predicate->m_operator = op;
    predicate->m_modifier = modifier;
    predicate->m_options = options;
    return predicate;
}

PredicatePtr Predicate::compoundPredicate(CompoundType type, QList<PredicatePtr> subpredicates)
{
    return std::shared_ptr<Predicate>(new Predicate(type, std::move(subpredicates)));
}

PredicatePtr Predicate::andPredicateWithSubpredicates(QList<PredicatePtr> subpredicates)
{
    return compoundPredicate(CompoundType::And, std::move(subpredicates));
}

PredicatePtr Predicate::orPredicateWithSubpredicates(QList<PredicatePtr> subpredicates)
{
    return compoundPredicate(CompoundType::Or, std::move(subpredicates));
}

PredicatePtr Predicate::notPredicateWithSubpredicate(PredicatePtr subpredicate)
{
    return compoundPredicate(CompoundType::Not, {std::move(subpredicate)});
}

PredicatePtr Predicate::predicateWithBlock(Block block)
{
    auto predicate = std::shared_ptr<Predicate>(new Predicate(Kind::Block));
    predicate->m_block = std::move(block);
    return predicate;
}

PredicatePtr Predicate::predicateWithFormat(const QString &format, const QVariantList &arguments, Error *error)
{
    QString problem;
    PredicatePtr predicate = PredicateParser::parse(format, arguments, &problem);
    // The error is written only on failure, and the pointer may be null. The shown text stops
    // after 200 characters plus an ellipsis, and both values go to one arg() call, so a %2 inside
    // the format text is not replaced.
    if (!predicate && error) {
        // A hostile text can be long; the start is enough to recognise it.
        const QString shown = format.size() > 200 ? format.left(200) + u'…' : format;
        *error = parseError(QStringLiteral("Unable to parse the format string “%1”: %2").arg(shown, problem));
    }
    return predicate;
}

QVariant Predicate::archivedPropertyList(Error *error) const
{
    return PredicateArchiver::archive(*this, error);
}

PredicatePtr Predicate::predicateFromArchivedPropertyList(const QVariant &propertyList, Error *error)
{
    return PredicateArchiver::unarchive(propertyList, error);
}

bool Predicate::evaluateWithObject(const QVariant &object, const QVariantMap &variables) const
{
    // The exception is caught at the root only, so a key that raises it makes the whole answer
    // false, even under NOT: if reading missing raises, NOT (missing == 1) gives false, not true.
    // Other exceptions pass through.
    try {
        return evaluateWithObjectRaising(object, variables);
    } catch (const KeyValueCodingException &) {
        return false;
    }
}

bool Predicate::evaluateWithObjectRaising(const QVariant &object, const QVariantMap &variables) const
{
    // Recurses through the raising form, so that an exception in a subpredicate reaches the caller
    // instead of turning into false halfway, where a NOT would make it true.
    const auto evaluate = [&](const PredicatePtr &predicate) {
        return predicate->evaluateWithObjectRaising(object, variables);
    };
    switch (m_kind) {
    case Kind::Constant:
        return m_value;
    case Kind::Block:
        return m_block(object, variables);
    case Kind::Comparison:
        return evaluateComparison(object, variables);
    case Kind::Compound:
        switch (m_compoundType) {
        case CompoundType::Not:
            // Only the first subpredicate counts, and with none the result is false.
            return !m_subpredicates.isEmpty() && !evaluate(m_subpredicates.first());
        case CompoundType::And:
            // Parts are tried in order until one settles it, so later ones may not be evaluated.
            // An empty And is true, an empty Or false.
            return std::all_of(m_subpredicates.begin(), m_subpredicates.end(), evaluate);
        case CompoundType::Or:
            return std::any_of(m_subpredicates.begin(), m_subpredicates.end(), evaluate);
        }
    }
    return false;
}

bool Predicate::evaluateComparison(const QVariant &object, const QVariantMap &variables) const
{
    const QVariant left = m_left->expressionValueWithObject(object, variables);
    const QVariant right = m_right->expressionValueWithObject(object, variables);
    // The modifiers apply to the left side alone. With 1, 5, 9 on the left, the operator > and 4
    // on the right, Any is true and All is false; Direct compares the left value as a whole.
    if (m_modifier == Modifier::Direct)
        return compare(m_operator, m_options, left, right);
    // A single value counts as a collection of one, nil as an empty one.
    const QVariantList elements = isCollectionValue(left) ? left.toList()
                                  : isNil(left)           ? QVariantList()
                                                          : QVariantList{left};
    const auto matches = [&](const QVariant &element) { return compare(m_operator, m_options, element, right); };
    // No elements make Any false and All true, so ALL over a nil left side holds.
    return m_modifier == Modifier::Any ? std::any_of(elements.begin(), elements.end(), matches)
                                       : std::all_of(elements.begin(), elements.end(), matches);
}

PredicatePtr Predicate::predicateWithSubstitutionVariables(const QVariantMap &variables) const
{
    switch (m_kind) {
    case Kind::Constant:
    case Kind::Block:
        // Neither kind holds expressions, so the object itself is returned, which needs it to be
        // held by a shared pointer. A block gets its variables at evaluation instead.
        return shared_from_this();
    case Kind::Comparison:
        return comparisonPredicate(m_left->expressionBySubstitutingVariables(variables),
                                   m_right->expressionBySubstitutingVariables(variables), m_operator, m_modifier,
                                   m_options);
    case Kind::Compound: {
        QList<PredicatePtr> subpredicates;
        subpredicates.reserve(m_subpredicates.size());
        for (const PredicatePtr &subpredicate : m_subpredicates)
            subpredicates.append(subpredicate->predicateWithSubstitutionVariables(variables));
        return compoundPredicate(m_compoundType, std::move(subpredicates));
    }
    }
    return shared_from_this();
}

QString Predicate::predicateFormat() const
{
    switch (m_kind) {
    case Kind::Constant:
        return m_value ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
    case Kind::Block:
        // The address in hexadecimal, so the text tells live blocks apart but is not stable from
        // run to run.
        return QStringLiteral("BLOCKPREDICATE(%1)").arg(quintptr(this), 0, 16);
    case Kind::Comparison: {
        QString text = m_modifier == Modifier::Any   ? QStringLiteral("ANY ")
                       : m_modifier == Modifier::All ? QStringLiteral("ALL ")
                                                     : QString();
        text += m_left->description() + u' ' + operatorName(m_operator);
        // Options follow the operator without a space, c before d, as in ==[cd].
        if (m_options) {
            text += u'[';
            if (m_options & Option::CaseInsensitive)
                text += u'c';
            if (m_options & Option::DiacriticInsensitive)
                text += u'd';
            text += u']';
        }
        return text + u' ' + m_right->description();
    }
    case Kind::Compound: {
        // Each part is formatted once: a second pass per NOT would double the work at every level of nesting.
        if (m_compoundType == CompoundType::Not) {
            const QString part = m_subpredicates.isEmpty() ? QString() : m_subpredicates.first()->predicateFormat();
            return QStringLiteral("NOT (") + part + u')';
        }
        QStringList parts;
        for (const PredicatePtr &subpredicate : m_subpredicates) {
            const QString part = subpredicate->predicateFormat();
            // Compound parts get parentheses and others do not: an Or of A with an And of B and C
            // prints A OR (B AND C). A compound with one part prints just that part.
            parts << (subpredicate->kind() == Kind::Compound ? u'(' + part + u')' : part);
        }
        const bool isAnd = m_compoundType == CompoundType::And;
        // Matches what evaluation gives for an empty And and an empty Or.
        if (parts.isEmpty())
            return isAnd ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
        return parts.join(isAnd ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    }
    }
    return {};
}

QSet<QString> Predicate::keyPaths() const
{
    QSet<QString> keyPaths;
    collectKeyPaths(keyPaths);
    return keyPaths;
}

void Predicate::collectKeyPaths(QSet<QString> &keyPaths) const
{
    // Tested because only comparisons have expressions. A block adds nothing here, so the keys its
    // function reads stay unknown to the caller.
    if (m_left)
        m_left->collectKeyPaths(keyPaths);
    if (m_right)
        m_right->collectKeyPaths(keyPaths);
    for (const PredicatePtr &subpredicate : m_subpredicates)
        subpredicate->collectKeyPaths(keyPaths);
}

bool Predicate::isEqual(const Predicate &other) const
{
    if (this == &other)
        return true;
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Constant:
        return m_value == other.m_value;
    case Kind::Block:
        // A block is equal only to itself, which the address test above has already answered; two
        // functions cannot be compared.
        return false;
    case Kind::Comparison:
        return m_operator == other.m_operator && m_modifier == other.m_modifier && m_options == other.m_options &&
               m_left->isEqual(*other.m_left) && m_right->isEqual(*other.m_right);
    case Kind::Compound:
        // Order and number count: A AND B is not equal to B AND A, although they mean the same.
        return m_compoundType == other.m_compoundType &&
               std::equal(m_subpredicates.begin(), m_subpredicates.end(), other.m_subpredicates.begin(),
                          other.m_subpredicates.end(),
                          [](const PredicatePtr &a, const PredicatePtr &b) { return a->isEqual(*b); });
    }
    return false;
}

size_t Predicate::hash(size_t seed) const
{
    // Only what isEqual compares may go in here, or equal predicates could get different hashes
    // and be lost in hashed containers.
    size_t hash = qHash(int(m_kind), seed);
    switch (m_kind) {
    case Kind::Constant:
        return qHash(m_value, hash);
    case Kind::Block:
        return qHash(quintptr(this), hash);
    case Kind::Comparison:
        hash = qHash(int(m_operator) * 16 + int(m_modifier) * 4 + int(m_options.toInt()), hash);
        return m_right->hash(m_left->hash(hash));
    case Kind::Compound:
        hash = qHash(int(m_compoundType), hash);
        // Each hash seeds the next, so the order of the parts matters, as it does in isEqual.
        for (const PredicatePtr &subpredicate : m_subpredicates)
            hash = subpredicate->hash(hash);
        return hash;
    }
    return hash;
}

QString Predicate::operatorName(Operator op)
{
    for (const OperatorSpelling &spelling : operatorSpellings) {
        if (spelling.op == op)
            return QString::fromUtf16(spelling.name);
    }
    return {};
}

std::optional<Predicate::Operator> Predicate::operatorForName(const QString &name)
{
    for (const OperatorSpelling &spelling : operatorSpellings) {
        // Case counts here: MATCHES is found, matches is not.
        if (name == QStringView(spelling.name))
            return spelling.op;
    }
    return std::nullopt;
}

} // namespace foundation
