#pragma once

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

// Item formats of every kind of geometry, with a cover of each one's proportions.
struct CoverFormat {
    const char *type;
    const char *physicalFormat;
    QSize coverSize;
};
inline const CoverFormat coverFormats[] = {
    {"Book", "softcover book", {300, 450}}, {"Book", "hardcover book", {312, 475}},
    {"VideoGame", "game box", {350, 350}},  {"Music", "CD jewel case", {300, 300}},
    {"Movie", "DVD case", {270, 380}},
};

// A cover anyone can tell apart from its neighbours: a ground, a title band and a disc, coloured by `index`.
inline QImage drawnCover(const QSize &size, int index)
{
    QImage cover(size, QImage::Format_RGB32);
    cover.fill(QColor::fromHsv((index * 37) % 360, 160, 140));
    QPainter painter(&cover);
    painter.fillRect(QRectF(0, 0.1 * size.height(), size.width(), 0.15 * size.height()),
                     QColor::fromHsv((index * 91) % 360, 200, 230));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(0.2 * size.width(), 0.5 * size.height(), 0.3 * size.width(), 0.3 * size.width()));
    return cover;
}

// The cover as an item stores it.
inline QByteArray drawnCoverJpeg(const QSize &size, int index)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    drawnCover(size, index).save(&buffer, "JPEG", 90);
    return data;
}
