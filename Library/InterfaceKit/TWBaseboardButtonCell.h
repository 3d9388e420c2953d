#pragma once

#include "ButtonCell.h"

#include <QtGui/QColor>

// An image button of the window's bottom bar: borderless, showing its alternate image while pressed or on, its
// images fitted to the control size's square. While off it may tint its image with an overlay colour (a device's
// status). Subclasses may draw the image differently (drawImage). Main thread.
class TWBaseboardButtonCell : public appkit::ButtonCell {
    Q_OBJECT
public:
    explicit TWBaseboardButtonCell(QWidget *parent = nullptr);

    // Invalid for none.
    QColor overlayColorForOffState() const { return m_overlayColorForOffState; }
    void setOverlayColorForOffState(const QColor &color);

    // The image fitted, keeping its aspect ratio, into the square of the control size's side (18 points regular,
    // 16 small and mini); the image itself when it already has that size; null for a null image.
    static QImage resizeImage(const QImage &image, appkit::ControlSize controlSize);

    // Both images are stored fitted to the current control size.
    void setImage(const QImage &image) override;
    void setAlternateImage(const QImage &image) override;
    // Keeps the image position as it was.
    void setTitle(const QString &title) override;

    void drawImage(QPainter &painter, const QImage &image, const QRectF &frame) override;

private:
    QColor m_overlayColorForOffState;
};
