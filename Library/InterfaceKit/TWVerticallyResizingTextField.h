#pragma once

#include <QtWidgets/QLabel>

// A wrapping text field whose wrapping width follows its parent's width, less the margin the first such field of
// the process had around it. Main thread only.
class TWVerticallyResizingTextField : public QLabel {
    Q_OBJECT

public:
    explicit TWVerticallyResizingTextField(const QString &text = {}, QWidget *parent = nullptr);
    ~TWVerticallyResizingTextField() override;

    // Call once the field is placed in its parent: the first field of the process records the shared margin.
    void awakeFromNib();
    // A new width first sets the wrapping width from the parent's width; then the geometry is set as usual.
    void setFrame(const QRect &frame);

    int preferredMaxLayoutWidth() const { return m_preferredMaxLayoutWidth; }
    static double sharedMargin();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void followParentWidth(int newWidth);

    int m_preferredMaxLayoutWidth = 0;
};
