#pragma once

#include <QtCore/QRectF>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>

class QPainter;
class QWidget;

// How a details separator bar draws: a 17-point bar in a grey blended from the text colours with one-pixel light
// and dark lines, the title on the left and the edit image in the rightmost 15 points, the image alone highlighted
// while a press inside it is tracked. Owned by its TWDetailsSeparatorButton. Main thread only.
class TWDetailsSeparatorButtonCell {
public:
    TWDetailsSeparatorButtonCell();

    // The edit mark as a template image, its larger side the bar's height minus 4, both cut to whole points.
    const QImage &image() const { return m_image; }
    void setCellHeight(int height);
    bool hasImage() const { return m_showsImage; }
    void setShowsImage(bool shows) { m_showsImage = shows; }
    bool isOn() const { return m_on; }
    void setOn(bool on) { m_on = on; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    bool highlightOnlyImageRect() const { return m_highlightOnlyImageRect; }
    void setHighlightOnlyImageRect(bool only) { m_highlightOnlyImageRect = only; }

    // Empty without an image; otherwise the rightmost 15 points of the bounds, full height.
    QRectF imageRectForBounds(const QRectF &bounds) const;
    // Inset 6 points left and right; with an image it ends where the image begins.
    QRectF titleRectForBounds(const QRectF &bounds) const;

    // Draws the bar; `clipPath`, when not empty, limits the drawing (the popover's rounded corners).
    void drawWithFrame(QPainter &painter, const QRectF &frame, const QWidget &view, const QString &title,
                       const QPainterPath &clipPath) const;
    void drawInteriorWithFrame(QPainter &painter, const QRectF &frame, const QWidget &view, const QString &title) const;
    void drawImage(QPainter &painter, const QRectF &frame) const;
    bool isOpaque() const { return false; }

    // The bar's base colour: the text background blended 0.15 toward the text colour, at alpha 0.95.
    static QColor baseColor(const QPalette &palette, bool highlighted);

private:
    QImage m_image;
    bool m_showsImage = false;
    bool m_on = false;
    bool m_highlighted = false;
    bool m_highlightOnlyImageRect = false;
};
