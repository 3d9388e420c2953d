/*
 * Turns a rule predicate into a sentence by walking its tree. Compounds recurse into their parts
 * and join the texts; a comparison takes its left side from the document's key names, its operator
 * from a format with two places, and its right side from the kind of value it compares with. The
 * English phrases, formats and joiners double as lookup keys of the string table, so rewording one
 * here also changes which entry is found.
 */
#include "BKPredicateReadableDescription.h"

#include "KeyValueComparison.h"
#include "LibraryDocumentMediumKeys.h"
#include "Predicate.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWManagedObjectClass.h"
#include "TWPhysicalMediumInfo.h"
#include "TWStringWords.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

using foundation::Expression;
using foundation::Predicate;

namespace BK {

namespace {

QString localized(const char16_t *text)
{
    return foundation::localizedString(QString::fromUtf16(text));
}

// Each format takes the key name first and the value second. Contains leaves the switch for the
// last return, which would also serve an operator without a case of its own.
QString operatorFormat(Predicate::Operator op)
{
    switch (op) {
    case Predicate::Operator::LessThan:
        return localized(u"%@ < %@");
    case Predicate::Operator::LessThanOrEqualTo:
        return localized(u"%@ ≤ %@");
    case Predicate::Operator::GreaterThan:
        return localized(u"%@ > %@");
    case Predicate::Operator::GreaterThanOrEqualTo:
        return localized(u"%@ ≥ %@");
    case Predicate::Operator::EqualTo:
        return localized(u"%@ is %@");
    case Predicate::Operator::NotEqualTo:
        return localized(u"%@ ≠ %@");
    case Predicate::Operator::Matches:
        return localized(u"%@ ≒ %@");
    case Predicate::Operator::Like:
        return localized(u"%@ like %@");
    case Predicate::Operator::BeginsWith:
        return localized(u"%@ begins %@");
    case Predicate::Operator::EndsWith:
        return localized(u"%@ ends %@");
    case Predicate::Operator::In:
        return localized(u"%@ in %@");
    case Predicate::Operator::Between:
        return localized(u"%@ between %@");
    case Predicate::Operator::Contains:
        break;
    }
    return localized(u"%@ has %@");
}

// The display name of the key path, or of the longest leading part of it that has one.
QString leftText(const Expression &left, const LibraryDocumentMediumKeys &libraryDocument)
{
    if (left.expressionType() != Expression::Type::KeyPath)
        return left.description();
    QString keyPath = left.keyPath();
    // For "loan.borrower.fullName" this tries the whole path, then "loan.borrower", then "loan";
    // once no dot is left the path becomes empty and the loop ends.
    while (!keyPath.isEmpty()) {
        // The null failure string is what lets a missing name be told from a found one; the
        // shorter overloads would answer with the key path itself and stop the search at once.
        const QString name = libraryDocument.localizedNameForKeyPath(
            keyPath, QStringLiteral("humanReadableNamesForMediaKeys"), QStringList(), QString());
        if (!name.isNull())
            return name;
        const qsizetype dot = keyPath.lastIndexOf(u'.');
        keyPath = dot < 0 ? QString() : keyPath.left(dot);
    }
    return left.description();
}

// A number as it describes itself in the current locale: its decimal separator, no grouping.
QString numberDescription(const QVariant &number)
{
    QLocale locale;
    // A year must read as 1984 and not as 1,984.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    switch (number.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that still identify the double, so that 0.1 does not trail digits of
        // its binary form.
        return locale.toString(number.toDouble(), 'g', QLocale::FloatingPointShortest);
    // Kept apart from the default because the upper half of the unsigned range does not fit a
    // signed 64-bit integer.
    case QMetaType::ULongLong:
        return locale.toString(number.toULongLong());
    default:
        return locale.toString(number.toLongLong());
    }
}

// For a key that holds a yes or no, matching and likeness mean the same as equality.
bool readsAsTrueOrFalse(Predicate::Operator op)
{
    return op == Predicate::Operator::EqualTo || op == Predicate::Operator::Matches || op == Predicate::Operator::Like;
}

// The predicate must be a comparison with both expressions set, since they are dereferenced
// without a check.
QString comparisonDescription(const Predicate &predicate, const LibraryDocumentMediumKeys &libraryDocument)
{
    const Expression &left = *predicate.leftExpression();
    const Expression &right = *predicate.rightExpression();
    const Predicate::Operator op = predicate.predicateOperatorType();
    const QString name = TW::capitalizedString(leftText(left, libraryDocument));
    const QString keyPath = left.expressionType() == Expression::Type::KeyPath ? left.keyPath() : QString();

    QString rightText;
    if (right.expressionType() != Expression::Type::ConstantValue) {
        rightText = right.description();
    } else {
        const QVariant &value = right.constantValue();
        // The order of these tests matters: a boolean key's constant is a number too, so it has to
        // be caught before the plain number branch, as does the media type before the quoted text.
        if (foundation::isDateValue(value)) {
            // The day as the user's clock shows it, whatever zone the rule's date was stored in.
            rightText = QLocale().toString(value.toDateTime().toLocalTime().date(), QLocale::ShortFormat);
        } else if (foundation::isNumberValue(value) &&
                   TWPhysicalMediumInfo::valueTypeForKeyPath(keyPath) == TWMediumValueTypeBoolean) {
            bool truth = value.toDouble() != 0;
            // The sentence needs no operator here: "rare = 1" reads "Is Rare", and "rare ≠ 1"
            // flips the truth and reads "Not Rare", just as "rare = 0" does.
            if (readsAsTrueOrFalse(op) || op == Predicate::Operator::NotEqualTo) {
                if (op == Predicate::Operator::NotEqualTo)
                    truth = !truth;
                return foundation::stringWithFormat(truth ? localized(u"Is %@") : localized(u"Not %@"), name);
            }
            // Other operators keep their format, so only the value is turned into a word.
            rightText = truth ? localized(u"true") : localized(u"false");
        } else if (keyPath == u"type") {
            rightText = TWPhysicalMediumInfo::localizedNameForMediaType(value.toString());
        } else if (foundation::isNumberValue(value)) {
            rightText = numberDescription(value);
        } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QVariantMap) {
            rightText = foundation::descriptionOfValue(value);
        } else {
            rightText = foundation::stringWithFormat(localized(u"‘%@’"), value);
        }
    }
    return foundation::stringWithFormat(operatorFormat(op), name, rightText);
}

} // namespace

bool isNo(const std::shared_ptr<const Predicate> &predicate)
{
    // A null pointer and a constant true both answer false.
    return predicate && predicate->kind() == Predicate::Kind::Constant && !predicate->value();
}

QString localizedSimplifiedHumanReadableDescriptionFromLibraryDocument(const Predicate &predicate,
                                                                       const LibraryDocumentMediumKeys &libraryDocument)
{
    if (predicate.kind() == Predicate::Kind::Comparison)
        return comparisonDescription(predicate, libraryDocument);
    // Constants end up here as well, including the one isNo recognises, so a caller wanting other
    // words for it must ask isNo first.
    if (predicate.kind() != Predicate::Kind::Compound)
        return localized(u"[unknown]");

    QString joiner;
    QString result;
    switch (predicate.compoundPredicateType()) {
    case Predicate::CompoundType::Not:
        // The prefix is written once, before the first part: a negation of a and b reads "not a
        // nor b". Without parts it stands alone, while the other two kinds give an empty string.
        result = localized(u"not ");
        joiner = localized(u" nor ");
        break;
    case Predicate::CompoundType::And:
        joiner = localized(u" & ");
        break;
    case Predicate::CompoundType::Or:
        joiner = localized(u" or ");
        break;
    }
    const QList<foundation::PredicatePtr> &parts = predicate.subpredicates();
    for (qsizetype index = 0; index < parts.size(); ++index) {
        const Predicate &part = *parts.at(index);
        const QString text = localizedSimplifiedHumanReadableDescriptionFromLibraryDocument(part, libraryDocument);
        // A compound of a single part reads like that part and has no joiner to set apart, so it
        // gets no parentheses: a & (b or c), but a & b when the inner compound holds only b.
        const bool bracketed = part.kind() == Predicate::Kind::Compound && part.subpredicates().size() > 1;
        result += bracketed ? u'(' + text + u')' : text;
        if (index + 1 < parts.size())
            result += joiner;
    }
    return result;
}

} // namespace BK
