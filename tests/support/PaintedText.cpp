/*
 * Reads a widget's texts by rendering it into a paint device that has no pixels. The device hands
 * QPainter an engine that stores each text item and drops other drawing; paintedTexts() returns
 * that list, and paintedStrings() reduces it to the characters.
 */
#include "PaintedText.h"

#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

namespace testing_support {

namespace {

// Keeps the texts drawn and ignores everything else.
class TextRecordingEngine : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating missing ones, so text arrives as text
    // items.
    TextRecordingEngine() : QPaintEngine(AllFeatures) {}

    QList<PaintedText> texts;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawTextItem(const QPointF &position, const QTextItem &item) override
    {
        // The position arrives before the painter's transform is applied, so it is mapped here.
        texts.append({item.text(), painter()->transform().map(position), item.font()});
    }
    Type type() const override { return User; }
};

class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(const QSize &size) : m_size(size) {}

    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QList<PaintedText> &texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // At 96 dots per inch, 960 pixels make 254 mm; integer division cuts the rest, so 100
            // pixels give 26.
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return 0xffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const, yet drawing must append to the engine's list.
    mutable TextRecordingEngine m_engine;
};

} // namespace

QList<PaintedText> paintedTexts(QWidget *widget, const QRect &area)
{
    const QRect source = area.isEmpty() ? widget->rect() : area;
    // Sized as the whole widget even for a smaller area, since the drawing lands at the area's own
    // offset.
    TextRecordingDevice device(widget->size());
    // Drawn at its own place, so positions are the widget's.
    widget->render(&device, source.topLeft(), QRegion(source));
    return device.texts();
}

QStringList paintedStrings(QWidget *widget, const QRect &area)
{
    QStringList strings;
    for (const PaintedText &text : paintedTexts(widget, area))
        strings.append(text.text);
    return strings;
}

} // namespace testing_support
