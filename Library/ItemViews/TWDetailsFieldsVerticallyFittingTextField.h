#pragma once

#include <QtWidgets/QPlainTextEdit>

// The text field of one row of the details fields: as high as its text needs (a wrapping field grows a line at a
// time while the user types) and at most as wide as its superview leaves once the label column is taken off. It
// shows a placeholder for "none" and "differing values" and hands its text to its binding when editing ends (focus
// leaves, or Return in a one-line field); Escape gives the binding's value back. Tab and Backtab move the focus. A
// wrapping field takes Return as a new line. Owned by the fields section's view; main thread only.
class TWDetailsFieldsVerticallyFittingTextField : public QPlainTextEdit {
    Q_OBJECT
    // The bound value: written by the binding, announced to it on every change and committed on editingFinished.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)
    Q_PROPERTY(bool editable READ isEditable WRITE setEditable)

public:
    explicit TWDetailsFieldsVerticallyFittingTextField(QWidget *parent = nullptr);
    ~TWDetailsFieldsVerticallyFittingTextField() override;

    // What a field read from its template gets: the widest share it may leave free is the whole superview.
    void awakeFromNib();

    QString text() const { return toPlainText(); }
    void setText(const QString &text);

    bool isEditable() const { return !isReadOnly(); }
    void setEditable(bool editable);

    // Whether the text wraps onto new lines (a multi-line field) or stays on one line.
    bool wraps() const { return m_wraps; }
    void setWraps(bool wraps);

    double horizontalSpaceSubtractedFromSuperview() const { return m_horizontalSpaceSubtractedFromSuperview; }
    void setHorizontalSpaceSubtractedFromSuperview(double space);
    double maximumHorizontalSpaceSubtractedFromSuperviewPercentage() const
    {
        return m_maximumHorizontalSpaceSubtractedFromSuperviewPercentage;
    }
    void setMaximumHorizontalSpaceSubtractedFromSuperviewPercentage(double percentage);
    // How many selections or edits are active in the field.
    unsigned textIsSelected() const { return m_textIsSelected; }

    // The text the user sees: the edited text, or the placeholder when there is none, or one space.
    QString currentlyDisplayedString() const;
    // The width left for the field in its superview.
    double availableWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Return in a one-line field ends the edit here, ahead of any filter its delegate put on it (which would take
    // every Return of a multi-line editor as a new line). Call after the delegate is set.
    void takeReturnBeforeDelegate();

signals:
    void editingFinished();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Commits the edit; a committed edit also gives up the focus.
    void endEditingByReturn();
    void textDidChange();
    void invalidateIntrinsicContentSize();
    void scrollToOrigin();
    void scrollIntoView();

    bool m_wraps = false;
    double m_horizontalSpaceSubtractedFromSuperview = 0;
    double m_maximumHorizontalSpaceSubtractedFromSuperviewPercentage = 1.0;
    unsigned m_textIsSelected = 0;
    int m_lastSuperviewWidth = -1;
};
