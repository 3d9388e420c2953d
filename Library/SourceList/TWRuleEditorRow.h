#pragma once

#include "KeyValueObject.h"

#include <QtCore/QList>
#include <QtCore/QVariantList>

#include <memory>

class TWRuleEditorRowDelegate;

namespace coredata {
class ManagedObject;
}

// A row of the user-shelf popover's item editors: a compound row ("Plus Added Items", "Minus Removed Items") whose
// subrows each name one item. A simple row keeps the item it stands for, not only the name shown, so an item that
// has no name among the offered ones (one outside the owned items) stays on the shelf while other rows change.
// Owned by its parent row (the root by the popover); main thread only.
class TWRuleEditorRow : public foundation::KeyValueObject {
public:
    enum RowType { SimpleRowType = 0, CompoundRowType = 1 };

    TWRuleEditorRow() = default;
    explicit TWRuleEditorRow(RowType rowType) : m_rowType(rowType) {}
    ~TWRuleEditorRow() override;

    RowType rowType() const { return m_rowType; }
    void setRowType(RowType rowType);
    const QList<std::shared_ptr<TWRuleEditorRow>> &subrows() const { return m_subrows; }
    // Announces "subrows", re-parents the rows and tells the delegate.
    void setSubrows(const QList<std::shared_ptr<TWRuleEditorRow>> &subrows);
    const QVariantList &criteria() const { return m_criteria; }
    void setCriteria(const QVariantList &criteria);
    const QVariantList &displayValues() const { return m_displayValues; }
    void setDisplayValues(const QVariantList &displayValues);
    TWRuleEditorRow *parent() const { return m_parent; }

    // The row without a parent above this one.
    TWRuleEditorRow *root();
    // The root's last criterion when it is a delegate (a QObject that implements TWRuleEditorRowDelegate).
    TWRuleEditorRowDelegate *delegate();

    // The item a simple row stands for; null while it names none.
    const std::shared_ptr<coredata::ManagedObject> &representedMedium() const { return m_representedMedium; }
    void setRepresentedMedium(std::shared_ptr<coredata::ManagedObject> medium);
    // The text the row showed when it was given its item: while the row still shows it, the item stays.
    const QString &representedMediumText() const { return m_representedMediumText; }
    void setRepresentedMediumText(const QString &text) { m_representedMediumText = text; }

    QVariant valueForKey(const QString &key) const override;
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    RowType m_rowType = SimpleRowType;
    QList<std::shared_ptr<TWRuleEditorRow>> m_subrows;
    QVariantList m_criteria;
    QVariantList m_displayValues;
    TWRuleEditorRow *m_parent = nullptr;
    std::shared_ptr<coredata::ManagedObject> m_representedMedium;
    QString m_representedMediumText;
};
