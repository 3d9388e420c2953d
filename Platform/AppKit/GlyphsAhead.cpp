#include "GlyphsAhead.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QSurfaceFormat>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace appkit {

namespace {

// Printable ASCII, the Latin-1 letters and the punctuation titles and names use most.
QString commonCharacters()
{
    QString characters;
    for (char16_t character = 0x20; character < 0x7F; ++character)
        characters += QChar(character);
    for (char16_t character = 0xC0; character <= 0xFF; ++character)
        characters += QChar(character);
    return characters + QStringLiteral("\u2018\u2019\u201C\u201D\u2013\u2014\u2026");
}

} // namespace

void renderCommonGlyphsAhead(const QList<QWidget *> &widgets)
{
    QList<QFont> fonts;
    QWidget *reference = nullptr;
    for (QWidget *widget : widgets) {
        if (!widget)
            continue;
        reference = reference ? reference : widget;
        QList<QWidget *> inside = widget->findChildren<QWidget *>();
        inside.prepend(widget);
        for (const QWidget *each : std::as_const(inside))
            if (!fonts.contains(each->font()))
                fonts.append(each->font());
    }
    if (!reference)
        return;
    // Glyphs are kept per font engine, which the fonts' resolution picks, and per position within a pixel: the image
    // has the window's resolution, density and format, and the text is drawn at eight offsets, all of it inside.
    const QString text = commonCharacters();
    QSizeF room;
    for (const QFont &font : std::as_const(fonts)) {
        const QFontMetricsF metrics(font, reference);
        room = room.expandedTo(QSizeF(metrics.horizontalAdvance(text) + 2, metrics.height() + 2));
    }
    const QWindow *window = reference->window()->windowHandle();
    const bool hasAlpha = window && window->format().hasAlpha();
    const qreal ratio = reference->devicePixelRatioF();
    QImage image((room * ratio).toSize(), hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.setDotsPerMeterX(qRound(reference->logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(reference->logicalDpiY() / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    for (const QFont &font : std::as_const(fonts)) {
        painter.setFont(font);
        const qreal baseline = QFontMetricsF(font, reference).ascent() + 1;
        for (int eighth = 0; eighth < 8; ++eighth)
            painter.drawText(QPointF(eighth / 8.0, baseline), text);
    }
}

} // namespace appkit
