#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QMimeData;
class TWRuleEditorDelegate;

namespace appkit {
class KeyValueBinding;
struct KeyValueBindingOptions;
} // namespace appkit
namespace foundation {
class KeyValueObject;
}

// An editor of rules, one row each: every row shows its criteria as pop-ups (a criterion with siblings), labels or
// the row's own widgets, followed by buttons that remove the row and add rows after it. Rows are simple, or compound
// rows that hold subrows (nested "all/any/none" groups). The delegate supplies the criteria. The rows can be read
// and set as row dictionaries ("rowType", "criteria", "displayValues", "subrows"), also through a "rows" binding.
// Row indexes count the rows in the order shown, subrows right after their row. Main thread only.
class TWRuleEditor : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows WRITE setRows NOTIFY rowsChanged)

public:
    enum RowType { SimpleRowType = 0, CompoundRowType = 1 };
    enum NestingMode { SingleNestingMode = 0, ListNestingMode = 1, CompoundNestingMode = 2, SimpleNestingMode = 3 };

    // A display value that is no choice of its own: a separator line, or a disabled heading of a pop-up.
    struct MenuItem {
        QString title;
        bool separator = false;
        bool enabled = false;
        friend bool operator==(const MenuItem &a, const MenuItem &b)
        {
            return a.title == b.title && a.separator == b.separator && a.enabled == b.enabled;
        }
    };
    static QVariant separatorItem();
    static QVariant headingItem(const QString &title);

    // The type of row dragged inside an editor.
    static QString rowDragType();

    explicit TWRuleEditor(QWidget *parent = nullptr);
    ~TWRuleEditor() override;

    TWRuleEditorDelegate *delegate() const { return m_delegate; }
    void setDelegate(TWRuleEditorDelegate *delegate) { m_delegate = delegate; }
    NestingMode nestingMode() const { return m_nestingMode; }
    void setNestingMode(NestingMode mode) { m_nestingMode = mode; }
    // 25 points unless set.
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);

    int numberOfRows() const;
    RowType rowTypeForRow(int row) const;
    // -1 for a row at the top level.
    int parentRowForRow(int row) const;
    // The direct subrows of the row; of -1, the rows at the top level.
    QList<int> subrowIndexesForRow(int row) const;
    QVariantList criteriaForRow(int row) const;
    QVariantList displayValuesForRow(int row) const;
    // The row showing the display value (a widget of a row, or a string or item compared by value); -1 if none.
    int rowForDisplayValue(const QVariant &displayValue) const;
    int rowForDisplayValue(const QWidget *displayValue) const;
    // Replaces the row's criteria and display values; widgets among the old values that are not among the new ones
    // are deleted.
    void setCriteria(const QVariantList &criteria, const QVariantList &displayValues, int row);
    // Asks the delegate again for every row's display values.
    void reloadCriteria();

    // Inserts a row of the type at `index` as a subrow of `parentRow` (-1: top level), with the first criteria the
    // delegate offers. `animate` is for subclasses that animate their size.
    virtual void insertRowAtIndex(int index, RowType rowType, int parentRow, bool animate);
    // Appends a row after the last one, in the parent of the last row (a compound nesting editor without rows gets
    // a compound row).
    void addRow();
    void removeRowAtIndex(int row);
    // Without their subrows, the subrows of removed rows move up to the removed row's parent.
    virtual void removeRowsAtIndexes(const QList<int> &indexes, bool includeSubrows);

    QVariantList rows() const;
    void setRows(const QVariantList &rows);

    // Ties "rows" (or a subclass's bindings) to a key path of an object; the binding ends with the editor, or with
    // unbind.
    virtual void bind(const QByteArray &binding, foundation::KeyValueObject *object, const QString &keyPath,
                      const appkit::KeyValueBindingOptions &options);
    void unbind(const QByteArray &binding);
    appkit::KeyValueBinding *bindingNamed(const QByteArray &binding) const;

    // The drag data of a row of this editor.
    QMimeData *mimeDataForRow(int row) const;
    // A row of this editor dropped before `destinationRow` (numberOfRows(): after the last row) moves there, in the
    // parent of the row it lands before; false when the data is no simple row of this editor.
    virtual bool performDragOperation(const QMimeData *data, int destinationRow);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The rows changed, by the user or in code.
    void rowsChanged();

protected:
    // The editor's rows ("boundArray") changed in any way; subclasses that size themselves by their rows hear it
    // here, after the change.
    virtual void observeValueForKeyPath(const QString &keyPath);
    // For subclasses that show rows of their own: the display value of a criterion of the row being made.
    virtual QVariant displayValueForCriterion(const QVariant &criterion, int row);
    virtual int numberOfChildrenForCriterion(const QVariant &criterion, RowType rowType);
    virtual QVariant childForCriterion(int index, const QVariant &criterion, RowType rowType);
    // Whether the row's remove button works and the row may be dragged away; every row by default.
    virtual bool rowCanBeRemoved(int row) const;
    // The accessible name of the pop-up or label at a position of a row's criteria.
    virtual QString accessibleNameForCriterion(const QVariant &criterion, int position) const;
    // Ties the named binding to a property of the editor.
    void bindProperty(const QByteArray &binding, const QByteArray &property, foundation::KeyValueObject *object,
                      const QString &keyPath, const appkit::KeyValueBindingOptions &options);
    // A row's drag starts from its empty space.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct Row;
    class RowView;
    friend class RowView;

    Row *rowAt(int index) const;
    int indexOfRow(const Row *row) const;
    void collectRows(const Row *parent, std::vector<Row *> &rows) const;
    void criteriaPathFrom(Row *row, int position);
    void changeCriterion(Row *row, int position, int siblingIndex);
    void rebuildViews();
    void rowsChanging(bool byUser);
    // After a user's change of rows: tells the delegate.
    void rowsDidChangeByUser();
    void userInsertsRow(Row *after, RowType rowType);
    void userRemovesRow(Row *row);
    std::unique_ptr<Row> rowFromDictionary(const QVariantMap &dictionary, Row *parent, int index);
    QVariantMap dictionaryForRow(const Row *row) const;
    void startDrag(Row *row);
    int dropIndexAt(const QPoint &position) const;

    TWRuleEditorDelegate *m_delegate = nullptr;
    NestingMode m_nestingMode = CompoundNestingMode;
    double m_rowHeight = 25;
    std::unique_ptr<Row> m_root; // holds the top-level rows as its subrows
    QHash<QByteArray, QPointer<appkit::KeyValueBinding>> m_bindings;
    bool m_settingRows = false;
    QPoint m_pressedAt; // where a drag of a row may start
};

Q_DECLARE_METATYPE(TWRuleEditor::MenuItem)
