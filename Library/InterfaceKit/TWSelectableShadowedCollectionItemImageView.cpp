/*
 * Paints a pixmap, centred and scaled to fit, in one of three looks: with a focus ring when its
 * item is selected and the collection view has focus, on a highlight plate when selected without
 * focus, and otherwise with a shadow. The look is worked out at each paint from the stored item
 * index and the nearest item view among the ancestors. An observer set up when the window changes
 * requests a repaint as that view gains or loses focus.
 */
#include "TWSelectableShadowedCollectionItemImageView.h"

#include "PaintingHelpers.h"

#include <QtCore/QEvent>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>

#include <algorithm>
#include <functional>

namespace {

using appkit::PaintingHelpers;

// Also the room in which the selection plate can reach 3 points beyond the image.
constexpr qreal imageInset = 5.0;
constexpr qreal selectionOutset = 3.0;
constexpr qreal selectionCornerRadius = 5.0;
constexpr qreal shadowOffset = 2.0; // downwards
constexpr qreal shadowBlur = 5.0;

// Runs an action whenever a widget gains or loses keyboard focus, once at once, until it is destroyed.
class FirstResponderObserver : public QObject {
public:
    // The owner is the parent, so the observer and its action go when the owner does.
    FirstResponderObserver(QWidget *observed, QObject *owner, std::function<void()> action)
        : QObject(owner), m_action(std::move(action))
    {
        observed->installEventFilter(this);
        m_action();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            m_action();
        // False lets the event go on to the observed widget.
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace

TWSelectableShadowedCollectionItemImageView::TWSelectableShadowedCollectionItemImageView(QWidget *parent)
    : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

TWSelectableShadowedCollectionItemImageView::~TWSelectableShadowedCollectionItemImageView() = default;

QPersistentModelIndex TWSelectableShadowedCollectionItemImageView::collectionViewItem() const
{
    return m_collectionViewItem;
}

void TWSelectableShadowedCollectionItemImageView::setCollectionViewItem(const QModelIndex &collectionViewItem)
{
    // Held persistently: the index follows its item as rows move and turns invalid when the item
    // is removed, which paints as unselected.
    m_collectionViewItem = collectionViewItem;
}

bool TWSelectableShadowedCollectionItemImageView::event(QEvent *event)
{
    // Comparing with the last window keeps a repeated Show from rebuilding the observer.
    if ((event->type() == QEvent::ParentChange || event->type() == QEvent::Show) && window() != m_window) {
        m_window = window();
        viewDidMoveToWindow();
    }
    return QLabel::event(event);
}

void TWSelectableShadowedCollectionItemImageView::viewDidMoveToWindow()
{
    // The earlier observer goes first, or focus changes in its view would still cause repaints
    // here.
    delete m_firstResponderObserver;
    QAbstractItemView *collectionView = enclosingCollectionView();
    if (collectionView && m_window && m_window != this)
        m_firstResponderObserver = new FirstResponderObserver(collectionView, this, [this] { update(); });
}

QAbstractItemView *TWSelectableShadowedCollectionItemImageView::enclosingCollectionView() const
{
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *view = qobject_cast<QAbstractItemView *>(ancestor))
            return view;
    }
    return nullptr;
}

bool TWSelectableShadowedCollectionItemImageView::collectionViewIsFirstResponder(
    const QAbstractItemView *collectionView) const
{
    // The focus within its own window, whether or not that window is the active one.
    return collectionView && collectionView->window()->focusWidget() == collectionView;
}

void TWSelectableShadowedCollectionItemImageView::paintEvent(QPaintEvent *)
{
    const QPixmap image = pixmap();
    // Also keeps zero sizes out of the divisions below.
    if (image.isNull())
        return;
    QPainter painter(this);
    const qreal scale = PaintingHelpers::devicePixelRatio(painter);

    const QRectF available = QRectF(rect()).adjusted(imageInset, imageInset, -imageInset, -imageInset);
    const QSizeF imageSize = image.deviceIndependentSize();
    // Shrunk to fit, never enlarged.
    const qreal k = std::min({1.0, available.width() / imageSize.width(), available.height() / imageSize.height()});
    // In a 110 by 60 label, 100 by 50 is available; a 200 by 200 image gets k = min(1, 0.5, 0.25)
    // = 0.25 and is drawn 50 by 50.
    QRectF r(QPointF(), imageSize * k);
    r.moveCenter(available.center());
    r = PaintingHelpers::alignToDevicePixels(r, scale);

    QImage layer = PaintingHelpers::transparencyLayer(size(), scale);
    {
        QPainter content(&layer);
        content.setRenderHint(QPainter::SmoothPixmapTransform);
        // White shows through transparent parts of the image and makes the shadow follow the whole
        // rectangle.
        content.fillRect(r, Qt::white);
        // The source rectangle is in the pixmap's own pixels, unlike the target, which is in
        // points.
        content.drawPixmap(r, image, QRectF(QPointF(), QSizeF(image.size())));
    }

    const QAbstractItemView *collectionView = enclosingCollectionView();
    const bool selected = m_collectionViewItem.isValid() && collectionView && collectionView->selectionModel() &&
                          collectionView->selectionModel()->isSelected(m_collectionViewItem);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected && collectionViewIsFirstResponder(collectionView)) {
        painter.drawImage(QPointF(0, 0), layer);
        QPainterPath shape;
        shape.addRect(r);
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.6f);
        PaintingHelpers::drawFocusRing(painter, shape, ring);
    } else if (selected) {
        QPainterPath plate;
        plate.addRoundedRect(r.adjusted(-selectionOutset, -selectionOutset, selectionOutset, selectionOutset),
                             selectionCornerRadius, selectionCornerRadius);
        // Filled before the image, so it shows only as a border.
        painter.fillPath(plate, palette().color(QPalette::Highlight));
        painter.drawImage(QPointF(0, 0), layer);
    } else {
        const int radius = qRound(shadowBlur * scale);
        const QImage shadow = PaintingHelpers::shadow(layer, radius, QColor::fromRgbF(0, 0, 0, 1.0f / 3.0f));
        // At scale 2 the radius is 10 pixels, so the shadow image starts at x = -5 and y = 2 - 5 =
        // -3 points.
        painter.drawImage(QPointF(-radius / scale, shadowOffset - radius / scale), shadow);
        painter.drawImage(QPointF(0, 0), layer);
    }
}
