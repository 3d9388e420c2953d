#pragma once

#include "TWMediaTableTextFieldCell.h"

#include <memory>

class TWManagedAbstractMedium;
class TWDualInputHalfStarLevelIndicatorCell;
class TWMediaTableView;

namespace foundation {
class Formatter;
}

// The cell of one column of a media list, chosen by the column's key path and the kind of value stored under it
// (a text, names, a date, a rating, a check box, the media type...). It draws each row's value of its item and opens
// an editor bound to the item's undo proxy, so every edit is undoable; an item that is not the user's own, or a key
// that cannot be edited, opens none. Cells are made once per column by the factory and kept by the table under the
// column's key path. Owned by its table; main thread only.
class TWMediaListTableCellView : public TWMediaTableTextFieldCell {
    Q_OBJECT

public:
    enum class ControlSize { Mini, Small, Regular };
    enum class EditableCondition { Never, ItemIsEditableByUser, ItemIsLent };

    TWMediaListTableCellView(QString templateIdentifier, QString keyPath, QObject *parent = nullptr);
    ~TWMediaListTableCellView() override;

    // The column's cell: the one the table kept for the key path, else a new one; null when no cell suits the key
    // path (a key that is no plain value, a media-type key other than "type").
    static TWMediaListTableCellView *makeTableCellViewForMediaTableView(TWMediaTableView *tableView,
                                                                        const QString &keyPath);
    // The initial (0: no preference), minimum and maximum width of a column; false (nothing written) for a key path
    // that is no plain value.
    static bool getTableColumnInitialWidth(double *initialWidth, double *minWidth, double *maxWidth,
                                           const QString &keyPath);
    // "no %@" with the key's name for the item's type ("no Author"); empty without a document.
    static QString placeholderStringForKeyPath(const QString &keyPath, const TWManagedAbstractMedium *medium);

    // The identifier: the column's key path.
    const QString &identifier() const { return m_keyPath; }
    const QString &keyPath() const { return m_keyPath; }
    const QString &templateIdentifier() const { return m_templateIdentifier; }
    int valueKind() const { return m_valueKind; }

    // Font and control size for a row size style (1 small, 2 medium, 3 large).
    virtual void adjustSizeForMediaTableViewRowSizeStyle(int rowSizeStyle);
    int rowSizeStyle() const { return m_rowSizeStyle; }
    qreal fontSize() const { return m_fontSize; }
    ControlSize controlSize() const { return m_controlSize; }

    EditableCondition editableCondition() const { return m_editableCondition; }
    void setEditableCondition(EditableCondition condition) { m_editableCondition = condition; }
    // Whether the row's item may be edited in this cell.
    bool isEditableForMedium(const TWManagedAbstractMedium *medium) const;
    // Whether dates show a time as well.
    bool showsTime() const { return m_showsTime; }
    void setShowsTime(bool showsTime) { m_showsTime = showsTime; }
    // The formatter of the cell's text and of its editor (none for plain text).
    const foundation::Formatter *formatter() const { return m_formatter.get(); }

    static std::shared_ptr<TWManagedAbstractMedium> mediumAtIndex(const QModelIndex &index);
    // The item's value at the cell's key path; nil when the item does not answer it.
    QVariant valueForMedium(const TWManagedAbstractMedium &medium) const;

    // A click on the cell's control by the keyboard (the space bar on a focused check box); true when the cell has
    // such a control and the click changed the value.
    virtual bool performClickAtIndex(const QModelIndex &index);
    // Gives an editor's text field back the item's value, dropping what was typed (Escape).
    void revertTextField(QWidget *textField, const QModelIndex &index) const;

    QString textForIndex(const QModelIndex &index) const override;
    QString placeholderForIndex(const QModelIndex &index) const override;
    QFont fontForIndex(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // Where the cell's text goes inside the cell (subclasses keep room for a button or a cover).
    virtual QRectF textFrameForCellFrame(const QRectF &cellFrame, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const;
    // Binds an editor control's property to the item's undo proxy at `keyPath`.
    void bindEditor(QWidget *control, const QByteArray &property, TWManagedAbstractMedium &medium,
                    const QString &keyPath, std::shared_ptr<foundation::Formatter> formatter) const;
    // Offers the values the key has in other items while typing.
    void attachCompletion(class QLineEdit *field, TWManagedAbstractMedium &medium, const QString &keyPath) const;
    bool writeValue(TWManagedAbstractMedium &medium, const QVariant &value) const;

private:
    void configureForKeyPath();

    QString m_templateIdentifier;
    QString m_keyPath;
    int m_valueKind = -1;
    int m_role = 3;
    EditableCondition m_editableCondition = EditableCondition::Never;
    bool m_showsTime = false;
    std::shared_ptr<foundation::Formatter> m_formatter;
    int m_rowSizeStyle = 2;
    qreal m_fontSize = 12;
    ControlSize m_controlSize = ControlSize::Small;
    // The rating's drawing, reused for every row.
    mutable std::unique_ptr<TWDualInputHalfStarLevelIndicatorCell> m_stars;
};
