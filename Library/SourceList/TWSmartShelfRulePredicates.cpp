/*
 * Chooses the rule editor's rows for each medium key path and carries rules between the form the
 * editor shows, the form a shelf stores and the form that is evaluated. List-valued fields are
 * compared line by line through a key path suffix that the rows, their titles and the starter
 * rules share. On the way to storage, convert drops rows that cannot apply and snaps dates to
 * whole UTC days. On the way to evaluation, widenEndOfDay replaces an inclusive last second by an
 * exclusive bound. The remaining functions supply constant lists and the string logic of
 * completion.
 */
#include "TWSmartShelfRulePredicates.h"

#include "BKNonEmpty.h"
#include "LibraryDocument.h"
#include "LibraryDocumentMediumKeys.h"
#include "Predicate.h"
#include "SystemLog.h"
#include "TWAutocompletingPredicateEditorRowTemplate.h"
#include "TWCompletingTextField.h"
#include "TWCustomFieldDescription.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWPhysicalMediumInfo.h"
#include "TWPredicateEditorFormatting.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QTimeZone>

#include <algorithm>

using foundation::Expression;
using foundation::ExpressionPtr;
using foundation::Predicate;
using Operator = Predicate::Operator;
using Modifier = Predicate::Modifier;
using Option = Predicate::Option;
using Options = Predicate::Options;
using AttributeType = TWPredicateEditorRowTemplate::AttributeType;
using TemplatePtr = TWSmartShelfRulePredicates::TemplatePtr;

namespace {

// Appended to a key path whose value holds several entries in one string, one per line, so that
// Any and All can compare entry by entry. The leading dot makes it a path extension, which
// deletingLastPathExtension can strip again.
const QString linefeedComponents = QStringLiteral(".componentsSeparatedByLinefeed");
constexpr Options caseAndDiacriticInsensitive = Options(Option::CaseInsensitive) | Option::DiacriticInsensitive;

// The medium value types the editor knows.
enum ValueType {
    // templatesForKeyPath receives these values as a plain int from
    // TWPhysicalMediumInfo::valueTypeForKeyPath, so the numbers have to agree with what that
    // returns. Renumbering them here alone would give key paths the wrong kind of row.
    StringValue = 0,
    CompositeStringValue = 1,
    MediaTypeValue = 2,
    CurrencyValue = 3,
    FloatingPointValue = 4,
    IntegerValue = 5,
    BooleanValue = 6,
    RatingValue = 7,
    DateValue = 8,
    ColorNamesValue = 9,
};

QList<ExpressionPtr> keyPathExpression(const QString &keyPath)
{
    return {Expression::expressionForKeyPath(keyPath)};
}

QList<ExpressionPtr> constants(const QVariantList &values)
{
    QList<ExpressionPtr> expressions;
    for (const QVariant &value : values)
        expressions.append(Expression::expressionForConstantValue(value));
    return expressions;
}

// The delegate decides the class of the row: with one it is a completing row, with null a plain
// one. Callers switch completion off by leaving the argument out or passing null.
TemplatePtr typedTemplate(const QString &keyPath, AttributeType type, Modifier modifier, QList<Operator> operators,
                          Options options, TWTextFieldDelegate *completionDelegate = nullptr)
{
    if (completionDelegate)
        return std::make_shared<TWAutocompletingPredicateEditorRowTemplate>(
            keyPathExpression(keyPath), type, modifier, std::move(operators), options, completionDelegate);
    return std::make_shared<TWPredicateEditorRowTemplate>(keyPathExpression(keyPath), type, modifier,
                                                          std::move(operators), options);
}

// Unlike typedTemplate, this fixes the right-hand side to a list of constants, so the user picks a
// value instead of typing one.
TemplatePtr constantsTemplate(const QString &keyPath, const QVariantList &values, Modifier modifier,
                              QList<Operator> operators, Options options)
{
    return std::make_shared<TWPredicateEditorRowTemplate>(keyPathExpression(keyPath), constants(values), modifier,
                                                          std::move(operators), options);
}

const QList<Operator> &textOperators()
{
    static const QList<Operator> operators{Operator::Contains,   Operator::EqualTo,  Operator::NotEqualTo,
                                           Operator::BeginsWith, Operator::EndsWith, Operator::Matches};
    return operators;
}

const QList<Operator> &orderedOperators()
{
    static const QList<Operator> operators{Operator::EqualTo, Operator::NotEqualTo, Operator::LessThanOrEqualTo,
                                           Operator::GreaterThanOrEqualTo};
    return operators;
}

// Decides by the end of the key path, case-sensitively. "fullName" needs its own test because its
// capital N keeps it from ending in "name".
bool completesKeyPath(const QString &keyPath)
{
    return keyPath.endsWith(u"SingularString") || keyPath.endsWith(u"name") || keyPath.endsWith(u"fullName");
}

QString deletingLastPathExtension(const QString &keyPath)
{
    // "genresCompositeString.componentsSeparatedByLinefeed" gives "genresCompositeString"; a path
    // without a dot comes back whole. Only the last component goes, so "a.b.c" gives "a.b".
    const qsizetype dot = keyPath.lastIndexOf(u'.');
    return dot < 0 ? keyPath : keyPath.left(dot);
}

bool isEmptyContainsValue(const ExpressionPtr &right)
{
    // A missing right side counts as empty. A right side that is not a constant, such as another
    // key path, never does, because its value is unknown until evaluation.
    if (!right)
        return true;
    return right->expressionType() == Expression::Type::ConstantValue && !BK::isNonEmpty(right->constantValue());
}

QDateTime startOfNextSecond(const QDateTime &date)
{
    // Rebuilding the time from hour, minute and second drops any milliseconds, and adding a second
    // carries over midnight: 23:59:59 becomes 00:00:00 of the next day. The clock fields are taken
    // as they stand and labelled UTC, so the date passed in must already be in UTC.
    return QDateTime(date.date(), QTime(date.time().hour(), date.time().minute(), date.time().second()),
                     QTimeZone::utc())
        .addSecs(1);
}

// The day of the date in UTC, at its first or its last second.
QDateTime normalizedDay(const QDateTime &date, bool endOfDay)
{
    if (!date.isValid())
        return {};
    // The conversion comes before the day is taken, so the UTC day counts: 00:30 on the 5th at two
    // hours ahead of UTC is 22:30 on the 4th, and the result lies on the 4th.
    const QDate day = date.toUTC().date();
    const QDateTime normalized(day, endOfDay ? QTime(23, 59, 59) : QTime(0, 0, 0), QTimeZone::utc());
    return normalized.isValid() ? normalized : QDateTime();
}

// Rebuilds the predicate from the leaves up; null means "drop this row". Predicates are shared and
// const, so a changed row is a new object, while a row that needs no change is returned as it is.
TWSmartShelfRulePredicates::PredicatePtr convert(const TWSmartShelfRulePredicates::PredicatePtr &predicate,
                                                 const QSet<QString> &customFieldKeys)
{
    if (!predicate)
        return nullptr;
    if (predicate->kind() == Predicate::Kind::Compound) {
        QList<TWSmartShelfRulePredicates::PredicatePtr> kept;
        for (const auto &subpredicate : predicate->subpredicates())
            if (auto converted = convert(subpredicate, customFieldKeys))
                kept.append(converted);
        // Once its last row is dropped, a compound is dropped as well, and this repeats upwards.
        // If it reaches the top, the whole result is null, which stands for no rules.
        if (kept.isEmpty())
            return nullptr;
        return Predicate::compoundPredicate(predicate->compoundPredicateType(), kept);
    }
    if (predicate->kind() != Predicate::Kind::Comparison)
        return predicate;

    const ExpressionPtr &left = predicate->leftExpression();
    const ExpressionPtr &right = predicate->rightExpression();
    // Only Contains rows are dropped for lacking a value; an EqualTo or BeginsWith row with an
    // empty value is kept.
    if (predicate->predicateOperatorType() == Operator::Contains && isEmptyContainsValue(right))
        return nullptr;
    // Custom fields are known by their bare key, but their rows carry the line suffix, so the last
    // path component is removed before the lookup. Rows on built-in keys pass whatever the set
    // holds.
    if (left && left->expressionType() == Expression::Type::KeyPath) {
        const QString key = deletingLastPathExtension(left->keyPath());
        if (TWCustomFieldDescription::keyIsCustomField(key) && !customFieldKeys.contains(key))
            return nullptr;
    }
    if (!right || right->expressionType() != Expression::Type::ConstantValue)
        return predicate;
    // From here on only date constants matter; text, number and boolean rows leave unchanged.
    const QVariant &value = right->constantValue();
    if (value.typeId() != QMetaType::QDateTime && value.typeId() != QMetaType::QDate)
        return predicate;

    // Upper bounds take the last second of the day and all other operators the first. With a date
    // of the 5th at 14:30 UTC, "at most" becomes the 5th at 23:59:59 and "at least" the 5th at
    // 00:00:00, so the chosen day is included either way.
    const Operator op = predicate->predicateOperatorType();
    const bool endOfDay = op == Operator::LessThan || op == Operator::LessThanOrEqualTo;
    // A plain QDate is placed at midnight UTC explicitly. QVariant's own conversion would use
    // local midnight, which east of Greenwich is still the previous day in UTC and would move the
    // rule back by a day.
    const QDateTime date =
        value.typeId() == QMetaType::QDate ? value.toDate().startOfDay(QTimeZone::utc()) : value.toDateTime();
    const QDateTime normalized = normalizedDay(date, endOfDay);
    // A date that cannot be normalized does not cost the user the row: it is logged and the row is
    // kept with its original value.
    if (!normalized.isValid()) {
        foundation::logToSystem(QStringLiteral("%1 unable to normalize date")
                                    .arg(QLatin1String("TWSmartShelfRulePredicates::"
                                                       "evaluationPredicateFromEditingPredicate")));
        return predicate;
    }
    return Predicate::comparisonPredicate(left, Expression::expressionForConstantValue(normalized), op,
                                          predicate->comparisonPredicateModifier(), predicate->options());
}

TWSmartShelfRulePredicates::PredicatePtr widenEndOfDay(const TWSmartShelfRulePredicates::PredicatePtr &predicate)
{
    if (!predicate)
        return nullptr;
    if (predicate->kind() == Predicate::Kind::Compound) {
        QList<TWSmartShelfRulePredicates::PredicatePtr> subpredicates;
        bool changed = false;
        for (const auto &subpredicate : predicate->subpredicates()) {
            subpredicates.append(widenEndOfDay(subpredicate));
            // Compares pointers, not contents: an untouched subpredicate comes back as the same
            // object. If none changed, the original compound is returned and no copy is made.
            changed = changed || subpredicates.last() != subpredicate;
        }
        return changed ? Predicate::compoundPredicate(predicate->compoundPredicateType(), subpredicates) : predicate;
    }
    // LessThan is left alone because it is already exclusive; widening it would let in one more
    // second.
    if (predicate->kind() != Predicate::Kind::Comparison ||
        predicate->predicateOperatorType() != Operator::LessThanOrEqualTo)
        return predicate;
    const ExpressionPtr &right = predicate->rightExpression();
    if (!right || right->expressionType() != Expression::Type::ConstantValue ||
        right->constantValue().typeId() != QMetaType::QDateTime)
        return predicate;
    const QDateTime date = right->constantValue().toDateTime().toUTC();
    // Only whole seconds: a bound the user gave with a fraction stays as it is.
    if (!date.isValid() || date.time().msec() != 0)
        return predicate;
    return Predicate::comparisonPredicate(
        predicate->leftExpression(), Expression::expressionForConstantValue(startOfNextSecond(date)),
        Operator::LessThan, predicate->comparisonPredicateModifier(), predicate->options());
}

QSet<QString> customFieldKeysOf(const LibraryDocument *document)
{
    QSet<QString> keys;
    // Without a document the set is empty, so convert treats every custom field row as belonging
    // to a removed field and drops it.
    if (!document)
        return keys;
    const auto fields = document->customAttributesDictionary();
    for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
        // Both the dictionary key and the property name are recorded, so a rule that refers to the
        // field by either one survives convert.
        keys.insert(field.key());
        if (field.value())
            keys.insert(field.value()->propertyName());
    }
    return keys;
}

} // namespace

// Maps a value type to rows: what the right side accepts, which operators are offered and how list
// entries are combined. An unknown type, or a type that yields no row, ends in an empty list and a
// log entry, not an error.
QList<TemplatePtr> TWSmartShelfRulePredicates::templatesForKeyPath(const QString &keyPath, int valueType,
                                                                   TWTextFieldDelegate *completionDelegate)
{
    QList<TemplatePtr> templates;
    switch (valueType) {
    case StringValue:
        // Countries are picked from fixed codes. Those constants are lower case, and the
        // case-insensitive option lets them match values stored as capitals.
        if (keyPath == u"countryCode") {
            QVariantList codes;
            for (const QString &code : lowercaseISOCountryCodes())
                codes.append(code);
            templates.append(constantsTemplate(keyPath, codes, Modifier::Direct,
                                               {Operator::EqualTo, Operator::NotEqualTo},
                                               Options(Option::CaseInsensitive)));
        } else {
            templates.append(typedTemplate(keyPath, AttributeType::String, Modifier::Direct, textOperators(),
                                           caseAndDiacriticInsensitive,
                                           completesKeyPath(keyPath) ? completionDelegate : nullptr));
        }
        break;
    // Two rows are needed because negation over a list calls for a different modifier. For a
    // medium with the lines "Drama" and "Comedy", Any with "is not Drama" would hold because of
    // "Comedy"; All requires every line to differ, so the medium is rightly excluded.
    case CompositeStringValue: {
        const QString lines = keyPath + linefeedComponents;
        templates.append(typedTemplate(
            lines, AttributeType::String, Modifier::Any,
            {Operator::Contains, Operator::EqualTo, Operator::BeginsWith, Operator::EndsWith, Operator::Matches},
            caseAndDiacriticInsensitive, completionDelegate));
        templates.append(typedTemplate(lines, AttributeType::String, Modifier::All, {Operator::NotEqualTo},
                                       caseAndDiacriticInsensitive, completionDelegate));
        break;
    }
    case MediaTypeValue:
        // Any other key path of this value type gets no row and is reported by the warning at the
        // end.
        if (keyPath == u"type") {
            QVariantList types;
            for (const QString &type : TWManagedPhysicalMedium::mediaTypes())
                types.append(type);
            templates.append(constantsTemplate(keyPath, types, Modifier::Direct,
                                               {Operator::EqualTo, Operator::NotEqualTo}, Options()));
        }
        break;
    case CurrencyValue:
        // The row compares the amount in local currency, not the currency value itself.
        // formattingDictionary builds its title key with the same suffix, so the two strings have
        // to change together.
        templates.append(typedTemplate(keyPath + QStringLiteral(".valueInLocalCurrency"), AttributeType::Integer32,
                                       Modifier::Direct, orderedOperators(), Options()));
        break;
    case FloatingPointValue:
        // The template class derives these rows from the entity's attribute instead of a type
        // fixed here.
        templates.append(
            TWPredicateEditorRowTemplate::templatesWithAttributeKeyPaths({keyPath}, TWPhysicalMediumInfo::entity()));
        break;
    case IntegerValue:
        templates.append(
            typedTemplate(keyPath, AttributeType::Integer32, Modifier::Direct, orderedOperators(), Options()));
        break;
    case BooleanValue:
        // EqualTo alone is enough, since "is not true" can be expressed by picking false.
        templates.append(constantsTemplate(keyPath, {false, true}, Modifier::Direct, {Operator::EqualTo}, Options()));
        break;
    case RatingValue: {
        QVariantList ratings;
        for (double rating : ratingValues())
            ratings.append(rating);
        templates.append(constantsTemplate(keyPath, ratings, Modifier::Direct, orderedOperators(), Options()));
        break;
    }
    case DateValue:
        // Dates offer just the two inclusive bounds. convert relies on the operator to choose the
        // end of the day, and the LessThan that widenEndOfDay produces has no row here.
        templates.append(typedTemplate(keyPath, AttributeType::Date, Modifier::Direct,
                                       {Operator::LessThanOrEqualTo, Operator::GreaterThanOrEqualTo}, Options()));
        break;
    // Same Any and All split as for composite strings, but with a fixed choice of names. The names
    // are sorted in a local copy, which sets the order in which they are offered.
    case ColorNamesValue: {
        QStringList names = TWManagedAbstractMedium::commonColorMasterNames();
        std::sort(names.begin(), names.end());
        QVariantList values;
        for (const QString &name : names)
            values.append(name);
        const QString lines = keyPath + linefeedComponents;
        templates.append(
            constantsTemplate(lines, values, Modifier::Any, {Operator::EqualTo}, caseAndDiacriticInsensitive));
        templates.append(
            constantsTemplate(lines, values, Modifier::All, {Operator::NotEqualTo}, caseAndDiacriticInsensitive));
        break;
    }
    default:
        break;
    }
    if (templates.isEmpty())
        foundation::logToSystem(
            QStringLiteral("warning -- smart shelves are NOT adding property %1 right now").arg(keyPath));
    return templates;
}

QList<TemplatePtr> TWSmartShelfRulePredicates::predicateEditorRowTemplates(const LibraryDocument *document,
                                                                           TWTextFieldDelegate *completionDelegate)
{
    using CompoundType = Predicate::CompoundType;
    // The compound row comes first and is present even without a document, as are the two
    // description rows at the end.
    QList<TemplatePtr> templates{std::make_shared<TWPredicateEditorRowTemplate>(
        QList<CompoundType>{CompoundType::And, CompoundType::Or, CompoundType::Not})};
    if (document && document->mediumKeys()) {
        document->mediumKeys()->enumerateKeyPathsForMediaTypes(
            std::nullopt, false, [](const QString &, bool *) {},
            [&](const QString &keyPath, bool *) {
                if (keyPath == u"containingShelfTitlesCompositeString")
                    return;
                templates.append(templatesForKeyPath(keyPath, TWPhysicalMediumInfo::valueTypeForKeyPath(keyPath),
                                                     completionDelegate));
            });
    }
    // Description texts get substring operators only, and no delegate is passed, so their fields
    // do not complete.
    const QList<Operator> descriptionOperators{Operator::Contains, Operator::BeginsWith, Operator::EndsWith};
    for (const QString &keyPath : {QStringLiteral("primaryDescriptionString"), QStringLiteral("userSynopsis.string")})
        templates.append(typedTemplate(keyPath, AttributeType::String, Modifier::Direct, descriptionOperators,
                                       caseAndDiacriticInsensitive));
    return templates;
}

QHash<QString, QString> TWSmartShelfRulePredicates::formattingDictionary(const LibraryDocument *document)
{
    TWPredicateEditorFormatting formatting;
    // The strings table is loaded first because its entries take precedence over the catalogue
    // names added below.
    formatting.addStringsFile(formattingStringsTableName());
    QHash<QString, QString> dictionary = formatting.formattingDictionary();
    if (!document)
        return dictionary;
    // Fields the table does not name take the catalogue's names, also in their list and currency forms.
    if (const LibraryDocumentMediumKeys *keys = document->mediumKeys())
        keys->enumerateKeyPathsForMediaTypes(
            std::nullopt, false, [](const QString &, bool *) {},
            [&](const QString &keyPath, bool *) {
                const QString name = keys->localizedNameForKeyPath(keyPath);
                if (name.isEmpty())
                    return;
                // One field can appear in a row under its plain path, its line-by-line path or its
                // currency path, so the name is entered for all three. Entries whose path no row
                // uses do no harm, and titles already present are kept.
                for (const QString &form :
                     {keyPath, keyPath + linefeedComponents, keyPath + QStringLiteral(".valueInLocalCurrency")}) {
                    const QString key = QStringLiteral("[%1]").arg(form);
                    if (!dictionary.contains(key))
                        dictionary.insert(key, name);
                }
            });
    const auto fields = document->customAttributesDictionary();
    // Unlike catalogue names, custom field titles overwrite an entry with the same key. Only the
    // line-by-line form is entered, and a field without a property name is skipped because no key
    // could be built for it.
    for (const auto &field : fields) {
        if (!field || field->propertyName().isEmpty())
            continue;
        // A custom field is titled by its name, each word capitalised.
        QStringList words = field->name().split(u' ');
        // "release YEAR" becomes "Release Year". Empty words from double spaces are left as they
        // are, so joining restores the original spacing.
        for (QString &word : words)
            if (!word.isEmpty())
                word = word.left(1).toUpper() + word.mid(1).toLower();
        dictionary.insert(QStringLiteral("[%1%2]").arg(field->propertyName(), linefeedComponents), words.join(u' '));
    }
    return dictionary;
}

TWSmartShelfRulePredicates::PredicatePtr TWSmartShelfRulePredicates::starterRules()
{
    QList<PredicatePtr> rows;
    for (const QString &keyPath :
         {QStringLiteral("title"), QStringLiteral("creatorsCompositeString") + linefeedComponents,
          QStringLiteral("genresCompositeString") + linefeedComponents})
        // List fields compare line by line, as their rows do, so the editor shows each starter row.
        rows.append(Predicate::comparisonPredicate(
            Expression::expressionForKeyPath(keyPath), Expression::expressionForConstantValue(QString()),
            Operator::Contains, keyPath.endsWith(linefeedComponents) ? Modifier::Any : Modifier::Direct,
            caseAndDiacriticInsensitive));
    return Predicate::andPredicateWithSubpredicates(rows);
}

bool TWSmartShelfRulePredicates::isRealRule(const PredicatePtr &predicate)
{
    // Only null and the constant false are rejected; a constant true counts as a rule, as does any
    // comparison or compound.
    return predicate && !(predicate->kind() == Predicate::Kind::Constant && !predicate->value());
}

TWSmartShelfRulePredicates::PredicatePtr
TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(const PredicatePtr &editingPredicate,
                                                                    const LibraryDocument *document)
{
    // Collects the document's current custom field keys on each call, so a field removed since the
    // last conversion loses its rows now.
    return evaluationPredicateFromEditingPredicate(editingPredicate, customFieldKeysOf(document));
}

TWSmartShelfRulePredicates::PredicatePtr
TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(const PredicatePtr &editingPredicate,
                                                                    const QSet<QString> &customFieldKeys)
{
    return convert(editingPredicate, customFieldKeys);
}

TWSmartShelfRulePredicates::PredicatePtr
TWSmartShelfRulePredicates::predicateForEvaluatingStoredRule(const PredicatePtr &storedPredicate)
{
    // Apply this just before evaluating and do not store or edit the result: it uses LessThan,
    // while the editor's date rows offer only the two inclusive operators.
    return widenEndOfDay(storedPredicate);
}

// After "Dr", typing "Dra" completes. Deleting back to "D", leaving the text unchanged or
// replacing it with "Com" does not, because the new text must be longer and start with the old
// one. With nothing typed before, any text qualifies.
bool TWSmartShelfRulePredicates::shouldCompleteTypedText(const QString &typed, const QString &previouslyTyped)
{
    if (typed.isEmpty())
        return false;
    return previouslyTyped.isEmpty() || (typed.size() > previouslyTyped.size() && typed.startsWith(previouslyTyped));
}

QStringList TWSmartShelfRulePredicates::completionsForPartialWordStart(const QStringList &candidates,
                                                                       int partialWordStart)
{
    // With a start of 8, "Science Fiction" is cut to "Fiction", while "Science" with its 7
    // characters is left out. The part cut off is not compared with what was typed, so the
    // candidates are expected to match it already.
    if (partialWordStart <= 0)
        return candidates;
    QStringList cut;
    for (const QString &candidate : candidates)
        if (candidate.size() > partialWordStart)
            cut.append(candidate.mid(partialWordStart));
    return cut;
}

QString TWSmartShelfRulePredicates::keyPathOfCompletingField(const TWCompletingTextField *field)
{
    if (!field)
        return {};
    // The field carries its template's left expressions as a variant list. An entry of another
    // type converts to a null pointer, which the last check turns into an empty key path, as it
    // does an expression that is not a key path.
    const QVariantList expressions = field->representedObject().toList();
    if (expressions.isEmpty())
        return {};
    const auto expression = expressions.last().value<ExpressionPtr>();
    return expression && expression->expressionType() == Expression::Type::KeyPath ? expression->keyPath() : QString();
}

const QStringList &TWSmartShelfRulePredicates::lowercaseISOCountryCodes()
{
    static const QStringList codes = [] {
        QStringList list;
        // Starts at 1 because 0 is QLocale::AnyTerritory, which is no country. The lambda runs
        // once, when the static is first initialised; later calls return the same list.
        for (int territory = 1; territory <= int(QLocale::LastTerritory); ++territory) {
            const QString code = QLocale::territoryToCode(QLocale::Territory(territory));
            // Only the two-letter codes: the locale data also has numeric region codes.
            if (code.size() == 2 && code.at(0).isLetter() && code.at(1).isLetter())
                list.append(code.toLower());
        }
        list.removeDuplicates();
        std::sort(list.begin(), list.end());
        return list;
    }();
    return codes;
}

const QList<double> &TWSmartShelfRulePredicates::ratingValues()
{
    // Halves are exact in binary floating point, so EqualTo and NotEqualTo rows on these values
    // need no tolerance.
    static const QList<double> values{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5};
    return values;
}
