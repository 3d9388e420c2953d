/*
 * Paints one medium's cover and takes image drops for it. A paint uses m_cachedImage if it is set,
 * else asks the medium's document for a photograph, then the shared cover cache, and falls back to
 * the placeholder, which it does not keep. A photograph notification, a new item or a changed
 * loading option drops the kept picture and repaints; coverImageReady repaints only while no
 * picture is kept. The static geometry and drawing methods hold no view state, so code without a
 * widget can draw the same well. For drops, mimeDataOffersCover answers the drag and
 * coverFromMimeData fetches the content on release.
 */
#include "TWCoverImageView.h"

#include "KeyValueCoding.h"
#include "LibraryDocumentInterface.h"
#include "LibraryDocumentPhotographHelper.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "PaintingHelpers.h"
#include "TWCoverImageCache.h"
#include "TWImageHelpers.h"
#include "TWManagedPhysicalMedium.h"

#include <QtCore/QCache>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace {

// Lower-case suffixes of the formats Qt's readers report, gathered once on first use; "jpeg" and
// "jp2" are in the set whether or not Qt lists them.
QSet<QString> decodableSuffixes()
{
    static const QSet<QString> suffixes = [] {
        QSet<QString> result;
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            result.insert(QString::fromLatin1(format).toLower());
        result.insert(QStringLiteral("jpeg"));
        result.insert(QStringLiteral("jp2"));
        return result;
    }();
    return suffixes;
}

// Goes by the name alone and opens nothing: "Cover.JPG" is looked up as "jpg", and a path without
// a suffix is refused.
bool namesDecodableImage(const QString &path)
{
    return decodableSuffixes().contains(QFileInfo(path).suffix().toLower());
}

// The system's decodable image types as MIME types, in its own order.
const QList<QString> &decodableMimeTypes()
{
    static const QList<QString> types = [] {
        QList<QString> result;
        for (const QByteArray &type : QImageReader::supportedMimeTypes())
            result.append(QString::fromLatin1(type));
        return result;
    }();
    return types;
}

// A shadow depends only on the size of what casts it and the radius; rows of one size share theirs.
const QImage &shadowFor(const QSize &pixelSize, int radius)
{
    static QCache<quint64, QImage> shadows(64);
    // Packs the three numbers into one key: the radius in the low 16 bits, the height in the next
    // 24 and the width above them. They stay distinct only while the radius is below 65536 and the
    // height below 2^24.
    const quint64 key = (quint64(pixelSize.width()) << 40) | (quint64(pixelSize.height()) << 16) | quint64(radius);
    if (QImage *cached = shadows.object(key))
        return *cached;
    QImage shape(pixelSize, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::black);
    auto *shadow = new QImage(appkit::PaintingHelpers::shadow(shape, radius, QColor::fromRgbF(0, 0, 0, 0.2f)));
    shadows.insert(key, shadow);
    // The cache owns the shadow and may delete it on a later insert, so a caller must finish with
    // the reference before it asks for another shadow.
    return *shadow;
}

} // namespace

TWCoverImageView::TWCoverImageView(QWidget *parent) : QWidget(parent)
{
    // The well never takes the keyboard: a click acts on the row or cell around it.
    setFocusPolicy(Qt::NoFocus);
    // Brings the widget's drop setting in line with the field's initial value.
    setEditable(m_editable);
    const QPointer<TWCoverImageView> guarded = this;
    // The observer is not tied to the widget's lifetime as a Qt connection is, so the token is
    // kept for the destructor to remove it, and the callback tests a guarded pointer first.
    m_photographObservation = foundation::NotificationCenter::defaultCenter().addObserver(
        LibraryDocumentMediumPhotographsDidChange, nullptr, [guarded](const foundation::Notification &notification) {
            if (!guarded || !guarded->m_abstractMedium)
                return;
            const QVariantList updated =
                foundation::collectionElements(notification.userInfo.value(coredata::UpdatedObjectsKey));
            for (const QVariant &object : updated) {
                // Compares object identity, so a change to some other medium leaves this well's
                // picture alone.
                if (foundation::objectInValue(object) == guarded->m_abstractMedium.get()) {
                    guarded->dropCachedImage();
                    return;
                }
            }
        });
    m_coverReady = connect(&TWCoverImageCache::shared(), &TWCoverImageCache::coverImageReady, this,
                           [this](const QString &uuidString) {
                               // A well that already has its picture ignores the signal; one
                               // showing the placeholder repaints, and that paint finds the
                               // decoded cover in the cache.
                               if (m_abstractMedium && !m_cachedImage && m_abstractMedium->uuidString() == uuidString)
                                   update();
                           });
}

TWCoverImageView::~TWCoverImageView()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(m_photographObservation);
}

// Drops the picture even when the same item is set again, which makes this a way to force a
// reload; setObjectValue compares first and so keeps the picture.
void TWCoverImageView::setAbstractMedium(std::shared_ptr<TWManagedAbstractMedium> medium)
{
    m_abstractMedium = std::move(medium);
    dropCachedImage();
}

QVariant TWCoverImageView::objectValue() const
{
    return m_abstractMedium ? foundation::objectValue(m_abstractMedium) : QVariant();
}

void TWCoverImageView::setObjectValue(const QVariant &value)
{
    auto medium = foundation::sharedObjectInValueAs<TWManagedAbstractMedium>(value);
    if (medium != m_abstractMedium)
        setAbstractMedium(std::move(medium));
}

void TWCoverImageView::setAvoidLoadingFullCover(bool avoid)
{
    if (avoid == m_avoidLoadingFullCover)
        return;
    m_avoidLoadingFullCover = avoid;
    dropCachedImage();
}

void TWCoverImageView::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void TWCoverImageView::setEditable(bool editable)
{
    m_editable = editable;
    setAcceptDrops(editable);
}

void TWCoverImageView::performClick()
{
    emit clicked(this);
}

// Forgets only this view's copy; the next paint asks the document and the shared cache again.
void TWCoverImageView::dropCachedImage()
{
    m_cachedImage.reset();
    update();
}

QRectF TWCoverImageView::getImageBoundsWithShadowRadius(const QRectF &bounds, qreal devicePixelRatio,
                                                        qreal *shadowRadius, qreal *shadowOffset)
{
    const qreal s = std::min(bounds.width(), bounds.height());
    if (shadowRadius)
        *shadowRadius = s / 18;
    if (shadowOffset)
        *shadowOffset = s / 72;
    // The inset leaves room for the blur and the shift up makes room for the shadow's offset. For
    // a 72 by 72 well the radius is 4 and the offset 1, so before alignment the image spans 4 to
    // 68 across and 3 to 67 down, and the shadow, from 3 - 4 + 1 = 0 to 67 + 4 + 1 = 72, just fits
    // the height.
    const QRectF inset = bounds.adjusted(s / 18, s / 18, -s / 18, -s / 18).translated(0, -s / 72);
    return appkit::PaintingHelpers::alignToDevicePixels(inset, devicePixelRatio);
}

QRectF TWCoverImageView::imageBoundsExcludingShadow() const
{
    return getImageBoundsWithShadowRadius(rect(), devicePixelRatioF(), nullptr, nullptr);
}

void TWCoverImageView::drawEmptyWell(QPainter &painter, const QRectF &bounds)
{
    const qreal ratio = appkit::PaintingHelpers::devicePixelRatio(painter);
    // Rounding can only shrink the frame: in a well 43 points wide at ratio 2, the left edge 4.3
    // becomes 4.5 and the right edge 38.7 becomes 38.5.
    QRectF frame =
        bounds.adjusted(bounds.width() * 0.1, bounds.height() * 0.1, -bounds.width() * 0.1, -bounds.height() * 0.1);
    // Inward to device pixels.
    frame.setLeft(std::ceil(frame.left() * ratio) / ratio);
    frame.setTop(std::ceil(frame.top() * ratio) / ratio);
    frame.setRight(std::floor(frame.right() * ratio) / ratio);
    frame.setBottom(std::floor(frame.bottom() * ratio) / ratio);
    painter.save();
    QPen pen(QColor::fromRgbF(0, 0, 0, 0.08f));
    pen.setWidthF(0.5);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    painter.restore();
}

void TWCoverImageView::drawCover(QPainter &painter, const QRectF &bounds, const QImage &image, bool selected,
                                 const QPalette &palette)
{
    if (image.isNull())
        return;
    const qreal ratio = appkit::PaintingHelpers::devicePixelRatio(painter);
    qreal shadowRadius = 0;
    qreal shadowOffset = 0;
    const QRectF imageBounds = getImageBoundsWithShadowRadius(bounds, ratio, &shadowRadius, &shadowOffset);
    const QRectF drawingRect = TWAspectFitRect(image.width(), image.height(), imageBounds);
    if (drawingRect.isEmpty())
        return;
    // The hints and composition mode set below must not leak to the caller, which may go on
    // painting other rows with this painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // The ring goes down before the shadow and the cover, because clearing the gap would erase
    // anything already drawn there.
    if (selected) {
        // A coloured ring with a transparent gap around the cover.
        const qreal d = imageBounds.top() - bounds.top();
        // d is the space above the image area, 3 points in a 72-point well, so the ring reaches no
        // higher than the well's top edge. The inner quarter, 0.75 points, becomes the gap and the
        // rest stays coloured.
        QLinearGradient gradient(drawingRect.left(), drawingRect.top() - d, drawingRect.left(),
                                 drawingRect.bottom() + d);
        gradient.setColorAt(0, palette.color(QPalette::Active, QPalette::Highlight).lighter(150));
        gradient.setColorAt(1, palette.color(QPalette::Active, QPalette::Highlight));
        QPainterPath outer;
        outer.addRoundedRect(drawingRect.adjusted(-d, -d, d, d), d, d);
        painter.fillPath(outer, gradient);
        QPainterPath gap;
        gap.addRoundedRect(drawingRect.adjusted(-d / 4, -d / 4, d / 4, d / 4), d / 4, d / 4);
        // Clear erases whatever the fill covers and ignores its colour; source-over has to be
        // restored afterwards, or the shadow and the cover would erase too.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(gap, Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    // The shadow alone, under where the cover goes.
    const int radiusInPixels = qMax(1, qRound(shadowRadius * ratio));
    // At least one pixel each way, so that a very thin cover still gives shadowFor an image it can
    // fill.
    const QSize castingPixels(qMax(1, qRound(drawingRect.width() * ratio)),
                              qMax(1, qRound(drawingRect.height() * ratio)));
    const QImage &shadow = shadowFor(castingPixels, radiusInPixels);
    // Converted back from the rounded pixel radius so that the target matches the blur actually
    // made: 3.5 points at ratio 1 blurs by 4 pixels, and the rectangle then grows by 4 points, not
    // 3.5.
    const qreal radiusInPoints = radiusInPixels / ratio;
    painter.drawImage(QRectF(drawingRect.left() - radiusInPoints, drawingRect.top() - radiusInPoints + shadowOffset,
                             drawingRect.width() + 2 * radiusInPoints, drawingRect.height() + 2 * radiusInPoints),
                      shadow);

    painter.drawImage(drawingRect, image);
    painter.restore();
}

void TWCoverImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_abstractMedium) {
        drawEmptyWell(painter, rect());
        return;
    }
    QImage image;
    if (m_cachedImage) {
        image = *m_cachedImage;
    } else {
        // Reached on each paint until a picture is kept, so the request relies on the medium to
        // skip a download it does not need.
        m_abstractMedium->startDownloadingCoverImageIfNecessary();
        const qreal ratio = appkit::PaintingHelpers::devicePixelRatio(painter);
        const QRectF imageBounds = getImageBoundsWithShadowRadius(rect(), ratio, nullptr, nullptr);
        // The size is in device pixels: the 64-point image area of a 72-point well asks for 128 by
        // 128 at ratio 2.
        const QSize wanted(qRound(imageBounds.width() * ratio), qRound(imageBounds.height() * ratio));
        // The photograph wins over the flat cover. Either one is kept for later paints, while the
        // placeholder is not, so that the next paint asks again.
        if (QImage photograph = photographOfSize(wanted); !photograph.isNull()) {
            m_cachedImage = photograph;
            image = photograph;
        } else if (std::optional<QImage> cover =
                       TWCoverImageCache::shared().imageForMedium(*m_abstractMedium, wanted)) {
            m_cachedImage = *cover;
            image = *cover;
        } else {
            // Until the cover is decoded, and for items without one.
            image = TWCoverImageCache::placeholderImage();
        }
    }
    drawCover(painter, rect(), image, m_selected, palette());
}

// Needs an item, which paintEvent has checked. Without a document or a photograph the image is
// null, and the caller turns to the flat cover.
QImage TWCoverImageView::photographOfSize(const QSize &pixelSize) const
{
    const LibraryDocumentInterface *document = m_abstractMedium->libraryDocument();
    const graphics::ImageRef photograph =
        document ? document->CGImageForMedium(*m_abstractMedium, pixelSize, m_avoidLoadingFullCover) : nullptr;
    return photograph ? photograph->qImage() : QImage();
}

// An ignored press travels on to the parent widget, which is how the surrounding row or cell gets
// it.
void TWCoverImageView::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
}

// The cast fails for a missing item as well as for one that is not a TWManagedPhysicalMedium, so
// both refuse drops.
bool TWCoverImageView::acceptsDrops() const
{
    return m_editable && std::dynamic_pointer_cast<TWManagedPhysicalMedium>(m_abstractMedium);
}

// Fills at most one of the outputs, and either pointer may be null. A web address is handed over
// without being fetched, while a local file is read whole here.
bool TWCoverImageView::coverFromMimeData(const QMimeData &data, QUrl *url, QByteArray *imageData)
{
    for (const QUrl &candidate : data.urls()) {
        if (!candidate.isLocalFile() && candidate.isValid() && namesDecodableImage(candidate.path())) {
            if (url)
                *url = candidate;
            return true;
        }
    }
    const QStringList offered = data.formats();
    // The order of the decodable types decides, not the order in which the source offers them; a
    // type that delivers no bytes gives way to the next.
    for (const QString &type : decodableMimeTypes()) {
        if (!offered.contains(type))
            continue;
        const QByteArray bytes = data.data(type);
        if (bytes.isEmpty())
            continue;
        if (imageData)
            *imageData = bytes;
        return true;
    }
    for (const QUrl &candidate : data.urls()) {
        if (!candidate.isLocalFile() || !namesDecodableImage(candidate.toLocalFile()))
            continue;
        QFile file(candidate.toLocalFile());
        // A file that cannot be opened or is empty does not end the search; the next dropped file
        // gets its turn.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty())
            continue;
        if (imageData)
            *imageData = bytes;
        return true;
    }
    return false;
}

// Looks only at names and types, so it is cheap enough for a drag that just enters. It can say yes
// where coverFromMimeData later finds nothing, for instance for an empty image file.
bool TWCoverImageView::mimeDataOffersCover(const QMimeData &data)
{
    for (const QUrl &candidate : data.urls()) {
        const QString path = candidate.isLocalFile() ? candidate.toLocalFile() : candidate.path();
        if (candidate.isValid() && namesDecodableImage(path))
            return true;
    }
    const QStringList offered = data.formats();
    for (const QString &type : decodableMimeTypes()) {
        if (offered.contains(type))
            return true;
    }
    return false;
}

void TWCoverImageView::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepting here is what lets Qt deliver the later drop to this widget.
    if (acceptsDrops() && event->mimeData() && mimeDataOffersCover(*event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TWCoverImageView::dropEvent(QDropEvent *event)
{
    auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(m_abstractMedium);
    QUrl url;
    QByteArray imageData;
    // Everything is tested again, since the item or the editable setting may have changed since
    // the drag entered, and only now is the content read.
    if (!m_editable || !medium || !event->mimeData() || !coverFromMimeData(*event->mimeData(), &url, &imageData)) {
        event->ignore();
        return;
    }
    // Of url and imageData one is filled and the other still empty. If the medium refuses the
    // cover, the drop is reported as ignored.
    if (medium->setCustomCoverFromImageURL(url, imageData, true)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Forgets the picture so that the next paint asks for one in the new pixel size, then lets QWidget
// handle the event as usual.
bool TWCoverImageView::event(QEvent *event)
{
    // A new window may have another backing scale.
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::ParentChange)
        m_cachedImage.reset();
    return QWidget::event(event);
}
