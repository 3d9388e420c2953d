#pragma once

#include "ButtonCell.h"

#include <QtGui/QColor>

// The small image buttons inside the search field (colour menu, spoken search): drawn slightly faded, and, with an
// overlay colour, with their image taking that colour's hue and saturation inside its own shape. Main thread.
class TWMediaSearchAccessoryButtonCell : public appkit::ButtonCell {
    Q_OBJECT
public:
    explicit TWMediaSearchAccessoryButtonCell(QWidget *parent = nullptr);

    // Always raised: the buttons sit on the field's light interior.
    BackgroundStyle interiorBackgroundStyle() const { return BackgroundStyle::Raised; }

    // Invalid for none.
    QColor overlayColor() const { return m_overlayColor; }
    void setOverlayColor(const QColor &color);

    // The image at alpha 0.75; with an overlay colour whose alpha exceeds 0.01, recoloured in the "color" blend mode
    // within the image's own shape.
    void drawImage(QPainter &painter, const QImage &image, const QRectF &frame) override;

    // The image drawImage puts in a frame of the image's own size, for tests and drag images.
    QImage renderedImage(const QImage &image) const;

private:
    QColor m_overlayColor;
};
