/*
 * Keeps a tree of rows whose parents share ownership of their subrows, while each subrow points
 * back with a plain pointer. setSubrows and the destructor keep those back pointers valid. The
 * setters announce their changes to key-value observers, and a change of subrows is also reported
 * to the delegate found through the root's criteria.
 */
#include "TWRuleEditorRow.h"

#include "ManagedObject.h"
#include "TWRuleEditorRowDelegate.h"

#include <QtCore/QObject>

TWRuleEditorRow::~TWRuleEditorRow()
{
    // Others may still hold a subrow, so its back pointer must not outlive this row. A subrow that
    // has since been given to another parent is left alone.
    for (const auto &subrow : m_subrows)
        if (subrow && subrow->m_parent == this)
            subrow->m_parent = nullptr;
}

void TWRuleEditorRow::setRowType(RowType rowType)
{
    changeValueIfDifferent(QStringLiteral("rowType"), m_rowType, rowType);
}

void TWRuleEditorRow::setSubrows(const QList<std::shared_ptr<TWRuleEditorRow>> &subrows)
{
    const QString key = QStringLiteral("subrows");
    willChangeValueForKey(key);
    // Old rows are released before new ones are adopted, so a row in both lists ends up with this
    // parent.
    for (const auto &old : m_subrows)
        if (old && old->m_parent == this)
            old->m_parent = nullptr;
    m_subrows = subrows;
    for (const auto &subrow : m_subrows)
        if (subrow)
            subrow->m_parent = this;
    didChangeValueForKey(key);
    if (TWRuleEditorRowDelegate *rowDelegate = delegate())
        rowDelegate->ruleEditorRowDidChangeSubrows(this);
}

void TWRuleEditorRow::setCriteria(const QVariantList &criteria)
{
    changeValueForKey(QStringLiteral("criteria"), [&] { m_criteria = criteria; });
}

void TWRuleEditorRow::setDisplayValues(const QVariantList &displayValues)
{
    changeValueForKey(QStringLiteral("displayValues"), [&] { m_displayValues = displayValues; });
}

TWRuleEditorRow *TWRuleEditorRow::root()
{
    return m_parent ? m_parent->root() : this;
}

TWRuleEditorRowDelegate *TWRuleEditorRow::delegate()
{
    const TWRuleEditorRow *top = root();
    if (top->m_criteria.isEmpty())
        return nullptr;
    // A last criterion that holds no QObject, or one that is not a delegate, gives null, and
    // setSubrows then tells nobody.
    return dynamic_cast<TWRuleEditorRowDelegate *>(top->m_criteria.last().value<QObject *>());
}

void TWRuleEditorRow::setRepresentedMedium(std::shared_ptr<coredata::ManagedObject> medium)
{
    m_representedMedium = std::move(medium);
}

QVariant TWRuleEditorRow::valueForKey(const QString &key) const
{
    if (key == u"rowType")
        return int(m_rowType);
    if (key == u"criteria")
        return m_criteria;
    if (key == u"displayValues")
        return m_displayValues;
    if (key == u"subrows") {
        QVariantList rows;
        for (const auto &subrow : m_subrows)
            rows.append(foundation::objectValue(subrow));
        return rows;
    }
    return KeyValueObject::valueForKey(key);
}

bool TWRuleEditorRow::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // Subrow changes are announced by setSubrows itself.
    return key != u"subrows" && KeyValueObject::automaticallyNotifiesObserversForKey(key);
}
