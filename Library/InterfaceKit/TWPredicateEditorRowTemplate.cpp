/*
 * Describes one kind of row in a predicate editor and converts between its widgets and a
 * predicate. A simple template has left expressions, operators and either fixed constants or an
 * attribute type that picks the value editor; a compound one has a list of compound types. Widgets
 * are made on demand by templateViews and sit at fixed places: left, operators, value, or for a
 * compound template types, text. setPredicate puts a predicate into them and
 * predicateWithSubpredicates reads one out, so the views hold the current choice.
 * matchForPredicate works on the description alone and needs no views.
 */
#include "TWPredicateEditorRowTemplate.h"

#include "TWCompletingTextField.h"
#include "TWPredicateEditorFormatting.h"

#include "KeyValueComparison.h"
#include "ObjectModel.h"
#include "StringTable.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <QtGui/QDoubleValidator>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>

#include <limits>

namespace {

using foundation::Expression;
using foundation::Predicate;
using AttributeType = TWPredicateEditorRowTemplate::AttributeType;

// Dynamic property of the date editor that holds the UTC time of day, which the editor does not
// display. makeViews and showValueInView write it, and valueInView joins it to the date again.
const char timeOfDayProperty[] = "twTimeOfDay";

QString phrase(const char *key)
{
    return foundation::localizedString(QString::fromUtf8(key), QStringLiteral("ruleEditorPhrasing"));
}

bool isInteger(AttributeType type)
{
    return type == AttributeType::Integer16 || type == AttributeType::Integer32 || type == AttributeType::Integer64;
}

bool isReal(AttributeType type)
{
    return type == AttributeType::Decimal || type == AttributeType::Double || type == AttributeType::Float;
}

// Goes by the stored type, not by whether a conversion would work: a bool or the string "5" is not
// a number here.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Whether a constant is a value the attribute type's editor can show.
bool valueSuits(AttributeType type, const QVariant &value)
{
    if (isInteger(type) || isReal(type))
        return isNumber(value);
    switch (type) {
    case AttributeType::String:
        return value.typeId() == QMetaType::QString;
    case AttributeType::Date:
        return value.typeId() == QMetaType::QDateTime;
    case AttributeType::Boolean:
        // A boolean constant may also be held as a number, so both forms are accepted.
        return value.typeId() == QMetaType::Bool || isNumber(value);
    default:
        return false;
    }
}

// Attribute types without a value editor become Undefined, which makes
// templatesWithAttributeKeyPaths skip the key path.
AttributeType attributeTypeFor(coredata::AttributeType type)
{
    switch (type) {
    case coredata::AttributeType::String:
        return AttributeType::String;
    case coredata::AttributeType::Integer16:
        return AttributeType::Integer16;
    case coredata::AttributeType::Integer32:
        return AttributeType::Integer32;
    case coredata::AttributeType::Integer64:
        return AttributeType::Integer64;
    case coredata::AttributeType::Double:
        return AttributeType::Double;
    case coredata::AttributeType::Float:
        return AttributeType::Float;
    case coredata::AttributeType::Decimal:
        return AttributeType::Decimal;
    case coredata::AttributeType::Boolean:
        return AttributeType::Boolean;
    case coredata::AttributeType::Date:
        return AttributeType::Date;
    default:
        return AttributeType::Undefined;
    }
}

// The string kept as data in the left pop-up. TWPredicateEditor passes the same form to
// selectLeftExpression, so a change here must be made there too.
QString leftKey(const foundation::ExpressionPtr &expression)
{
    return expression->expressionType() == Expression::Type::KeyPath ? expression->keyPath()
                                                                      : expression->description();
}

} // namespace

// A template with a free value: the attribute type decides both which editor is made and which
// constants match.
TWPredicateEditorRowTemplate::TWPredicateEditorRowTemplate(QList<ExpressionPtr> leftExpressions,
                                                           AttributeType rightExpressionAttributeType,
                                                           Modifier modifier, QList<Operator> operators,
                                                           Options options)
    : m_leftExpressions(std::move(leftExpressions)), m_attributeType(rightExpressionAttributeType),
      m_modifier(modifier), m_operators(std::move(operators)), m_options(options)
{
}

// A template with a fixed list of constants: the value editor is a pop-up of them, and a predicate
// matches only if its right side equals one.
TWPredicateEditorRowTemplate::TWPredicateEditorRowTemplate(QList<ExpressionPtr> leftExpressions,
                                                           QList<ExpressionPtr> rightExpressions, Modifier modifier,
                                                           QList<Operator> operators, Options options)
    : m_leftExpressions(std::move(leftExpressions)), m_rightExpressions(std::move(rightExpressions)),
      m_modifier(modifier), m_operators(std::move(operators)), m_options(options)
{
}

TWPredicateEditorRowTemplate::TWPredicateEditorRowTemplate(QList<CompoundType> compoundTypes)
    : m_compoundTypes(std::move(compoundTypes))
{
}

// Copies the description and shares the formatting but leaves m_views empty, so every copy makes
// widgets of its own. Sharing them would let one row's edits change another row.
TWPredicateEditorRowTemplate::TWPredicateEditorRowTemplate(const TWPredicateEditorRowTemplate &other)
    : m_leftExpressions(other.m_leftExpressions), m_rightExpressions(other.m_rightExpressions),
      m_attributeType(other.m_attributeType), m_modifier(other.m_modifier), m_operators(other.m_operators),
      m_options(other.m_options), m_compoundTypes(other.m_compoundTypes), m_formatting(other.m_formatting)
{
}

TWPredicateEditorRowTemplate::~TWPredicateEditorRowTemplate()
{
    // Views placed in a window belong to it; the others go with the template.
    for (const QPointer<QWidget> &view : std::as_const(m_views)) {
        // The pointer is null if a window has already deleted the view.
        if (view && !view->parent())
            delete view.data();
    }
}

// Makes one simple template for each key path that ends in an attribute with a supported type; the
// others are skipped without notice, and a null entity gives an empty list.
QList<std::shared_ptr<TWPredicateEditorRowTemplate>>
TWPredicateEditorRowTemplate::templatesWithAttributeKeyPaths(const QStringList &keyPaths,
                                                             const coredata::EntityDescription *entity)
{
    QList<std::shared_ptr<TWPredicateEditorRowTemplate>> templates;
    if (!entity)
        return templates;
    for (const QString &keyPath : keyPaths) {
        const QStringList keys = keyPath.split(QLatin1Char('.'));
        const coredata::EntityDescription *current = entity;
        // Follows every key but the last through relationships. For "author.name" it steps from
        // the entity to the destination of author, where name is then looked up as an attribute. A
        // key that is no relationship sets current to null and ends the walk.
        for (qsizetype i = 0; current && i + 1 < keys.size(); ++i) {
            const coredata::RelationshipDescription *relationship = current->relationship(keys[i]);
            current = relationship ? relationship->destinationEntity() : nullptr;
        }
        const coredata::AttributeDescription *attribute = current ? current->attribute(keys.last()) : nullptr;
        const AttributeType type = attribute ? attributeTypeFor(attribute->attributeType()) : AttributeType::Undefined;
        // The order of these lists is the order in the operator pop-up.
        QList<Operator> operators;
        if (type == AttributeType::String)
            operators = {Operator::Contains, Operator::BeginsWith, Operator::EndsWith, Operator::EqualTo,
                         Operator::NotEqualTo, Operator::Like, Operator::Matches};
        else if (type == AttributeType::Boolean)
            operators = {Operator::EqualTo, Operator::NotEqualTo};
        else if (type != AttributeType::Undefined)
            operators = {Operator::EqualTo, Operator::NotEqualTo, Operator::LessThan, Operator::LessThanOrEqualTo,
                         Operator::GreaterThan, Operator::GreaterThanOrEqualTo};
        else
            continue;
        templates.append(std::make_shared<TWPredicateEditorRowTemplate>(
            QList<ExpressionPtr>{Expression::expressionForKeyPath(keyPath)}, type, Modifier::Direct, operators,
            Options()));
    }
    return templates;
}

std::shared_ptr<TWPredicateEditorRowTemplate> TWPredicateEditorRowTemplate::copy() const
{
    return std::shared_ptr<TWPredicateEditorRowTemplate>(new TWPredicateEditorRowTemplate(*this));
}

// Views take their texts when they are made, so a formatting set later does not change views that
// already exist.
void TWPredicateEditorRowTemplate::setFormatting(std::shared_ptr<const TWPredicateEditorFormatting> formatting)
{
    m_formatting = std::move(formatting);
}

const TWPredicateEditorFormatting &TWPredicateEditorRowTemplate::formatting() const
{
    return m_formatting ? *m_formatting : TWPredicateEditorFormatting::defaultFormatting();
}

// Names the kind of value for the middle key of operatorTitle. Fixed constants take precedence
// over the attribute type, and a type not named here counts as string.
QString TWPredicateEditorRowTemplate::valueKind() const
{
    if (!m_rightExpressions.isEmpty() || m_attributeType == AttributeType::Boolean)
        return m_rightExpressions.isEmpty() ? QStringLiteral("boolean") : QStringLiteral("constant");
    if (m_attributeType == AttributeType::Date)
        return QStringLiteral("date");
    if (isInteger(m_attributeType) || isReal(m_attributeType))
        return QStringLiteral("number");
    return QStringLiteral("string");
}

// Makes the whole set of views without a parent, so they belong to the template until they are
// placed in a window. Every pop-up item carries its raw value as data; the select methods search
// by that data because the titles depend on the formatting.
void TWPredicateEditorRowTemplate::makeViews()
{
    const TWPredicateEditorFormatting &phrasing = formatting();
    if (isCompound()) {
        auto *types = new QComboBox;
        types->setAccessibleName(phrase("Match"));
        for (CompoundType type : std::as_const(m_compoundTypes))
            types->addItem(phrasing.compoundTitle(type), int(type));
        auto *text = new QLabel(phrasing.compoundRowsTitle());
        m_views = {types, text};
        return;
    }
    auto *left = new QComboBox;
    left->setAccessibleName(phrase("Field"));
    for (const ExpressionPtr &expression : std::as_const(m_leftExpressions))
        left->addItem(phrasing.leftExpressionTitle(leftKey(expression)), leftKey(expression));
    auto *operators = new QComboBox;
    operators->setAccessibleName(phrase("Comparison"));
    // One operator pop-up serves all left expressions, so its titles are phrased for the first of
    // them.
    const QString keyPath = m_leftExpressions.isEmpty() ? QString() : leftKey(m_leftExpressions.first());
    for (Operator op : std::as_const(m_operators))
        operators->addItem(phrasing.operatorTitle(keyPath, op, valueKind()), int(op));

    QWidget *value = nullptr;
    // A boolean is treated as a choice between two constants, false and true, and so gets the same
    // pop-up as a fixed list.
    if (!m_rightExpressions.isEmpty() || m_attributeType == AttributeType::Boolean) {
        auto *constants = new QComboBox;
        const QList<ExpressionPtr> choices =
            m_rightExpressions.isEmpty()
                ? QList<ExpressionPtr>{Expression::expressionForConstantValue(false),
                                       Expression::expressionForConstantValue(true)}
                : m_rightExpressions;
        for (const ExpressionPtr &choice : choices)
            constants->addItem(phrasing.constantTitle(keyPath, choice->constantValue()), choice->constantValue());
        value = constants;
    } else if (m_attributeType == AttributeType::Date) {
        // Rules compare whole days in UTC, so the editor shows UTC too; the time of a loaded date is kept.
        auto *date = new QDateEdit;
        date->setTimeSpec(Qt::UTC);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setDate(QDateTime::currentDateTimeUtc().date());
        // A new rule starts at midnight UTC until a loaded date brings its own time.
        date->setProperty(timeOfDayProperty, QTime(0, 0));
        date->setMinimumWidth(120);
        value = date;
    } else if (isInteger(m_attributeType)) {
        auto *number = new QSpinBox;
        // QSpinBox works in int, so the integer types other than Integer16 share the int range.
        // Without a range of its own the box would keep Qt's default of 0 to 99 and turn a loaded
        // 250 into 99.
        if (m_attributeType == AttributeType::Integer16)
            number->setRange(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
        else
            number->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        number->setMinimumWidth(90);
        value = number;
    } else if (isReal(m_attributeType)) {
        auto *number = new QLineEdit;
        number->setValidator(new QDoubleValidator(number));
        // Starting with a number keeps the field from being empty in a new row.
        number->setText(QStringLiteral("0"));
        number->setMinimumWidth(90);
        value = number;
    } else {
        auto *text = new TWCompletingTextField;
        text->setMinimumWidth(140);
        value = text;
    }
    // From here on the value editor is handled alike whatever its class.
    value->setAccessibleName(phrase("Value"));
    value->setFocusPolicy(Qt::StrongFocus);
    m_views = {left, operators, value};
}

// Gives the views in their fixed places, making them on first use. If any one has been deleted
// since, the whole set is made again with default choices, so pointers from an earlier call should
// not be kept across window changes.
QList<QWidget *> TWPredicateEditorRowTemplate::templateViews()
{
    const bool gone = std::any_of(m_views.cbegin(), m_views.cend(), [](const auto &view) { return !view; });
    if (m_views.isEmpty() || gone)
        makeViews();
    QList<QWidget *> views;
    for (const QPointer<QWidget> &view : std::as_const(m_views))
        views.append(view.data());
    return views;
}

// Scores how well this template can show a predicate: 0 for not at all, 0.5 if only the options
// differ, 1 for a full match. The editor takes the highest score, so a template with other options
// is used only when none fits fully.
double TWPredicateEditorRowTemplate::matchForPredicate(const PredicatePtr &predicate) const
{
    if (!predicate)
        return 0;
    if (isCompound()) {
        return predicate->kind() == Predicate::Kind::Compound &&
                       m_compoundTypes.contains(predicate->compoundPredicateType())
                   ? 1
                   : 0;
    }
    // The modifier and operator must be ones the template can give back, or showing the predicate
    // would change its meaning.
    if (predicate->kind() != Predicate::Kind::Comparison || predicate->comparisonPredicateModifier() != m_modifier ||
        !m_operators.contains(predicate->predicateOperatorType()))
        return 0;
    const bool leftMatches = std::any_of(m_leftExpressions.cbegin(), m_leftExpressions.cend(),
                                         [&](const ExpressionPtr &left) {
                                             return left->isEqual(*predicate->leftExpression());
                                         });
    const ExpressionPtr &right = predicate->rightExpression();
    // The value editor holds constants only, so a comparison of two key paths, for example, cannot
    // be shown.
    if (!leftMatches || !right || right->expressionType() != Expression::Type::ConstantValue)
        return 0;
    // A fixed list decides by equality with an offered constant; otherwise the type of the
    // constant has to suit the editor.
    if (!m_rightExpressions.isEmpty()) {
        const bool offered = std::any_of(m_rightExpressions.cbegin(), m_rightExpressions.cend(),
                                         [&](const ExpressionPtr &constant) { return constant->isEqual(*right); });
        if (!offered)
            return 0;
    } else if (!valueSuits(m_attributeType, right->constantValue())) {
        return 0;
    }
    // Options the template would not give back make a weaker match.
    return predicate->options() == m_options ? 1 : 0.5;
}

// Moves the left pop-up to the given key and leaves the choice alone if the key is not offered.
void TWPredicateEditorRowTemplate::selectLeftExpression(const QString &keyPath)
{
    // Called for its effect: it makes sure m_views is filled before the lookup below.
    templateViews();
    // The compound check matters because the first view of a compound template is a pop-up as
    // well, holding types instead of keys.
    if (auto *left = qobject_cast<QComboBox *>(m_views.value(0).data()); left && !isCompound()) {
        const int index = left->findData(keyPath);
        if (index >= 0)
            left->setCurrentIndex(index);
    }
}

// Works like selectLeftExpression on the second view; an operator that is not offered leaves the
// choice as it was.
void TWPredicateEditorRowTemplate::selectOperator(Operator op)
{
    templateViews();
    if (auto *operators = qobject_cast<QComboBox *>(m_views.value(1).data()); operators && !isCompound()) {
        const int index = operators->findData(int(op));
        if (index >= 0)
            operators->setCurrentIndex(index);
    }
}

void TWPredicateEditorRowTemplate::selectCompoundType(CompoundType type)
{
    templateViews();
    if (auto *types = qobject_cast<QComboBox *>(m_views.value(0).data()); types && isCompound()) {
        const int index = types->findData(int(type));
        if (index >= 0)
            types->setCurrentIndex(index);
    }
}

// Shows a predicate in the views. A null predicate, or one of the other kind than the template,
// changes nothing, and a right side that is no constant leaves the value editor as it is.
void TWPredicateEditorRowTemplate::setPredicate(const PredicatePtr &predicate)
{
    if (!predicate)
        return;
    if (isCompound()) {
        if (predicate->kind() == Predicate::Kind::Compound)
            selectCompoundType(predicate->compoundPredicateType());
        return;
    }
    if (predicate->kind() != Predicate::Kind::Comparison)
        return;
    selectLeftExpression(leftKey(predicate->leftExpression()));
    selectOperator(predicate->predicateOperatorType());
    if (predicate->rightExpression() &&
        predicate->rightExpression()->expressionType() == Expression::Type::ConstantValue)
        showValueInView(predicate->rightExpression()->constantValue());
}

// Puts a constant into the value editor, choosing the conversion by the widget's class.
// valueInView is its counterpart, so the two must treat each class alike.
void TWPredicateEditorRowTemplate::showValueInView(const QVariant &value)
{
    QWidget *view = templateViews().value(2);
    if (auto *constants = qobject_cast<QComboBox *>(view)) {
        for (int index = 0; index < constants->count(); ++index) {
            // If no item equals the value, the current choice stays.
            if (foundation::valuesAreEqual(constants->itemData(index), value)) {
                constants->setCurrentIndex(index);
                break;
            }
        }
    } else if (auto *date = qobject_cast<QDateEdit *>(view)) {
        // The instant is converted before it is split. 10 May 01:30 at UTC+2 is 9 May 23:30 in
        // UTC, so the editor shows 9 May and the property keeps 23:30.
        const QDateTime utc = value.toDateTime().toUTC();
        date->setDate(utc.date());
        date->setProperty(timeOfDayProperty, utc.time());
    } else if (auto *integer = qobject_cast<QSpinBox *>(view)) {
        integer->setValue(value.toInt());
    } else if (auto *text = qobject_cast<QLineEdit *>(view)) {
        // For real numbers 15 significant digits avoid showing 0.1 with a tail of rounding digits.
        text->setText(isReal(m_attributeType) ? QString::number(value.toDouble(), 'g', 15) : value.toString());
    }
}

// Reads the constant from the value editor. Being const it cannot make the views, so the caller
// has to call templateViews first; without a view the result is an invalid variant.
QVariant TWPredicateEditorRowTemplate::valueInView() const
{
    QWidget *view = m_views.value(2).data();
    if (auto *constants = qobject_cast<QComboBox *>(view))
        return constants->currentData();
    if (auto *date = qobject_cast<QDateEdit *>(view)) {
        const QTime time = date->property(timeOfDayProperty).toTime();
        // The kept time goes back onto the chosen day: with 23:30 stored, changing 9 May to 12 May
        // gives 12 May 23:30 UTC.
        return QDateTime(date->date(), time.isValid() ? time : QTime(0, 0), QTimeZone::utc());
    }
    // All integer types come back as a 64-bit value, which isNumber accepts when the predicate is
    // matched again.
    if (auto *integer = qobject_cast<QSpinBox *>(view))
        return qlonglong(integer->value());
    if (auto *text = qobject_cast<QLineEdit *>(view)) {
        // Text that does not parse, such as an empty field, gives 0.
        if (isReal(m_attributeType))
            return text->text().toDouble();
        return text->text();
    }
    return {};
}

// Joins subpredicates under a compound type. NOT takes a single operand, so one subpredicate a
// becomes NOT a, while a and b become NOT (a OR b), which means none of them; an empty list gives
// NOT of an empty OR.
foundation::PredicatePtr TWPredicateEditorRowTemplate::compoundPredicate(CompoundType type,
                                                                         const QList<PredicatePtr> &subpredicates)
{
    if (type != CompoundType::Not)
        return Predicate::compoundPredicate(type, subpredicates);
    if (subpredicates.size() == 1)
        return Predicate::notPredicateWithSubpredicate(subpredicates.first());
    return Predicate::notPredicateWithSubpredicate(Predicate::orPredicateWithSubpredicates(subpredicates));
}

// Builds the predicate that the views now show. Subpredicates are used by a compound template
// only; a simple one ignores them.
foundation::PredicatePtr TWPredicateEditorRowTemplate::predicateWithSubpredicates(const QList<PredicatePtr> &subpredicates)
{
    const QList<QWidget *> views = templateViews();
    if (isCompound()) {
        const auto *types = qobject_cast<QComboBox *>(views.value(0));
        // With no current type the first one stands in, so a compound template needs at least one
        // type.
        const int type = types && types->currentIndex() >= 0 ? types->currentData().toInt() : int(m_compoundTypes.first());
        return compoundPredicate(CompoundType(type), subpredicates);
    }
    const auto *left = qobject_cast<QComboBox *>(views.value(0));
    const auto *operators = qobject_cast<QComboBox *>(views.value(1));
    // An index is negative when its pop-up has no items, that is, when the template was given no
    // left expressions or no operators.
    if (!left || !operators || left->currentIndex() < 0 || operators->currentIndex() < 0)
        return nullptr;
    // Items were added in the order of m_leftExpressions, so the pop-up index picks the expression
    // itself, not a rebuilt copy from its key. Modifier and options come from the template, so a
    // predicate that matched at 0.5 takes on the template's options when it is read back.
    return Predicate::comparisonPredicate(m_leftExpressions.value(left->currentIndex()),
                                          Expression::expressionForConstantValue(valueInView()),
                                          Operator(operators->currentData().toInt()), m_modifier, m_options);
}

// The counterpart of compoundPredicate: gives the predicates that become subrows of a compound
// row. NOT a gives a, and NOT (a OR b) gives a and b without a row for the OR.
QList<foundation::PredicatePtr>
TWPredicateEditorRowTemplate::displayableSubpredicatesOfPredicate(const PredicatePtr &predicate) const
{
    if (!predicate || predicate->kind() != Predicate::Kind::Compound)
        return {};
    // An OR with a single member under NOT keeps its own subrow, because flattening it would read
    // back as NOT a and drop the OR. An OR of two or more can be flattened, since the same
    // predicate is built again from its members.
    const QList<PredicatePtr> &subpredicates = predicate->subpredicates();
    // "None of" several rows is stored as NOT of their OR.
    if (predicate->compoundPredicateType() == CompoundType::Not && subpredicates.size() == 1 &&
        subpredicates.first()->kind() == Predicate::Kind::Compound &&
        subpredicates.first()->compoundPredicateType() == CompoundType::Or &&
        subpredicates.first()->subpredicates().size() > 1)
        return subpredicates.first()->subpredicates();
    return subpredicates;
}
