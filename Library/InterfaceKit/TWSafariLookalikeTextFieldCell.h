#pragma once

#include <QtCore/QRectF>
#include <QtWidgets/QLineEdit>

class QPainter;

// A text field drawn as a rounded, gently shaded address field with an inner edge, a darker rim and a light emboss
// below it, leaving room at its left end for an icon. Drawn from code alone; it paints no background of its own. Main
// thread only.
class TWSafariLookalikeTextFieldCell : public QLineEdit {
    Q_OBJECT
public:
    explicit TWSafariLookalikeTextFieldCell(QWidget *parent = nullptr);

    // Where the text goes for a field of `bounds`: all but the 22 points at the left end.
    QRectF drawingRectForBounds(const QRectF &bounds) const;
    QRectF focusRingMaskBoundsForFrame(const QRectF &frame) const;
    void drawFocusRingMaskWithFrame(QPainter &painter, const QRectF &frame) const;
    bool drawsBackground() const { return false; }

    // The field's shape, shading and shadow in `frame` (the text is the line edit's own).
    void drawWithFrame(QPainter &painter, const QRectF &frame) const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
