#pragma once

#include <QtCore/QVariant>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QMimeData;
class TWManagedAbstractMedium;

// The cover well: an item's cover with a soft drop shadow and, when selected, a ring around it. The cover is the
// item's rendered case from its document's photograph cache where the 3-D bookshelf provides photographs, else the
// flat cover. It redraws when the item's picture changes, and when editable it takes a dragged image, image file or web
// image as an owned item's custom cover. A click on it goes to the row or cell around it. Its object value is its item,
// so a table cell can use it as its image view. Owned by its parent widget; main thread only.
class TWCoverImageView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QVariant objectValue READ objectValue WRITE setObjectValue)

public:
    explicit TWCoverImageView(QWidget *parent = nullptr);
    ~TWCoverImageView() override;

    const std::shared_ptr<TWManagedAbstractMedium> &abstractMedium() const { return m_abstractMedium; }
    void setAbstractMedium(std::shared_ptr<TWManagedAbstractMedium> medium);
    QVariant objectValue() const;
    // Sets the item only when it differs.
    void setObjectValue(const QVariant &value);
    bool avoidLoadingFullCover() const { return m_avoidLoadingFullCover; }
    void setAvoidLoadingFullCover(bool avoid);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isEditable() const { return m_editable; }
    // Editable wells accept drops of images (the drag types follow this setting).
    void setEditable(bool editable);
    // Where the cover is drawn inside the bounds, without its shadow; drag images are placed over it.
    QRectF imageBoundsExcludingShadow() const;

    // Sends clicked() as the view's action.
    void performClick();
    // The geometry of a well of `bounds` at `devicePixelRatio`: the image bounds, and the shadow's blur radius and
    // offset (downwards positive).
    static QRectF getImageBoundsWithShadowRadius(const QRectF &bounds, qreal devicePixelRatio, qreal *shadowRadius,
                                                 qreal *shadowOffset);
    // Draws a cover as a well draws it: shadow, the selection ring when selected, then the image fitted into the
    // image bounds. Table rows use it so they need no widget per cover.
    static void drawCover(QPainter &painter, const QRectF &bounds, const QImage &image, bool selected,
                          const QPalette &palette);
    // The empty well: a faint hairline frame inset by a tenth of the bounds.
    static void drawEmptyWell(QPainter &painter, const QRectF &bounds);

    // What a drop of `data` would set as the cover: a web image address, else image data of a readable type,
    // else the contents of the first dropped image file. False when it holds none of these.
    static bool coverFromMimeData(const QMimeData &data, QUrl *url, QByteArray *imageData);
    static bool mimeDataOffersCover(const QMimeData &data);

signals:
    void clicked(TWCoverImageView *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;

private:
    void dropCachedImage();
    // The item's rendered case from its document's photograph cache, at least `pixelSize`; null without one.
    QImage photographOfSize(const QSize &pixelSize) const;
    bool acceptsDrops() const;

    std::shared_ptr<TWManagedAbstractMedium> m_abstractMedium;
    bool m_avoidLoadingFullCover = false;
    bool m_selected = false;
    bool m_editable = false;
    std::optional<QImage> m_cachedImage;
    quint64 m_photographObservation = 0;
    QMetaObject::Connection m_coverReady;
};
