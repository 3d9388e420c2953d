#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QWidget>

// A table cell whose image view and text field keep the horizontal place they were first laid out in: when the
// cell's layout runs again (a wider row, a changed size hint), their x positions and the text field's width are put
// back and only their vertical frames follow the new layout. Main thread only.
class TWConstrainedTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit TWConstrainedTableCellView(QWidget *parent = nullptr);
    ~TWConstrainedTableCellView() override;

    QWidget *imageView() const { return m_imageView; }
    void setImageView(QWidget *imageView);
    QWidget *textField() const { return m_textField; }
    void setTextField(QWidget *textField);

protected:
    bool event(QEvent *event) override;

private:
    void rememberFrames();
    void restoreHorizontalFrames();

    QPointer<QWidget> m_imageView;
    QPointer<QWidget> m_textField;
    // The frames as last laid out and kept; a missing view counts as a zero frame.
    QRect m_imageViewFrame;
    QRect m_textFieldFrame;
    bool m_framesRemembered = false;
};
