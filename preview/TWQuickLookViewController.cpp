/*
 * Draws a preview card: the cover, or an icon when it can't be decoded, on the left and the title,
 * creators and description on the right. The cover data and texts are set first and only kept;
 * decoding and layout happen in the render call. The text is laid out as HTML, so whatever comes
 * from the stub is escaped on its way in.
 */
#include "TWQuickLookViewController.h"

#include "JPEG2000Codec.h"

#include <QtCore/QBuffer>
#include <QtCore/QRegularExpression>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QTextDocument>

namespace {

// Escaping comes first; the other way round, the inserted line breaks would be escaped too. "a<b"
// and "c" on two lines become "a&lt;b<br/>c".
QString escaped(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
}

} // namespace

QImage TWQuickLookViewController::coverImageFromData(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    // JPEG 2000 goes to its own codec under the same pixel limit as the other formats.
    if (JPEG2000Codec::canRead(data))
        return JPEG2000Codec::read(data, maximumCoverPixels);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header's size is checked before any pixel is allocated.
    const QSize size = reader.size();
    // The product is taken in 64 bits, since 50 000 x 50 000 overflows an int. A format that
    // doesn't report its size beforehand is refused.
    if (!size.isValid() || qint64(size.width()) * size.height() > maximumCoverPixels)
        return {};
    return reader.read();
}

void TWQuickLookViewController::setTexts(const QString &title, const QString &creators, const QString &description)
{
    m_title = title;
    m_creators = creators;
    m_description = description;
}

QString TWQuickLookViewController::descriptionHTML() const
{
    const QColor dimmed = QPalette().color(QPalette::Disabled, QPalette::Text);
    QString creators = m_creators;
    creators.replace(QLatin1Char('\n'), QStringLiteral(", "));
    // One arg() call fills all four places in a single pass, so a title containing "%2" is not
    // itself filled in.
    return QStringLiteral(
               "<p style=\"margin:0\"><span style=\"font-family:'Helvetica Neue','Liberation Sans',sans-serif;"
               "font-weight:bold;font-size:24pt\">%1</span><br/>"
               "<span style=\"font-family:'Helvetica Neue','Liberation Sans',sans-serif;font-size:16pt;"
               "color:%2\">%3</span><br/><br/>%4</p>")
        .arg(escaped(m_title), dimmed.name(), escaped(creators), escaped(m_description));
}

QImage TWQuickLookViewController::render() const
{
    QImage card(cardWidth, cardHeight, QImage::Format_ARGB32_Premultiplied);
    card.fill(Qt::white);
    card.setText(QStringLiteral("Title"), m_title);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // The box covers x from 20 to 239, so right() is 239. The text starts at 259 and is the card's
    // width less 279, which leaves 20 free at the right edge.
    const QRect coverBox(20, 20, 220, cardHeight - 40);
    QImage cover = coverImageFromData(m_coverImageData);
    if (cover.isNull())
        cover = QIcon::fromTheme(QStringLiteral("application-x-brambly3medium"),
                                 QIcon::fromTheme(QStringLiteral("text-x-generic")))
                    .pixmap(128, 128)
                    .toImage();
    // The image is still null when the theme has neither icon; the card then keeps an empty box.
    if (!cover.isNull()) {
        // Keeps the proportions and enlarges small covers as well. What is left over is halved to
        // centre the cover: a fitted width of 160 in the 220 box starts 30 further in.
        const QSize fitted = cover.size().scaled(coverBox.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(coverBox.x() + (coverBox.width() - fitted.width()) / 2,
                                coverBox.y() + (coverBox.height() - fitted.height()) / 2, fitted.width(),
                                fitted.height()),
                          cover);
    }

    QTextDocument text;
    text.setTextWidth(cardWidth - coverBox.right() - 40);
    text.setHtml(descriptionHTML());
    painter.translate(coverBox.right() + 20, 20);
    // The title and creators carry a soft shadow 1.5 points below them.
    painter.save();
    // The shadow is drawn first so that the text lies over it. The save and restore around it keep
    // its offset and opacity from reaching the main text.
    painter.translate(0, 1.5);
    painter.setOpacity(0.2);
    // Only the title and creators lines get it.
    text.drawContents(&painter, QRectF(0, 0, text.textWidth(), 64));
    painter.restore();
    text.drawContents(&painter, QRectF(0, 0, text.textWidth(), cardHeight - 40));
    painter.end();
    return card;
}
