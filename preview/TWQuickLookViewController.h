#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

// The preview card of one item: its cover (or the stub type's icon) beside the title, the creators on one line and
// the description. Made per request and drawn offscreen at the card's fixed size. Any thread that may paint images.
class TWQuickLookViewController {
public:
    static constexpr int cardWidth = 640;
    static constexpr int cardHeight = 360;
    // Covers are decoded only up to this many pixels; larger or damaged data counts as no cover.
    static constexpr qint64 maximumCoverPixels = qint64(4096) * 4096;

    // A decoded cover, or a null image for data that is empty, damaged or too large.
    static QImage coverImageFromData(const QByteArray &data);

    void setCoverImageData(const QByteArray &data) { m_coverImageData = data; }
    void setTexts(const QString &title, const QString &creators, const QString &description);

    // The card's text as HTML: the title (bold, 24 pt), the creators joined by ", " (16 pt, dimmed), a blank line,
    // then the description.
    QString descriptionHTML() const;
    // The card, with the title under the "Title" text key (the preview's display name; "" without a title).
    QImage render() const;

private:
    QByteArray m_coverImageData;
    QString m_title;
    QString m_creators;
    QString m_description;
};
