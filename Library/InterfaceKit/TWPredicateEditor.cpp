/*
 * Turns the rows of a rule editor into a predicate and back again. criteriaChildren computes a
 * tree of criteria from the row templates, as variant maps that each carry what their children
 * need. displayValueForCriterion gives a criterion its title or, for a value, a widget made by a
 * fresh copy of the template; m_templatesOfValueViews leads from that widget back to the copy.
 * Reading follows that path from each row to its predicate, while loading runs through
 * rowsForPredicate, setRows and then setPredicate on each copy. m_loading silences change signals
 * during a load, so reloadValue emits a single one at its end.
 */
#include "TWPredicateEditor.h"

#include "TWPredicateEditorFormatting.h"
#include "TWPredicateEditorRowTemplate.h"

#include "StringTable.h"
#include "SystemLog.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>

namespace {

using foundation::Expression;
using foundation::Predicate;
using foundation::PredicatePtr;

// Keys of the maps that serve as criteria. The left key and the template's index travel inside the
// map, so the children of a criterion can be computed from it and m_rowTemplates alone.
const QString partKey = QStringLiteral("part");
const QString keyKey = QStringLiteral("key");
const QString operatorKey = QStringLiteral("operator");
const QString modifierKey = QStringLiteral("modifier");
const QString templateKey = QStringLiteral("template");
const QString typeKey = QStringLiteral("type");

// Values stored under partKey, which tell how deep a criterion lies. A simple row runs left,
// operator, value; a compound row runs compound, compoundText.
const QString leftPart = QStringLiteral("left");
const QString operatorPart = QStringLiteral("operator");
const QString valuePart = QStringLiteral("value");
const QString compoundPart = QStringLiteral("compound");
const QString compoundTextPart = QStringLiteral("compoundText");

QString phrase(const char *key)
{
    return foundation::localizedString(QString::fromUtf8(key), QStringLiteral("ruleEditorPhrasing"));
}

// Names a left expression by a string that fits in a criterion and can be compared. The row
// template stores the same string as its pop-up data, so both ways of forming it must agree or
// selectLeftExpression finds nothing.
QString leftKey(const foundation::ExpressionPtr &expression)
{
    return expression->expressionType() == Expression::Type::KeyPath ? expression->keyPath()
                                                                      : expression->description();
}

// Two null predicates count as the same and a null never equals a real one; the test also guards
// the dereference below.
bool samePredicate(const PredicatePtr &a, const PredicatePtr &b)
{
    if (!a || !b)
        return !a && !b;
    return a->isEqual(*b);
}

} // namespace

TWPredicateEditor::TWPredicateEditor(QWidget *parent)
    : TWRuleEditor(parent), m_formatting(std::make_shared<TWPredicateEditorFormatting>())
{
    setNestingMode(CompoundNestingMode);
    // setRows can raise rowsChanged before the value editors are filled, so a change is passed on
    // only outside a load.
    connect(this, &TWRuleEditor::rowsChanged, this, [this] {
        if (!m_loading)
            emit objectValueChanged();
    });
}

TWPredicateEditor::~TWPredicateEditor()
{
    // The value editors outlive this part of the editor; they must not call back into it.
    for (auto it = m_templatesOfValueViews.cbegin(); it != m_templatesOfValueViews.cend(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
    // Clearing destroys the copies, and a copy deletes its views that have no parent. With the
    // destroyed handlers cut above, none of those deletions reaches back into the hash while it is
    // being emptied.
    m_templatesOfValueViews.clear();
}

void TWPredicateEditor::setRowTemplates(const QList<TemplatePtr> &templates)
{
    // Criteria refer to templates by their index in the list, so rows made for the old list cannot
    // be kept. A part of the value that no new template matches is logged and gets no row.
    const PredicatePtr value = objectValue();
    m_rowTemplates = templates;
    reloadValue(value);
}

const QHash<QString, QString> &TWPredicateEditor::formattingDictionary() const
{
    return m_formatting->formattingDictionary();
}

void TWPredicateEditor::setFormattingDictionary(const QHash<QString, QString> &dictionary)
{
    // This replaces the whole dictionary, including entries merged in by
    // setFormattingStringsFilename. Titles are fixed when rows and views are made, hence the
    // reload.
    m_formatting->setFormattingDictionary(dictionary);
    reloadValue(objectValue());
}

void TWPredicateEditor::setFormattingStringsFilename(const QString &name)
{
    m_formatting->addStringsFile(name);
    reloadValue(objectValue());
}

// Computes the choices one level below a criterion. An invalid criterion stands for the root, and
// the value and compoundText parts are leaves with an empty result. The order follows the template
// list, so the count and the child at an index agree as long as the templates stay the same.
QVariantList TWPredicateEditor::criteriaChildren(const QVariant &criterion, RowType rowType) const
{
    QVariantList children;
    const QVariantMap map = criterion.toMap();
    const QString part = map.value(partKey).toString();
    if (!criterion.isValid()) {
        // Templates may share a compound type or a left expression; each is offered once, in the
        // order first met.
        QStringList seen;
        for (int index = 0; index < m_rowTemplates.size(); ++index) {
            const TWPredicateEditorRowTemplate &rowTemplate = *m_rowTemplates[index];
            if (rowType == CompoundRowType && rowTemplate.isCompound()) {
                for (auto type : rowTemplate.compoundTypes()) {
                    if (seen.contains(QString::number(int(type))))
                        continue;
                    seen.append(QString::number(int(type)));
                    children.append(
                        QVariantMap{{partKey, compoundPart}, {typeKey, int(type)}, {templateKey, index}});
                }
            } else if (rowType == SimpleRowType && !rowTemplate.isCompound()) {
                for (const auto &left : rowTemplate.leftExpressions()) {
                    const QString key = leftKey(left);
                    if (seen.contains(key))
                        continue;
                    seen.append(key);
                    // No template index is stored here, since several templates may share the left
                    // expression. If one offers CONTAINS for title and another offers ==, the root
                    // shows title once and both operators appear below it.
                    children.append(QVariantMap{{partKey, leftPart}, {keyKey, key}});
                }
            }
        }
    } else if (part == leftPart) {
        // The operators of every template on this left expression, the first template offering each one.
        const QString key = map.value(keyKey).toString();
        // The modifier belongs to the identity of a choice, so one operator under two modifiers is
        // listed twice.
        QList<std::pair<int, int>> seen;
        for (int index = 0; index < m_rowTemplates.size(); ++index) {
            const TWPredicateEditorRowTemplate &rowTemplate = *m_rowTemplates[index];
            if (rowTemplate.isCompound() ||
                std::none_of(rowTemplate.leftExpressions().cbegin(), rowTemplate.leftExpressions().cend(),
                             [&](const auto &left) { return leftKey(left) == key; }))
                continue;
            for (auto op : rowTemplate.operators()) {
                const std::pair<int, int> signature{int(op), int(rowTemplate.modifier())};
                if (seen.contains(signature))
                    continue;
                seen.append(signature);
                children.append(QVariantMap{{partKey, operatorPart},
                                            {keyKey, key},
                                            {operatorKey, int(op)},
                                            {modifierKey, int(rowTemplate.modifier())},
                                            {templateKey, index}});
            }
        }
    } else if (part == operatorPart) {
        // An operator has exactly one child, the value. It inherits the operator's template index,
        // which decides the kind of value editor.
        children.append(QVariantMap{
            {partKey, valuePart}, {keyKey, map.value(keyKey)}, {templateKey, map.value(templateKey)}});
    } else if (part == compoundPart) {
        children.append(QVariantMap{{partKey, compoundTextPart}, {templateKey, map.value(templateKey)}});
    }
    return children;
}

int TWPredicateEditor::numberOfChildrenForCriterion(const QVariant &criterion, RowType rowType)
{
    return int(criteriaChildren(criterion, rowType).size());
}

QVariant TWPredicateEditor::childForCriterion(int index, const QVariant &criterion, RowType rowType)
{
    // An index out of range gives an invalid variant.
    return criteriaChildren(criterion, rowType).value(index);
}

// Gives a string for titles and a widget for the value part. Each call for a value makes another
// copy of the template with another widget, so two calls never share an editor.
QVariant TWPredicateEditor::displayValueForCriterion(const QVariant &criterion, int row)
{
    Q_UNUSED(row);
    const QVariantMap map = criterion.toMap();
    const QString part = map.value(partKey).toString();
    // A criterion without a template key reads as index 0. That does no harm, because rowTemplate
    // is used only for the operator and value parts, which carry the key.
    const TemplatePtr rowTemplate = m_rowTemplates.value(map.value(templateKey).toInt());
    if (part == leftPart)
        return m_formatting->leftExpressionTitle(map.value(keyKey).toString());
    if (part == operatorPart && rowTemplate) {
        return m_formatting->operatorTitle(map.value(keyKey).toString(),
                                           Predicate::Operator(map.value(operatorKey).toInt()),
                                           rowTemplate->valueKind());
    }
    if (part == compoundPart)
        return m_formatting->compoundTitle(Predicate::CompoundType(map.value(typeKey).toInt()));
    if (part == compoundTextPart)
        return m_formatting->compoundRowsTitle();
    if (part != valuePart || !rowTemplate)
        return {};
    // Every row edits its value in the views of its own copy of the template.
    const TemplatePtr copy = rowTemplate->copy();
    // The formatting must be in place before templateViews, which takes the titles from it when it
    // makes the views.
    copy->setFormatting(m_formatting);
    // Place 2 holds the value editor of a simple template; a compound template has only two views
    // and gives null here.
    QWidget *view = copy->templateViews().value(2);
    if (!view)
        return {};
    copy->selectLeftExpression(map.value(keyKey).toString());
    // The hash keeps the copy alive for as long as its editor exists. Qt clears QPointers before
    // it emits destroyed, so when the handler drops the copy, the copy's destructor no longer sees
    // this view and deletes just its unparented ones.
    m_templatesOfValueViews.insert(view, copy);
    connect(view, &QObject::destroyed, this, [this, view] { m_templatesOfValueViews.remove(view); });
    // textEdited reports typing but not setText, whereas the signals of the other editors also
    // fire when a loaded value is put in. valueEdited therefore checks m_loading.
    if (auto *text = qobject_cast<QLineEdit *>(view))
        connect(text, &QLineEdit::textEdited, this, &TWPredicateEditor::valueEdited);
    else if (auto *choices = qobject_cast<QComboBox *>(view))
        connect(choices, &QComboBox::currentIndexChanged, this, &TWPredicateEditor::valueEdited);
    else if (auto *date = qobject_cast<QDateEdit *>(view))
        connect(date, &QDateEdit::dateChanged, this, &TWPredicateEditor::valueEdited);
    else if (auto *number = qobject_cast<QSpinBox *>(view))
        connect(number, &QSpinBox::valueChanged, this, &TWPredicateEditor::valueEdited);
    return QVariant::fromValue(view);
}

QString TWPredicateEditor::accessibleNameForCriterion(const QVariant &criterion, int position) const
{
    const QString part = criterion.toMap().value(partKey).toString();
    if (part == leftPart)
        return phrase("Field");
    if (part == operatorPart)
        return phrase("Comparison");
    if (part == compoundPart)
        return phrase("Match");
    return TWRuleEditor::accessibleNameForCriterion(criterion, position);
}

void TWPredicateEditor::valueEdited()
{
    if (!m_loading)
        emit objectValueChanged();
}

TWPredicateEditor::TemplatePtr TWPredicateEditor::templateOfValueView(const QVariantList &displayValues) const
{
    // Display values mix titles with widgets, so only variants that hold a QObject pointer are
    // tried. Null means the row has no value editor known to the hash.
    for (const QVariant &value : displayValues) {
        if (value.metaType().flags() & QMetaType::PointerToQObject) {
            if (const auto *widget = qobject_cast<QWidget *>(value.value<QObject *>())) {
                if (const TemplatePtr found = m_templatesOfValueViews.value(widget))
                    return found;
            }
        }
    }
    return nullptr;
}

// Builds the predicate of a row from its criteria, and for a compound row from its subrows by
// recursion. Subrows that give null are left out instead of making the whole row null.
PredicatePtr TWPredicateEditor::predicateForRow(int row) const
{
    const QVariantList criteria = criteriaForRow(row);
    if (criteria.isEmpty())
        return nullptr;
    const QVariantMap first = criteria.first().toMap();
    if (rowTypeForRow(row) == CompoundRowType) {
        QList<PredicatePtr> subpredicates;
        for (int subrow : subrowIndexesForRow(row)) {
            if (const PredicatePtr subpredicate = predicateForRow(subrow))
                subpredicates.append(subpredicate);
        }
        return TWPredicateEditorRowTemplate::compoundPredicate(Predicate::CompoundType(first.value(typeKey).toInt()),
                                                               subpredicates);
    }
    const TemplatePtr rowTemplate = templateOfValueView(displayValuesForRow(row));
    // The size test protects the access to the operator criterion at index 1.
    if (!rowTemplate || criteria.size() < 2)
        return nullptr;
    // The row's field and operator are held in its criteria, not in the copy's own pop-ups. Both
    // are carried over before the copy builds the predicate, or it would use whatever its pop-ups
    // last held.
    rowTemplate->selectLeftExpression(first.value(keyKey).toString());
    rowTemplate->selectOperator(Predicate::Operator(criteria[1].toMap().value(operatorKey).toInt()));
    return rowTemplate->predicateWithSubpredicates({});
}

PredicatePtr TWPredicateEditor::objectValue() const
{
    QList<PredicatePtr> predicates;
    // Row -1 stands for the top level.
    for (int row : subrowIndexesForRow(-1)) {
        if (const PredicatePtr predicate = predicateForRow(row))
            predicates.append(predicate);
    }
    if (predicates.isEmpty())
        return nullptr;
    // Two top rows a and b read as a AND b. Loading that value again shows one compound row with a
    // and b below it, if a template offers AND.
    return predicates.size() == 1 ? predicates.first() : Predicate::andPredicateWithSubpredicates(predicates);
}

void TWPredicateEditor::setObjectValue(const PredicatePtr &predicate)
{
    // An equal value leaves the rows and their editors untouched. Rows that yield no predicate
    // also read as null, so a null value still has to clear them; the row count tells that case
    // from an empty editor.
    if (samePredicate(predicate, objectValue()) && (predicate || numberOfRows() == 0))
        return;
    reloadValue(predicate);
}

// Returns a list of one row description, or an empty list when the predicate cannot be shown.
// shownInOrder receives each shown predicate ahead of its subrows: a AND (b OR c) adds the AND, a,
// the OR, b, c, which reloadValue pairs with rows 0 to 4.
QVariantList TWPredicateEditor::rowsForPredicate(const PredicatePtr &predicate,
                                                 QList<PredicatePtr> &shownInOrder) const
{
    if (!predicate)
        return {};
    int best = -1;
    double bestMatch = 0;
    for (int index = 0; index < m_rowTemplates.size(); ++index) {
        const double match = m_rowTemplates[index]->matchForPredicate(predicate);
        // A strict comparison lets the earliest template win a tie and never picks a match of 0.
        // Scores of 0.5, 1, 1 choose the second template.
        if (match > bestMatch) {
            bestMatch = match;
            best = index;
        }
    }
    if (best < 0) {
        foundation::logToSystem(
            QStringLiteral("Predicate editor: no row template shows %1").arg(predicate->predicateFormat()));
        return {};
    }
    const TWPredicateEditorRowTemplate &rowTemplate = *m_rowTemplates[best];
    if (rowTemplate.isCompound()) {
        shownInOrder.append(predicate);
        QVariantList subrows;
        for (const PredicatePtr &subpredicate : rowTemplate.displayableSubpredicatesOfPredicate(predicate))
            subrows += rowsForPredicate(subpredicate, shownInOrder);
        const QVariantMap compound{
            {partKey, compoundPart}, {typeKey, int(predicate->compoundPredicateType())}, {templateKey, best}};
        return {QVariantMap{
            {QStringLiteral("rowType"), int(CompoundRowType)},
            {QStringLiteral("criteria"), QVariantList{compound, criteriaChildren(compound, CompoundRowType).value(0)}},
            {QStringLiteral("subrows"), subrows},
        }};
    }
    const QVariantMap left{{partKey, leftPart}, {keyKey, leftKey(predicate->leftExpression())}};
    QVariant chosen;
    // The operator is taken from the offered candidates, so the criteria hold the same map that
    // the operator choices do. It also supplies the template index for the value editor.
    for (const QVariant &candidate : criteriaChildren(left, SimpleRowType)) {
        const QVariantMap map = candidate.toMap();
        if (map.value(operatorKey).toInt() == int(predicate->predicateOperatorType()) &&
            map.value(modifierKey).toInt() == int(predicate->comparisonPredicateModifier())) {
            chosen = candidate;
            break;
        }
    }
    // Returning before the append keeps shownInOrder in step with the rows; an entry without a row
    // would shift every later value by one.
    if (!chosen.isValid())
        return {};
    shownInOrder.append(predicate);
    return {QVariantMap{
        {QStringLiteral("rowType"), int(SimpleRowType)},
        {QStringLiteral("criteria"),
         QVariantList{left, chosen, criteriaChildren(chosen, SimpleRowType).value(0)}},
    }};
}

// Rebuilds the rows in two passes: setRows makes them from the criteria, then each simple row's
// template copy receives its predicate to fill the value editor.
void TWPredicateEditor::reloadValue(const PredicatePtr &predicate)
{
    m_loading = true;
    QList<PredicatePtr> shownInOrder;
    const QVariantList rows = rowsForPredicate(predicate, shownInOrder);
    setRows(rows);
    for (int row = 0; row < numberOfRows() && row < shownInOrder.size(); ++row) {
        // A compound row needs no second pass, since its type is already in its criteria.
        if (rowTypeForRow(row) != SimpleRowType)
            continue;
        if (const TemplatePtr rowTemplate = templateOfValueView(displayValuesForRow(row)))
            rowTemplate->setPredicate(shownInOrder[row]);
    }
    m_loading = false;
    // Emitted once for the whole load, even if the value is unchanged or could not be shown.
    emit objectValueChanged();
}

void TWPredicateEditor::bind(const QByteArray &binding, foundation::KeyValueObject *object, const QString &keyPath,
                             const appkit::KeyValueBindingOptions &options)
{
    if (binding == "value")
        bindProperty(binding, "objectValue", object, keyPath, options);
    else
        TWRuleEditor::bind(binding, object, keyPath, options);
}
