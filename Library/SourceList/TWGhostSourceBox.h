#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QPainter;

// The background of a ghost row (the "add a shelf" placeholders): a rounded box with a dashed border whose corner
// radius and line width are given in 1/32 of the box's height, so the pattern scales with the row. Every edge
// starts and ends with a gap beside a solid rounded corner; dashes and gaps on an edge have one length. Over a
// transparent fill the border gets a faint white shadow one point below it. Owned by its row view; main thread.
class TWGhostSourceBox : public QWidget {
    Q_OBJECT
public:
    explicit TWGhostSourceBox(QWidget *parent = nullptr);

    // In 1/32 of the box's height.
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double cornerRadius);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double borderWidth);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &fillColor);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &borderColor);

    // Draws the whole box into `bounds` (the widget draws its own rectangle).
    void drawBox(QPainter &painter, const QRectF &bounds) const;

    // The border's line thickness and the number of dashes along an edge of `edgeLength` (I's width or height),
    // for a box of `height`.
    static int lineThickness(double borderWidth, double height);
    static int dashCount(double edgeLength, int lineThickness);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_cornerRadius = 8;
    double m_borderWidth = 2;
    QColor m_fillColor = Qt::transparent;
    QColor m_borderColor = QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);
};
