#pragma once

#include <QtWidgets/QWidget>

// One line of plain text, drawn as a label draws it; a line longer than its room ends in an ellipsis and shows whole
// as the tooltip. It asks its layout for no width of its own: its text is shaped only when drawn, not also when
// measured, so a row of many cells lays out without shaping every line twice. Main thread only.
class TWTextLineView : public QWidget {
    Q_OBJECT
public:
    explicit TWTextLineView(QWidget *parent = nullptr) : QWidget(parent) {}

    const QString &text() const { return m_text; }
    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether the text is longer than the room it has.
    bool isCut() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
};
