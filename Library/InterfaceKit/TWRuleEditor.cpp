/*
 * Edits a tree of rows, each a path of criteria picked from the choices a delegate offers, and
 * shows the tree as a flat stack of row views. Rows hang below a hidden root and are numbered
 * depth first; the number is worked out from the tree on each request, so an insert or removal can
 * make it stale, while a Row pointer holds as long as the row lives. Changes are made to the tree
 * first and then pass through rowsChanging, which updates the views and signals. rows and setRows
 * read and replace the whole tree as nested maps. Widgets among the display values belong to the
 * rows, so code that drops a value has to discard its widget or hand it on.
 */
#include "TWRuleEditor.h"

#include "TWRuleEditorDelegate.h"

#include "KeyValueBinding.h"
#include "StringTable.h"
#include "SystemLog.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <functional>

namespace {

const QString phrasingTable = QStringLiteral("ruleEditorPhrasing");

QString phrase(const char *key)
{
    return foundation::localizedString(QString::fromUtf8(key), phrasingTable);
}

// Gives the widget held in a display value, or null for a string, a menu item or a QObject that is
// no widget. The flag is tested first, so only variants that hold a pointer to a QObject type are
// converted.
QWidget *widgetIn(const QVariant &value)
{
    if (!(value.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return qobject_cast<QWidget *>(value.value<QObject *>());
}

// Widgets are compared by identity, so two line edits with the same text differ, and a widget does
// not equal a string. Other values are compared as variants.
bool sameDisplayValue(const QVariant &a, const QVariant &b)
{
    const QWidget *widgetA = widgetIn(a);
    const QWidget *widgetB = widgetIn(b);
    if (widgetA || widgetB)
        return widgetA == widgetB;
    return a == b;
}

bool sameValueLists(const QVariantList &a, const QVariantList &b, bool displayValues)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (displayValues ? !sameDisplayValue(a[i], b[i]) : a[i] != b[i])
            return false;
    }
    return true;
}

// Compares rows and their subrows to any depth. setRows uses it to return early: setting what
// rows() has just returned changes nothing and emits nothing, which ends the circle when a
// listener of rowsChanged sets the rows again.
bool sameRows(const QVariantList &a, const QVariantList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QVariantMap rowA = a[i].toMap();
        const QVariantMap rowB = b[i].toMap();
        if (rowA.value(QStringLiteral("rowType")).toInt() != rowB.value(QStringLiteral("rowType")).toInt()
            || !sameValueLists(rowA.value(QStringLiteral("criteria")).toList(),
                               rowB.value(QStringLiteral("criteria")).toList(), false)
            || !sameValueLists(rowA.value(QStringLiteral("displayValues")).toList(),
                               rowB.value(QStringLiteral("displayValues")).toList(), true)
            || !sameRows(rowA.value(QStringLiteral("subrows")).toList(),
                         rowB.value(QStringLiteral("subrows")).toList()))
            return false;
    }
    return true;
}

QString titleOf(const QVariant &displayValue)
{
    if (displayValue.userType() == qMetaTypeId<TWRuleEditor::MenuItem>())
        return displayValue.value<TWRuleEditor::MenuItem>().title;
    return displayValue.toString();
}

// Hides the widget at once but deletes it only when control is back in the event loop. A rebuild
// can run inside a signal of the very control being discarded, such as a pop-up's activated, and
// deleting it on the spot would destroy the sender while it is still emitting.
void discardWidget(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
}

} // namespace

// One node of the tree. A row owns its subrows; parent is a plain back pointer, null for the root,
// and has to be set again when a row changes owner. view is null until rebuildViews makes one, and
// clearing viewIsCurrent is how a change asks for the controls to be made anew.
struct TWRuleEditor::Row {
    RowType type = SimpleRowType;
    QVariantList criteria;
    QVariantList displayValues;
    Row *parent = nullptr;
    std::vector<std::unique_ptr<Row>> subrows;
    QPointer<RowView> view;
    bool viewIsCurrent = false;

    // Counts the ancestors less one, so the hidden root adds no indentation: a top-level row has
    // depth 0, a row in a top-level group has depth 1.
    int depth() const
    {
        int depth = -1;
        for (const Row *row = parent; row; row = row->parent)
            ++depth;
        return depth;
    }
};

// The controls of one row: its criteria, then the remove and add buttons.
class TWRuleEditor::RowView : public QWidget {
public:
    RowView(TWRuleEditor *editor, Row *row) : QWidget(editor), m_editor(editor), m_row(row)
    {
        m_layout = new QHBoxLayout(this);
        m_layout->setContentsMargins(4, 1, 4, 1);
        m_layout->setSpacing(4);
        // The editor's eventFilter sees the row's mouse events first; that is where dragging a row
        // starts.
        installEventFilter(editor);
    }

    Row *row() const { return m_row; }

    // Controls in the order Tab visits them.
    QList<QWidget *> focusChain() const
    {
        QList<QWidget *> chain;
        for (QWidget *control : m_controls) {
            if (!control)
                continue;
            if (control->focusPolicy() & Qt::TabFocus)
                chain.append(control);
            // A pop-up's list (a combo box's, once it has been opened) is a child in a window of its own: the Tab
            // key never goes there.
            for (QWidget *inner : control->findChildren<QWidget *>()) {
                if ((inner->focusPolicy() & Qt::TabFocus) && inner->window() == control->window())
                    chain.append(inner);
            }
        }
        return chain;
    }

    // Makes the controls again from the row's criteria and display values. Labels, pop-ups and
    // buttons are the view's own and are replaced; widgets given as display values belong to the
    // row and are only laid out again.
    void rebuild()
    {
        // Focus is remembered by place, since the focused control may be about to go: after a
        // choice in the second pop-up, focus returns to whatever control then stands second.
        QWidget *focused = QApplication::focusWidget();
        int focusedPosition = -1;
        for (int i = 0; i < m_controls.size(); ++i) {
            if (m_controls[i] && (m_controls[i] == focused || m_controls[i]->isAncestorOf(focused)))
                focusedPosition = i;
        }
        // Deleting a layout item leaves its widget alone, so the row's display-value widgets
        // survive this loop.
        while (QLayoutItem *item = m_layout->takeAt(0))
            delete item;
        for (QWidget *own : std::as_const(m_ownControls))
            discardWidget(own);
        m_ownControls.clear();
        m_controls.clear();

        m_layout->addSpacing(m_row->depth() * 18);
        for (int position = 0; position < m_row->criteria.size(); ++position)
            addControl(position);
        m_layout->addStretch(1);
        addButtons();
        if (focusedPosition >= 0 && focusedPosition < m_controls.size() && m_controls[focusedPosition])
            m_controls[focusedPosition]->setFocus();
        // Rows of an editor not shown yet are laid out too, so they can be drawn.
        m_layout->activate();
    }

private:
    void addControl(int position)
    {
        const QVariant displayValue = m_row->displayValues.value(position);
        if (QWidget *widget = widgetIn(displayValue)) {
            widget->setParent(this);
            m_layout->addWidget(widget, 0, Qt::AlignVCenter);
            widget->show();
            m_controls.append(widget);
            return;
        }
        // The choices at a position are the children of the criterion before it, and an invalid
        // variant asks for the top level. Two or more choices give a pop-up; with only one there
        // is nothing to pick, so a label is shown.
        const QVariant parentCriterion = position > 0 ? m_row->criteria[position - 1] : QVariant();
        const int siblings = m_editor->numberOfChildrenForCriterion(parentCriterion, m_row->type);
        const QString accessibleName = m_editor->accessibleNameForCriterion(m_row->criteria[position], position);
        if (siblings <= 1) {
            auto *label = new QLabel(titleOf(displayValue), this);
            label->setAccessibleName(accessibleName);
            m_layout->addWidget(label, 0, Qt::AlignVCenter);
            m_ownControls.append(label);
            m_controls.append(label);
            return;
        }
        auto *popUp = new QComboBox(this);
        popUp->setAccessibleName(accessibleName);
        popUp->setFocusPolicy(Qt::StrongFocus);
        int current = -1;
        for (int index = 0; index < siblings; ++index) {
            const QVariant sibling = m_editor->childForCriterion(index, parentCriterion, m_row->type);
            // The current choice reuses the display value the row already holds; the delegate is
            // asked only about the others.
            const QVariant shown = sibling == m_row->criteria[position]
                                       ? displayValue
                                       : m_editor->displayValueForCriterion(sibling, m_editor->indexOfRow(m_row));
            if (shown.userType() == qMetaTypeId<MenuItem>()) {
                const MenuItem item = shown.value<MenuItem>();
                if (item.separator) {
                    popUp->insertSeparator(popUp->count());
                    continue;
                }
                // The item data carries the sibling index, which changeCriterion passes back to
                // childForCriterion.
                popUp->addItem(item.title, index);
                if (!item.enabled)
                    popUp->setItemData(popUp->count() - 1, 0, Qt::UserRole - 1); // not selectable
            } else {
                // The list takes only a title from each choice, so a widget fetched just for this
                // list is discarded, unless it is the one the row itself shows.
                discardWidget(widgetIn(shown) != widgetIn(displayValue) ? widgetIn(shown) : nullptr);
                popUp->addItem(titleOf(shown), index);
            }
            if (sibling == m_row->criteria[position])
                current = popUp->count() - 1;
        }
        // Still -1, which shows no choice, when the row's criterion is not among the siblings.
        popUp->setCurrentIndex(current);
        QObject::connect(popUp, qOverload<int>(&QComboBox::activated), this, [this, popUp, position](int chosen) {
            m_editor->changeCriterion(m_row, position, popUp->itemData(chosen).toInt());
        });
        m_layout->addWidget(popUp, 0, Qt::AlignVCenter);
        m_ownControls.append(popUp);
        m_controls.append(popUp);
    }

    void addButtons()
    {
        const int index = m_editor->indexOfRow(m_row);
        auto *remove = makeButton(QStringLiteral("\u2212"), phrase("Remove row"));
        remove->setEnabled(m_editor->rowCanBeRemoved(index));
        QObject::connect(remove, &QToolButton::clicked, this, [this] { m_editor->userRemovesRow(m_row); });
        auto *add = makeButton(QStringLiteral("+"), phrase("Add row"));
        QObject::connect(add, &QToolButton::clicked, this, [this] {
            // Holding Alt makes the plain add button insert a group, but only in compound nesting
            // mode; otherwise the key changes nothing.
            const bool nested = QApplication::keyboardModifiers() & Qt::AltModifier;
            m_editor->userInsertsRow(m_row, nested && m_editor->m_nestingMode == CompoundNestingMode
                                                ? CompoundRowType
                                                : SimpleRowType);
        });
        if (m_editor->m_nestingMode == CompoundNestingMode) {
            auto *nested = makeButton(QStringLiteral("\u2026"), phrase("Add nested rows"));
            QObject::connect(nested, &QToolButton::clicked, this,
                             [this] { m_editor->userInsertsRow(m_row, CompoundRowType); });
        }
    }

    QToolButton *makeButton(const QString &text, const QString &accessibleName)
    {
        auto *button = new QToolButton(this);
        button->setText(text);
        button->setAccessibleName(accessibleName);
        button->setToolTip(accessibleName);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setFixedSize(20, 20);
        m_layout->addWidget(button, 0, Qt::AlignVCenter);
        m_ownControls.append(button);
        m_controls.append(button);
        return button;
    }

    TWRuleEditor *m_editor;
    Row *m_row;
    QHBoxLayout *m_layout;
    // Guarded pointers, because the display-value widgets in this list can be deleted from outside
    // the view. m_ownControls names the part of the list that rebuild may discard.
    QList<QPointer<QWidget>> m_controls;
    QList<QWidget *> m_ownControls;
};

QVariant TWRuleEditor::separatorItem()
{
    MenuItem item;
    item.separator = true;
    return QVariant::fromValue(item);
}

QVariant TWRuleEditor::headingItem(const QString &title)
{
    MenuItem item;
    item.title = title;
    return QVariant::fromValue(item);
}

QString TWRuleEditor::rowDragType()
{
    return QStringLiteral("application/x-com.bramblykestrane.library3.rule-editor-row");
}

TWRuleEditor::TWRuleEditor(QWidget *parent) : QWidget(parent), m_root(std::make_unique<Row>())
{
    // The root is left out of the numbering and gets no view; it only gives the top-level rows a
    // parent.
    m_root->type = CompoundRowType;
    setAcceptDrops(true);
    // With a fixed vertical policy the height follows sizeHint, so a change in the number of rows
    // has to be announced with updateGeometry.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TWRuleEditor::~TWRuleEditor()
{
    // The bindings are children and go with the editor; they must not write the rows back on the way out.
    for (const auto &binding : std::as_const(m_bindings))
        delete binding.data();
}

void TWRuleEditor::setRowHeight(double height)
{
    m_rowHeight = height;
    rebuildViews();
    updateGeometry();
}

// Appends the rows below parent depth first, each before its subrows, and this order defines the
// row numbers. A group holding two rules, followed by a single rule, gives 0 for the group, 1 and
// 2 for its rules and 3 for the last.
void TWRuleEditor::collectRows(const Row *parent, std::vector<Row *> &rows) const
{
    for (const auto &row : parent->subrows) {
        rows.push_back(row.get());
        collectRows(row.get(), rows);
    }
}

// Null for an index out of range, which the accessors below turn into a simple type, -1 or an
// empty list.
TWRuleEditor::Row *TWRuleEditor::rowAt(int index) const
{
    std::vector<Row *> rows;
    collectRows(m_root.get(), rows);
    return index >= 0 && index < int(rows.size()) ? rows[size_t(index)] : nullptr;
}

int TWRuleEditor::indexOfRow(const Row *row) const
{
    std::vector<Row *> rows;
    collectRows(m_root.get(), rows);
    const auto found = std::find(rows.begin(), rows.end(), row);
    return found == rows.end() ? -1 : int(found - rows.begin());
}

int TWRuleEditor::numberOfRows() const
{
    std::vector<Row *> rows;
    collectRows(m_root.get(), rows);
    return int(rows.size());
}

TWRuleEditor::RowType TWRuleEditor::rowTypeForRow(int row) const
{
    const Row *found = rowAt(row);
    return found ? found->type : SimpleRowType;
}

// The result -1 stands both for a top-level row and for a row that does not exist.
int TWRuleEditor::parentRowForRow(int row) const
{
    const Row *found = rowAt(row);
    return found && found->parent != m_root.get() ? indexOfRow(found->parent) : -1;
}

// A negative row asks for the top-level rows. Only direct subrows are listed, so the indexes can
// have gaps: the result holds 1 and 4 when row 1 is a group with rows 2 and 3 in it.
QList<int> TWRuleEditor::subrowIndexesForRow(int row) const
{
    const Row *parent = row < 0 ? m_root.get() : rowAt(row);
    QList<int> indexes;
    if (!parent)
        return indexes;
    for (const auto &subrow : parent->subrows)
        indexes.append(indexOfRow(subrow.get()));
    return indexes;
}

QVariantList TWRuleEditor::criteriaForRow(int row) const
{
    const Row *found = rowAt(row);
    return found ? found->criteria : QVariantList();
}

QVariantList TWRuleEditor::displayValuesForRow(int row) const
{
    const Row *found = rowAt(row);
    return found ? found->displayValues : QVariantList();
}

int TWRuleEditor::rowForDisplayValue(const QVariant &displayValue) const
{
    std::vector<Row *> rows;
    collectRows(m_root.get(), rows);
    for (size_t index = 0; index < rows.size(); ++index) {
        for (const QVariant &value : rows[index]->displayValues) {
            if (sameDisplayValue(value, displayValue))
                return int(index);
        }
    }
    return -1;
}

int TWRuleEditor::rowForDisplayValue(const QWidget *displayValue) const
{
    if (!displayValue)
        return -1;
    return rowForDisplayValue(QVariant::fromValue(const_cast<QWidget *>(displayValue)));
}

// Stores the lists as given, without asking the delegate to complete the path. A widget found in
// both the old and the new values is kept; the other old widgets are discarded here, as the row
// drops its last reference to them.
void TWRuleEditor::setCriteria(const QVariantList &criteria, const QVariantList &displayValues, int row)
{
    Row *found = rowAt(row);
    if (!found)
        return;
    for (const QVariant &old : std::as_const(found->displayValues)) {
        QWidget *widget = widgetIn(old);
        if (widget && std::none_of(displayValues.begin(), displayValues.end(),
                                   [widget](const QVariant &value) { return widgetIn(value) == widget; }))
            discardWidget(widget);
    }
    found->criteria = criteria;
    found->displayValues = displayValues;
    found->viewIsCurrent = false;
    rowsChanging(false);
}

void TWRuleEditor::reloadCriteria()
{
    std::vector<Row *> rows;
    collectRows(m_root.get(), rows);
    for (size_t index = 0; index < rows.size(); ++index) {
        Row *row = rows[index];
        QVariantList values;
        for (const QVariant &criterion : std::as_const(row->criteria))
            values.append(displayValueForCriterion(criterion, int(index)));
        for (const QVariant &old : std::as_const(row->displayValues))
            discardWidget(widgetIn(old));
        row->displayValues = values;
        row->viewIsCurrent = false;
    }
    rowsChanging(false);
}

// Fills the row's criteria from `position` on with the first child at every level, keeping the display values of
// criteria that stay the same at their place.
void TWRuleEditor::criteriaPathFrom(Row *row, int position)
{
    // For old criteria A, B, C and position 0, A stays and the delegate's first child of A comes
    // next. If that is B, its old display value is kept, so a widget there keeps its content;
    // otherwise a new value is fetched. Position -1 keeps nothing and starts at the top level.
    QVariantList oldCriteria = row->criteria;
    QVariantList oldValues = row->displayValues;
    QVariantList criteria = oldCriteria.mid(0, position + 1);
    QVariantList values = oldValues.mid(0, position + 1);
    const int index = indexOfRow(row);
    while (values.size() < criteria.size())
        values.append(displayValueForCriterion(criteria[values.size()], index));
    QVariant criterion = criteria.isEmpty() ? QVariant() : criteria.last();
    // At most 64 criteria are added, which ends the walk even when a delegate reports children at
    // every level.
    for (int guard = 0; guard < 64; ++guard) {
        // An invalid criterion asks for the top level, so it may start the walk but not continue
        // it: after an invalid child the walk would begin again from the top.
        if (!criteria.isEmpty() && !criterion.isValid())
            break;
        if (numberOfChildrenForCriterion(criterion, row->type) <= 0)
            break;
        criterion = childForCriterion(0, criterion, row->type);
        const int at = int(criteria.size());
        criteria.append(criterion);
        if (at < oldCriteria.size() && at > position && oldCriteria[at] == criterion)
            values.append(oldValues[at]);
        else
            values.append(displayValueForCriterion(criterion, index));
    }
    for (const QVariant &old : std::as_const(oldValues)) {
        QWidget *widget = widgetIn(old);
        if (widget && std::none_of(values.begin(), values.end(),
                                   [widget](const QVariant &value) { return widgetIn(value) == widget; }))
            discardWidget(widget);
    }
    row->criteria = criteria;
    row->displayValues = values;
    row->viewIsCurrent = false;
}

// Runs when an entry of a pop-up is chosen. Choosing the current criterion again returns before
// anything is touched, so the widgets after it keep their content and nothing is signalled.
void TWRuleEditor::changeCriterion(Row *row, int position, int siblingIndex)
{
    const QVariant parent = position > 0 ? row->criteria.value(position - 1) : QVariant();
    const QVariant chosen = childForCriterion(siblingIndex, parent, row->type);
    if (position < row->criteria.size() && row->criteria[position] == chosen)
        return;
    // The criteria after the chosen one are looked up again, keeping the values of those that stay the same.
    QWidget *replaced = widgetIn(row->displayValues.value(position));
    // Both lists are padded so that the assignments at position stay in range when the row holds
    // fewer entries.
    while (row->criteria.size() <= position)
        row->criteria.append(QVariant());
    while (row->displayValues.size() <= position)
        row->displayValues.append(QVariant());
    row->criteria[position] = chosen;
    row->displayValues[position] = displayValueForCriterion(chosen, indexOfRow(row));
    // criteriaPathFrom looks for dropped widgets in the row's present values, which no longer hold
    // the replaced one, so that one is discarded here.
    discardWidget(replaced);
    criteriaPathFrom(row, position);
    // The delegate hears of it once the rows have reached their binding.
    rowsChanging(true);
    rowsDidChangeByUser();
}

void TWRuleEditor::insertRowAtIndex(int index, RowType rowType, int parentRow, bool animate)
{
    Q_UNUSED(animate);
    Row *parent = parentRow < 0 ? m_root.get() : rowAt(parentRow);
    if (!parent) {
        foundation::logToSystem(QStringLiteral("Rule editor: no row %1 to insert a row into").arg(parentRow));
        return;
    }
    // The new row goes among the parent's subrows before the first one shown at or after `index`.
    size_t position = 0;
    // With subrows at rows 1 and 4 and an index of 3, row 1 is passed and row 4 is not. The new
    // row goes between them and is shown as row 4, after row 1's own subrows 2 and 3, so a row
    // does not always get the index asked for.
    while (position < parent->subrows.size() && indexOfRow(parent->subrows[position].get()) < index)
        ++position;
    auto row = std::make_unique<Row>();
    row->type = rowType;
    row->parent = parent;
    Row *inserted = row.get();
    parent->subrows.insert(parent->subrows.begin() + qsizetype(position), std::move(row));
    // The row has to be in the tree by now: the delegate is given its index, and indexOfRow finds
    // only rows in the tree.
    criteriaPathFrom(inserted, -1);
    rowsChanging(false);
}

// An empty editor gets a group in compound nesting mode and a simple row otherwise. Later rows are
// simple and join the parent of the last row, so a group that ends the list grows.
void TWRuleEditor::addRow()
{
    const int count = numberOfRows();
    if (count == 0) {
        insertRowAtIndex(0, m_nestingMode == CompoundNestingMode ? CompoundRowType : SimpleRowType, -1, true);
        return;
    }
    Row *last = rowAt(count - 1);
    const int parent = last->parent == m_root.get() ? -1 : indexOfRow(last->parent);
    insertRowAtIndex(count, SimpleRowType, parent, true);
}

void TWRuleEditor::removeRowAtIndex(int row)
{
    removeRowsAtIndexes({row}, true);
}

void TWRuleEditor::removeRowsAtIndexes(const QList<int> &indexes, bool includeSubrows)
{
    // Indexes become Row pointers before anything is removed, because each removal shifts the rows
    // after it. Indexes out of range are skipped, and so are repeated ones, since a second pass
    // over the same row would use it after it was freed.
    std::vector<Row *> rows;
    collectRows(m_root.get(), rows);
    std::vector<Row *> doomed;
    for (int index : indexes) {
        if (index >= 0 && index < int(rows.size()) &&
            std::find(doomed.begin(), doomed.end(), rows[size_t(index)]) == doomed.end())
            doomed.push_back(rows[size_t(index)]);
    }
    if (doomed.empty())
        return;
    // Deepest first, so a row's subrows are settled before the row goes.
    std::sort(doomed.begin(), doomed.end(), [](const Row *a, const Row *b) { return a->depth() > b->depth(); });
    for (Row *row : doomed) {
        Row *parent = row->parent;
        auto place = std::find_if(parent->subrows.begin(), parent->subrows.end(),
                                  [row](const std::unique_ptr<Row> &candidate) { return candidate.get() == row; });
        if (place == parent->subrows.end())
            continue;
        // Keeps the row alive until the end of this pass, while its view and widgets are let go
        // below.
        std::unique_ptr<Row> taken = std::move(*place);
        place = parent->subrows.erase(place);
        // The subrows move up into the gap in their old order, as place advances past each insert:
        // removing a group of X and Y that stands before Z leaves X, Y, Z.
        if (!includeSubrows) {
            for (auto &subrow : taken->subrows) {
                subrow->parent = parent;
                subrow->viewIsCurrent = false;
                place = parent->subrows.insert(place, std::move(subrow)) + 1;
            }
            taken->subrows.clear();
        }
        // The subrows are still attached here only if they are to go too, so the views and widgets
        // of rows that moved up are left alone.
        std::vector<Row *> gone{taken.get()};
        collectRows(taken.get(), gone);
        for (Row *goneRow : gone) {
            if (goneRow->view) {
                goneRow->view->hide();
                goneRow->view->deleteLater();
            }
            for (const QVariant &value : std::as_const(goneRow->displayValues))
                discardWidget(widgetIn(value));
        }
    }
    rowsChanging(false);
}

void TWRuleEditor::userInsertsRow(Row *after, RowType rowType)
{
    int index;
    int parentRow;
    // Both branches step over the whole subtree of the row: after row 2 with three descendants the
    // index is 2 + 3 + 1 = 6. They differ in the parent, which is row 2 itself in the first branch
    // and the parent of row 2 in the second.
    const bool intoCompound = after->type == CompoundRowType && m_nestingMode == CompoundNestingMode;
    if (intoCompound) {
        // A compound row's button adds to the end of its group.
        std::vector<Row *> descendants;
        collectRows(after, descendants);
        parentRow = indexOfRow(after);
        index = parentRow + int(descendants.size()) + 1;
    } else {
        parentRow = after->parent == m_root.get() ? -1 : indexOfRow(after->parent);
        std::vector<Row *> descendants;
        collectRows(after, descendants);
        index = indexOfRow(after) + int(descendants.size()) + 1;
    }
    insertRowAtIndex(index, rowType, parentRow, true);
    // A new group starts with one rule in it.
    if (rowType == CompoundRowType && m_nestingMode == CompoundNestingMode) {
        // The insert has already emitted rowsChanged, and a listener may have changed the rows, so
        // the group is looked up again and filled only if it is still an empty compound row.
        const Row *group = rowAt(index);
        if (group && group->type == CompoundRowType && group->subrows.empty())
            insertRowAtIndex(index + 1, SimpleRowType, index, true);
    }
    rowsDidChangeByUser();
}

void TWRuleEditor::userRemovesRow(Row *row)
{
    const int index = indexOfRow(row);
    if (index < 0 || !rowCanBeRemoved(index))
        return;
    removeRowsAtIndexes({index}, true);
    rowsDidChangeByUser();
}

// Tells the delegate of changes made with the controls or by a drop, after rowsChanged has gone
// out. Rows inserted, removed or set by code emit rowsChanged without this call.
void TWRuleEditor::rowsDidChangeByUser()
{
    if (m_delegate)
        m_delegate->ruleEditorRowsDidChange(this);
}

bool TWRuleEditor::rowCanBeRemoved(int row) const
{
    return row >= 0 && row < numberOfRows();
}

QString TWRuleEditor::accessibleNameForCriterion(const QVariant &criterion, int position) const
{
    Q_UNUSED(criterion);
    return phrase("Criterion %1").arg(position + 1);
}

QVariant TWRuleEditor::displayValueForCriterion(const QVariant &criterion, int row)
{
    return m_delegate ? m_delegate->displayValueForCriterion(this, criterion, row) : QVariant();
}

// Without a delegate there are no children, so a new row simply stays without criteria.
int TWRuleEditor::numberOfChildrenForCriterion(const QVariant &criterion, RowType rowType)
{
    return m_delegate ? m_delegate->numberOfChildrenForCriterion(this, criterion, rowType) : 0;
}

QVariant TWRuleEditor::childForCriterion(int index, const QVariant &criterion, RowType rowType)
{
    return m_delegate ? m_delegate->child(this, index, criterion, rowType) : QVariant();
}

void TWRuleEditor::observeValueForKeyPath(const QString &keyPath)
{
    Q_UNUSED(keyPath);
}

// Ends a change to the tree. Views are brought up to date before the signal, so listeners find
// them current. While setRows is building, m_settingRows holds the signal back, because setRows
// emits it itself at the end; a change by the user is signalled regardless.
void TWRuleEditor::rowsChanging(bool byUser)
{
    rebuildViews();
    updateGeometry();
    observeValueForKeyPath(QStringLiteral("boundArray"));
    if (!byUser && m_settingRows)
        return;
    emit rowsChanged();
}

// Makes controls only for rows whose viewIsCurrent is false, but places every row and sets the
// whole Tab order each time. At a height of 25, row 3 goes to y = 75 and takes the full width
// whatever its depth, as the indentation lies inside the view.
void TWRuleEditor::rebuildViews()
{
    std::vector<Row *> rows;
    collectRows(m_root.get(), rows);
    QList<QWidget *> chain;
    for (size_t index = 0; index < rows.size(); ++index) {
        Row *row = rows[index];
        if (!row->view) {
            row->view = new RowView(this, row);
            row->viewIsCurrent = false;
        }
        if (!row->viewIsCurrent) {
            row->view->rebuild();
            row->viewIsCurrent = true;
        }
        row->view->setGeometry(0, int(index * m_rowHeight), width(), int(m_rowHeight));
        row->view->show();
        chain += row->view->focusChain();
    }
    // Tab follows the rows as shown, not the order they were made in.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TWRuleEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rebuildViews();
}

// The width is that of the widest row that has a view; a row without one counts only towards the
// height.
QSize TWRuleEditor::sizeHint() const
{
    int width = 0;
    std::vector<Row *> rows;
    collectRows(m_root.get(), rows);
    for (const Row *row : rows) {
        if (row->view)
            width = std::max(width, row->view->sizeHint().width());
    }
    return QSize(width, int(rows.size() * m_rowHeight));
}

QSize TWRuleEditor::minimumSizeHint() const
{
    return QSize(0, 0);
}

// Widgets in the display values go out as pointers, not copies, and still belong to the editor.
// Giving the same pointers back to setRows is what keeps those widgets alive there.
QVariantMap TWRuleEditor::dictionaryForRow(const Row *row) const
{
    QVariantList subrows;
    for (const auto &subrow : row->subrows)
        subrows.append(dictionaryForRow(subrow.get()));
    return {
        {QStringLiteral("rowType"), int(row->type)},
        {QStringLiteral("criteria"), row->criteria},
        {QStringLiteral("displayValues"), row->displayValues},
        {QStringLiteral("subrows"), subrows},
    };
}

QVariantList TWRuleEditor::rows() const
{
    QVariantList rows;
    for (const auto &row : m_root->subrows)
        rows.append(dictionaryForRow(row.get()));
    return rows;
}

// Makes one row without its subrows, which setRows adds itself. Any rowType other than the
// compound one is read as simple.
std::unique_ptr<TWRuleEditor::Row> TWRuleEditor::rowFromDictionary(const QVariantMap &dictionary, Row *parent,
                                                                    int index)
{
    auto row = std::make_unique<Row>();
    row->parent = parent;
    row->type = dictionary.value(QStringLiteral("rowType")).toInt() == CompoundRowType ? CompoundRowType
                                                                                       : SimpleRowType;
    row->criteria = dictionary.value(QStringLiteral("criteria")).toList();
    row->displayValues = dictionary.value(QStringLiteral("displayValues")).toList();
    // Rows given without display values ask for them.
    if (row->displayValues.size() < row->criteria.size()) {
        // With three criteria and one display value given, the delegate is asked for the values at
        // places 1 and 2.
        for (qsizetype at = row->displayValues.size(); at < row->criteria.size(); ++at)
            row->displayValues.append(displayValueForCriterion(row->criteria[at], index));
    }
    return row;
}

void TWRuleEditor::setRows(const QVariantList &rows)
{
    if (sameRows(rows, this->rows()))
        return;
    // Widgets that stay in the new rows are kept; the others go.
    QList<QWidget *> kept;
    // Collects from every level before anything is discarded, since a widget may have moved to
    // another row or group in the new tree.
    std::function<void(const QVariantList &)> collectWidgets = [&](const QVariantList &list) {
        for (const QVariant &entry : list) {
            const QVariantMap map = entry.toMap();
            for (const QVariant &value : map.value(QStringLiteral("displayValues")).toList()) {
                if (QWidget *widget = widgetIn(value))
                    kept.append(widget);
            }
            collectWidgets(map.value(QStringLiteral("subrows")).toList());
        }
    };
    collectWidgets(rows);
    std::vector<Row *> old;
    collectRows(m_root.get(), old);
    for (Row *row : old) {
        for (const QVariant &value : std::as_const(row->displayValues)) {
            QWidget *widget = widgetIn(value);
            // A kept widget may still be a child of its old row view and would be deleted along
            // with it, so the editor adopts it until a new view takes it over.
            if (widget && !kept.contains(widget))
                discardWidget(widget);
            else if (widget)
                widget->setParent(this);
        }
        if (row->view) {
            row->view->hide();
            row->view->deleteLater();
        }
    }
    m_root->subrows.clear();
    int index = 0;
    // Adds each row before its subrows, the order collectRows uses, so index is the number the row
    // has in the finished tree.
    std::function<void(const QVariantList &, Row *)> build = [&](const QVariantList &list, Row *parent) {
        for (const QVariant &entry : list) {
            const QVariantMap map = entry.toMap();
            auto row = rowFromDictionary(map, parent, index++);
            Row *made = row.get();
            parent->subrows.push_back(std::move(row));
            build(map.value(QStringLiteral("subrows")).toList(), made);
        }
    };
    // The earlier state is put back rather than false, so a nested call does not lift the mark of
    // the outer one.
    const bool wasSetting = m_settingRows;
    m_settingRows = true;
    build(rows, m_root.get());
    rowsChanging(false);
    m_settingRows = wasSetting;
    emit rowsChanged();
}

void TWRuleEditor::bind(const QByteArray &binding, foundation::KeyValueObject *object, const QString &keyPath,
                        const appkit::KeyValueBindingOptions &options)
{
    bindProperty(binding, binding, object, keyPath, options);
}

// Keeps one binding per name: an earlier one under the same name is deleted before the new one is
// made, and nothing is stored if none could be made.
void TWRuleEditor::bindProperty(const QByteArray &binding, const QByteArray &property,
                                foundation::KeyValueObject *object, const QString &keyPath,
                                const appkit::KeyValueBindingOptions &options)
{
    unbind(binding);
    if (auto *made = appkit::KeyValueBinding::bind(this, property, object, keyPath, options))
        m_bindings.insert(binding, made);
}

void TWRuleEditor::unbind(const QByteArray &binding)
{
    // The guarded pointer is null if the binding has already been destroyed, and deleting null
    // does nothing.
    if (const QPointer<appkit::KeyValueBinding> existing = m_bindings.take(binding))
        delete existing.data();
}

appkit::KeyValueBinding *TWRuleEditor::bindingNamed(const QByteArray &binding) const
{
    return m_bindings.value(binding).data();
}

// The data is the editor's address and the row's index with a space between them, so it means
// something only to this editor and only until the rows change.
QMimeData *TWRuleEditor::mimeDataForRow(int row) const
{
    auto *data = new QMimeData;
    data->setData(rowDragType(),
                  QByteArray::number(quintptr(this)) + ' ' + QByteArray::number(row));
    return data;
}

bool TWRuleEditor::performDragOperation(const QMimeData *data, int destinationRow)
{
    if (!data || !data->hasFormat(rowDragType()))
        return false;
    const QList<QByteArray> parts = data->data(rowDragType()).split(' ');
    if (parts.size() != 2 || parts[0].toULongLong() != quintptr(this))
        return false;
    bool ok = false;
    const int sourceIndex = parts[1].toInt(&ok);
    Row *source = ok ? rowAt(sourceIndex) : nullptr;
    if (!source || source->type != SimpleRowType || !rowCanBeRemoved(sourceIndex))
        return false;
    // A destination names a gap between rows, from 0 above the first row to count below the last.
    const int count = numberOfRows();
    int destination = qBound(0, destinationRow, count);
    // A compound editor keeps its one group at the top.
    if (m_nestingMode == CompoundNestingMode && destination == 0 && rowTypeForRow(0) == CompoundRowType)
        destination = 1;
    // The gaps just above and just below the source would leave it in place; for row 2 these are 2
    // and 3.
    if (destination == sourceIndex || destination == sourceIndex + 1)
        return false;
    int parentRow;
    if (destination < count) {
        parentRow = parentRowForRow(destination);
        // Landing right after a group's title puts the row first in that group.
        if (destination > 0 && rowTypeForRow(destination - 1) == CompoundRowType)
            parentRow = destination - 1;
    } else {
        parentRow = parentRowForRow(count - 1);
        if (rowTypeForRow(count - 1) == CompoundRowType)
            parentRow = count - 1;
    }
    const int before = numberOfRows();
    insertRowAtIndex(destination, SimpleRowType, parentRow, true);
    // insertRowAtIndex returns nothing, so the row count shows whether the row went in.
    if (numberOfRows() != before + 1)
        return false;
    Row *moved = rowAt(destination);
    if (!moved || moved == source)
        return false;
    // The dragged row's criteria and widgets move into the new row; the old row leaves empty.
    const QVariantList criteria = source->criteria;
    const QVariantList values = source->displayValues;
    // The source has to give up its values before it is removed, because removeRowsAtIndexes
    // discards the widgets it finds in a removed row, and these now belong to the moved one.
    source->criteria.clear();
    source->displayValues.clear();
    setCriteria(criteria, values, indexOfRow(moved));
    // The index is looked up again because the insert may have shifted the source: row 3 dropped
    // at 1 now stands at 4.
    removeRowsAtIndexes({indexOfRow(source)}, true);
    rowsDidChangeByUser();
    return true;
}

int TWRuleEditor::dropIndexAt(const QPoint &position) const
{
    // Adding a half rounds to the nearest gap: at a height of 20, y = 25 gives 1 and y = 35 gives
    // 2. Points below the last row give the gap at the end.
    return qBound(0, int(position.y() / m_rowHeight + 0.5), numberOfRows());
}

void TWRuleEditor::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(rowDragType()) && event->source() == this)
        event->acceptProposedAction();
}

void TWRuleEditor::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(rowDragType()) && event->source() == this)
        event->acceptProposedAction();
}

void TWRuleEditor::dropEvent(QDropEvent *event)
{
    if (performDragOperation(event->mimeData(), dropIndexAt(event->position().toPoint())))
        event->acceptProposedAction();
}

void TWRuleEditor::startDrag(Row *row)
{
    const int index = indexOfRow(row);
    if (index < 0 || row->type != SimpleRowType || !rowCanBeRemoved(index))
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeDataForRow(index));
    if (row->view)
        drag->setPixmap(row->view->grab());
    // exec returns once the drag is over, and a drop in this editor has by then removed the row,
    // so row must not be used after this line.
    drag->exec(Qt::MoveAction);
}

// Starts a row drag once the pointer, with the left button held, is far enough from where it was
// pressed: with a start distance of 10, a move of 6 across and 5 down counts as 11 and is enough.
// Returning true then stops the event from going on to a view whose row the drop may have removed.
bool TWRuleEditor::eventFilter(QObject *watched, QEvent *event)
{
    auto *view = dynamic_cast<RowView *>(watched);
    if (view && event->type() == QEvent::MouseButtonPress)
        m_pressedAt = static_cast<QMouseEvent *>(event)->position().toPoint();
    if (view && event->type() == QEvent::MouseMove &&
        (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton) &&
        (static_cast<QMouseEvent *>(event)->position().toPoint() - m_pressedAt).manhattanLength() >=
            QApplication::startDragDistance()) {
        startDrag(view->row());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
