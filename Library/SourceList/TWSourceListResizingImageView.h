#pragma once

#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

// The icon of a source-list row, drawn at the size its cell asks for (16, 18 or 32 points by row size), centred in
// its frame. Owned by its cell view; main thread only.
class TWSourceListResizingImageView : public QWidget {
    Q_OBJECT
public:
    explicit TWSourceListResizingImageView(QWidget *parent = nullptr);

    QIcon image() const { return m_image; }
    void setImage(const QIcon &image);
    QSize intrinsicContentSize() const { return m_intrinsicContentSize; }
    void setIntrinsicContentSize(const QSize &size);
    QSize sizeHint() const override { return m_intrinsicContentSize; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_image;
    QSize m_intrinsicContentSize{18, 18};
};
