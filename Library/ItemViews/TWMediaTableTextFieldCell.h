#pragma once

#include "TWBugFixExpansionOnWrapTextFieldCell.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>

#include "TWMediaTableTextFieldEarlyEditNotification.h"

class QKeyEvent;

// The text cell of media lists. An empty value draws nothing, except in a selected row of a list that has the
// keyboard, where the placeholder shows ("no Author"); the text keeps the colour it was set up with on plain rows
// and takes the selection's text colour on selected ones. Its editor tells the early-edit delegate when it opens and
// closes, and offers it the editing commands of the keys first. A wrapping cell edits in a multi-line field where
// Return starts a new line. Owned by its table; main thread only.
class TWMediaTableTextFieldCell : public TWBugFixExpansionOnWrapTextFieldCell {
    Q_OBJECT

public:
    enum class BackgroundStyle { Light, Dark };

    explicit TWMediaTableTextFieldCell(QObject *parent = nullptr);

    // Records the text colour the cell was set up with.
    void awakeFromNib(const QColor &initialTextColor);
    const QColor &initialTextColor() const { return m_initialTextColor; }
    // The text colour for a background: the initial colour on plain rows, the selection's text colour otherwise.
    QColor textColorForBackgroundStyle(BackgroundStyle style, const QPalette &palette) const;
    // Dark for a selected row of a table that has the keyboard.
    static BackgroundStyle backgroundStyleForOption(const QStyleOptionViewItem &option);

    void setEarlyEditDelegate(QObject *delegate) { m_earlyEditDelegate = delegate; }
    QObject *earlyEditDelegate() const { return m_earlyEditDelegate; }
    // Whether the cell's text wraps onto several lines (and its editor takes Return as a new line).
    bool wraps() const { return m_wraps; }
    void setWraps(bool wraps) { m_wraps = wraps; }
    // The editing command a key stands for in a text field; empty for keys the field handles itself.
    static QByteArray textFieldCommandForKey(const QKeyEvent &event);
    // Lets the cell see the keys of a text field inside its editor (the title cell's two fields).
    void watchTextField(QWidget *textField) const;

    // The cell's text and placeholder for a row; the plain cell shows the model's text and no placeholder.
    virtual QString textForIndex(const QModelIndex &index) const;
    virtual QString placeholderForIndex(const QModelIndex &index) const;
    virtual QFont fontForIndex(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    // Draws a text cell's content: nothing for an empty text unless the background is dark, then the placeholder.
    void drawInteriorWithFrame(QPainter *painter, const QRectF &frame, const QString &text, const QString &placeholder,
                               BackgroundStyle style, const QFont &font, const QPalette &palette,
                               Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    bool eventFilter(QObject *object, QEvent *event) override;

protected:
    // `textField`: the text widget inside `editor` (null: the editor itself).
    void notifyEarlyEditDelegateOfEditor(QWidget *editor, bool shown, QWidget *textField = nullptr) const;

private:
    QColor m_initialTextColor;
    QPointer<QObject> m_earlyEditDelegate;
    bool m_wraps = false;
};
