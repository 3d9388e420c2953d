#pragma once

#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

class QLabel;

// The text of one synopsis in the inspector: never loads anything a synopsis names (images, links), since the
// text may come from the online store or another library. Owned by its cell. Main thread only.
class TWSynopsisTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit TWSynopsisTextView(QWidget *parent = nullptr);
    // The height the text needs at the view's width, rounded up.
    int fittingTextHeight() const;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

// One row of the synopses table: where the synopsis came from, then its text in a field whose height the section
// sets (collapsed rows show 45 points of text). Owned by the synopses section's table view. Main thread only.
class TWSynopsisCellView : public QWidget {
    Q_OBJECT
public:
    explicit TWSynopsisCellView(QWidget *parent = nullptr);

    QLabel *sourceLabel() const { return m_sourceLabel; }
    TWSynopsisTextView *textField() const { return m_textField; }
    // The height of the text field (the constraint the section adjusts).
    int synopsisTextFieldHeightConstraint() const { return m_textFieldHeight; }
    void setSynopsisTextFieldHeightConstraint(int height);

signals:
    void clicked(TWSynopsisCellView *cell);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel *m_sourceLabel;
    TWSynopsisTextView *m_textField;
    int m_textFieldHeight = 45;
};
