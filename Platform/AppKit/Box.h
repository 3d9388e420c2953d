#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QFrame>

class QPainter;

namespace appkit {

// A box that groups views: a plain panel, a separator line, or a custom rounded rectangle with its own fill and
// border colours, border width and corner radius. Subclasses change how it draws by overriding paintEvent.
// Main thread.
class Box : public QFrame {
    Q_OBJECT
public:
    enum class BoxType { Primary = 0, Separator = 2, Custom = 4 };

    explicit Box(QWidget *parent = nullptr);

    BoxType boxType() const { return m_boxType; }
    void setBoxType(BoxType type);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Draws the box as its type has it; paintEvent calls it with a fresh painter.
    virtual void drawBox(QPainter &painter);
    // Called after the border width or corner radius changed.
    virtual void boxGeometryChanged() {}

private:
    BoxType m_boxType = BoxType::Primary;
    QColor m_borderColor = QColor::fromRgbF(0, 0, 0, 0.42);
    QColor m_fillColor = Qt::transparent;
    qreal m_borderWidth = 1;
    qreal m_cornerRadius = 0;
};

} // namespace appkit
