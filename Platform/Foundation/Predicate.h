#pragma once

#include <QtCore/QFlags>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include "Expression.h"

#include <functional>
#include <memory>
#include <optional>

namespace foundation {

class Error;
class Predicate;
using PredicatePtr = std::shared_ptr<const Predicate>;

// The platform's error codes for a format string that does not parse and for an archive that does not decode.
inline constexpr qint64 PredicateFormatErrorCode = 2048;
inline constexpr qint64 PredicateArchiveErrorCode = 4864;

// A condition on an object: a constant (TRUEPREDICATE, FALSEPREDICATE), a comparison of two expressions, a compound
// (AND, OR, NOT) of predicates, or a block given in code. The tree is open to inspection, so the object store can
// translate it to SQL; it compares and hashes by structure. Predicates are immutable and shared; any thread may
// evaluate them. A subclass may refine a compound predicate's evaluation (memoising answers, for instance).
//
// Evaluation, which a translation must match: values compare as valuesAreEqual and compareValues do (numbers by
// value, booleans as numbers; nil equals only nil and is neither less nor more than anything). [c] and [d] fold
// strings with foldedString and apply to strings only. BEGINSWITH, ENDSWITH, LIKE and MATCHES need two strings;
// CONTAINS tests membership when the left value is a collection and substrings when both are strings; IN is
// CONTAINS reversed; BETWEEN takes a collection of two bounds, both included. ANY and ALL take the elements of the
// left value (a single value counts as one element, nil as none; ALL of none is true).
class Predicate : public std::enable_shared_from_this<Predicate> {
public:
    enum class Kind { Constant, Comparison, Compound, Block };
    enum class Operator {
        LessThan,
        LessThanOrEqualTo,
        GreaterThan,
        GreaterThanOrEqualTo,
        EqualTo,
        NotEqualTo,
        Matches,
        Like,
        BeginsWith,
        EndsWith,
        In,
        Contains,
        Between,
    };
    // ANY and ALL apply the comparison to each element of the left value.
    enum class Modifier { Direct, Any, All };
    enum class Option { CaseInsensitive = 0x01, DiacriticInsensitive = 0x02 }; // [c], [d]
    Q_DECLARE_FLAGS(Options, Option)
    enum class CompoundType { Not, And, Or };
    using Block = std::function<bool(const QVariant &object, const QVariantMap &variables)>;

    virtual ~Predicate();
    Predicate(const Predicate &) = delete;
    Predicate &operator=(const Predicate &) = delete;

    static PredicatePtr predicateWithValue(bool value);
    static PredicatePtr comparisonPredicate(ExpressionPtr left, ExpressionPtr right, Operator op,
                                            Modifier modifier = Modifier::Direct, Options options = {});
    static PredicatePtr compoundPredicate(CompoundType type, QList<PredicatePtr> subpredicates);
    static PredicatePtr andPredicateWithSubpredicates(QList<PredicatePtr> subpredicates);
    static PredicatePtr orPredicateWithSubpredicates(QList<PredicatePtr> subpredicates);
    static PredicatePtr notPredicateWithSubpredicate(PredicatePtr subpredicate);
    // Evaluated in memory only: it has no format, no archive, and equals only itself.
    static PredicatePtr predicateWithBlock(Block block);

    // Parses the format-string language: comparisons with == = != <> < <= > >= BEGINSWITH ENDSWITH CONTAINS LIKE
    // MATCHES IN BETWEEN, options [c] [d] [cd], ANY ALL SOME NONE, AND OR NOT && || !, parentheses, TRUEPREDICATE
    // and FALSEPREDICATE; key paths (with "@count"), SELF, $variables, quoted strings, numbers, TRUE FALSE YES NO,
    // NULL NIL, {aggregates}, CAST(seconds, "NSDate"); and the arguments %K (a key path), %@ (any value; an
    // expression stands for itself) and the printf numbers (%d %ld %u %f ...). Null with an error when it fails.
    static PredicatePtr predicateWithFormat(const QString &format, const QVariantList &arguments = {},
                                            Error *error = nullptr);

    // The stored form: a tree of property-list dictionaries, arrays, strings, numbers and dates. Decoding accepts
    // only the node types and operators above and well-formed key paths; anything else (a function expression, a
    // key path with an empty key such as "a..b", an unknown type) is refused with an error.
    QVariant archivedPropertyList(Error *error = nullptr) const;
    static PredicatePtr predicateFromArchivedPropertyList(const QVariant &propertyList, Error *error = nullptr);

    Kind kind() const { return m_kind; }
    bool value() const { return m_value; } // of a constant predicate
    Operator predicateOperatorType() const { return m_operator; }
    Modifier comparisonPredicateModifier() const { return m_modifier; }
    Options options() const { return m_options; }
    const ExpressionPtr &leftExpression() const { return m_left; }
    const ExpressionPtr &rightExpression() const { return m_right; }
    CompoundType compoundPredicateType() const { return m_compoundType; }
    const QList<PredicatePtr> &subpredicates() const { return m_subpredicates; }

    // Never raises: a key the object does not answer or a missing variable makes the whole answer false.
    bool evaluateWithObject(const QVariant &object, const QVariantMap &variables = {}) const;
    // Raises KeyValueCodingException as evaluation meets it. Subclasses override this one.
    virtual bool evaluateWithObjectRaising(const QVariant &object, const QVariantMap &variables) const;

    PredicatePtr predicateWithSubstitutionVariables(const QVariantMap &variables) const;
    QString predicateFormat() const;
    // The key paths the predicate reads (those of key-path expressions, including "@count" paths).
    QSet<QString> keyPaths() const;

    bool isEqual(const Predicate &other) const;
    size_t hash(size_t seed = 0) const;
    friend bool operator==(const Predicate &a, const Predicate &b) { return a.isEqual(b); }
    friend size_t qHash(const Predicate &predicate, size_t seed = 0) { return predicate.hash(seed); }

    // Spellings shared by the format language and the archive ("==", "BEGINSWITH", ...).
    static QString operatorName(Operator op);
    static std::optional<Operator> operatorForName(const QString &name);

protected:
    // For subclasses of compound predicates.
    Predicate(CompoundType type, QList<PredicatePtr> subpredicates);

private:
    explicit Predicate(Kind kind) : m_kind(kind) {}
    bool evaluateComparison(const QVariant &object, const QVariantMap &variables) const;
    void collectKeyPaths(QSet<QString> &keyPaths) const;

    Kind m_kind;
    bool m_value = false;
    Operator m_operator = Operator::EqualTo;
    Modifier m_modifier = Modifier::Direct;
    Options m_options;
    ExpressionPtr m_left;
    ExpressionPtr m_right;
    CompoundType m_compoundType = CompoundType::And;
    QList<PredicatePtr> m_subpredicates;
    Block m_block;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Predicate::Options)

} // namespace foundation

Q_DECLARE_METATYPE(foundation::PredicatePtr)
