/*
 * Shows a model's items as a wrapping grid of titled covers and offers each key press to a handler
 * before the list acts on it. The delegate gets a cover from the medium behind the row and keeps
 * the decoded pixmap for later paints. The zoom sets icon and grid size together. A flash is a
 * flag that makes paintEvent() draw over the selected covers until a timer clears it; a generation
 * number tells an outdated timer from the current one.
 */
#include "TWShelfCoversView.h"

#include "ArrayController.h"
#include "Image.h"
#include "KeyValueCoding.h"
#include "TWManagedAbstractMedium.h"

#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyledItemDelegate>

#include <algorithm>

namespace {

// Draws each item with its stored tiny cover, else its type's placeholder, else the dashed placeholder.
class CoverItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base fills in the title and state first; only the decoration is replaced afterwards.
        QStyledItemDelegate::initStyleOption(option, index);
        const auto *view = qobject_cast<const QAbstractItemView *>(option->widget);
        const QPixmap cover = coverPixmap(index);
        if (cover.isNull())
            return;
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = QIcon(cover);
        option->decorationSize = view ? view->iconSize() : cover.size();
        option->decorationPosition = QStyleOptionViewItem::Top;
        option->decorationAlignment = Qt::AlignHCenter | Qt::AlignBottom;
    }

private:
    QPixmap coverPixmap(const QModelIndex &index) const
    {
        const auto medium =
            foundation::sharedObjectInValueAs<TWManagedAbstractMedium>(index.data(appkit::ArrayController::ObjectRole));
        graphics::ImageRef image = medium ? medium->plainTinyCoverCGImage() : nullptr;
        if (!image && medium)
            image = medium->placeholderCoverImageRef();
        if (!image)
            image = TWManagedAbstractMedium::sharedPlaceholderImage();
        if (!image)
            return {};
        // Holding the image keeps the item's decoded cover alive, so scrolling does not decode it again.
        const auto found = m_pixmaps.constFind(image.get());
        if (found != m_pixmaps.cend())
            return found->second;
        // A full cache is emptied at once rather than entry by entry; covers still in view are
        // converted again at their next paint.
        if (m_pixmaps.size() >= MaximumCachedCovers)
            m_pixmaps.clear();
        QPixmap pixmap = QPixmap::fromImage(image->qImage());
        // The key is a bare address, so the entry must hold the image too: while it does, no other
        // image can take that address and be given the wrong pixmap.
        m_pixmaps.insert(image.get(), {image, pixmap});
        return pixmap;
    }

    static constexpr qsizetype MaximumCachedCovers = 1024;
    // Mutable because painting reaches the cache through const methods.
    mutable QHash<const graphics::Image *, std::pair<graphics::ImageRef, QPixmap>> m_pixmaps;
};

} // namespace

TWShelfCoversView::TWShelfCoversView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setWordWrap(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A cover stands for the whole item: its row is selected in every column, as the list selects it.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    // The view does not take ownership of a delegate, so the delegate is made its child.
    setItemDelegate(new CoverItemDelegate(this));
    setAccessibleName(tr("Covers"));
    setNormalizedZoom(DefaultNormalizedZoom);
}

TWShelfCoversView::~TWShelfCoversView() = default;

// Values outside 0 to 1 are clamped. The grid height uses the font as it is at the call, so a
// later font change takes effect at the next one.
void TWShelfCoversView::setNormalizedZoom(double zoom)
{
    m_normalizedZoom = std::clamp(zoom, 0.0, 1.0);
    // At the default zoom of 0.3 this is 48 + round(0.3 * 208) = 48 + 62 = 110 pixels, in grid
    // cells 134 wide.
    const int side = MinimumIconSize + int(std::lround(m_normalizedZoom * (MaximumIconSize - MinimumIconSize)));
    setIconSize(QSize(side, side));
    // Room for two lines of title under each cover.
    setGridSize(QSize(side + 24, side + 2 * fontMetrics().height() + 16));
}

QList<int> TWShelfCoversView::indexesOfMediumNodesIntersectingRect(const QRect &rect) const
{
    QList<int> indexes;
    if (!model() || rect.isEmpty())
        return indexes;
    const int rows = model()->rowCount(rootIndex());
    for (int row = 0; row < rows; ++row) {
        // visualRect() already accounts for scrolling, so it can be compared with a viewport
        // rectangle directly. Every row is tested, so the cost grows with the whole shelf and not
        // with what is visible.
        if (visualRect(model()->index(row, modelColumn(), rootIndex())).intersects(rect))
            indexes.append(row);
    }
    return indexes;
}

QList<int> TWShelfCoversView::visibleIndexes() const
{
    return indexesOfMediumNodesIntersectingRect(viewport()->rect());
}

void TWShelfCoversView::scrollMediaAtIndexesToVisible(const QList<int> &indexes)
{
    if (!model() || indexes.isEmpty())
        return;
    const auto [first, last] = std::minmax_element(indexes.cbegin(), indexes.cend());
    const int rows = model()->rowCount(rootIndex());
    for (int row : {*last, *first}) {
        // Rows the model does not have are skipped, so a list of rows from before a removal does
        // no harm here.
        if (row >= 0 && row < rows)
            scrollTo(model()->index(row, modelColumn(), rootIndex()));
    }
}

void TWShelfCoversView::flashSelectedMediumNodes()
{
    m_flashing = true;
    // A flash started 300 ms into another gets a new number, so the first timer is ignored at 400
    // ms and the glow ends at 700 ms.
    const quint64 generation = ++m_flashGeneration;
    viewport()->update();
    QTimer::singleShot(FlashDuration, this, [this, generation] { endFlash(generation); });
}

void TWShelfCoversView::endFlash(quint64 generation)
{
    // A later flash keeps its own full duration.
    if (generation != m_flashGeneration)
        return;
    m_flashing = false;
    viewport()->update();
}

void TWShelfCoversView::stopFlashing()
{
    // A timer still pending then finds an outdated number and does nothing.
    ++m_flashGeneration;
    if (!m_flashing)
        return;
    m_flashing = false;
    viewport()->update();
}

void TWShelfCoversView::keyPressEvent(QKeyEvent *event)
{
    // A key the handler takes must not reach QListView as well, whose own keyboard search or
    // navigation could move the selection again.
    if (m_keyDownHandler && m_keyDownHandler(event)) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TWShelfCoversView::paintEvent(QPaintEvent *event)
{
    // The covers are painted first so that the glow lies over them.
    QListView::paintEvent(event);
    if (!m_flashing || !selectionModel())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QColor glow = palette().color(QPalette::Highlight);
    glow.setAlphaF(0.45f);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
    painter.setBrush(glow);
    for (const QModelIndex &index : selectionModel()->selectedIndexes()) {
        // Selecting by rows puts an index for each column in the selection; only the displayed
        // column is drawn, so each cover gets one translucent layer.
        if (index.column() == modelColumn())
            painter.drawRoundedRect(QRectF(visualRect(index)).adjusted(2, 2, -2, -2), 6, 6);
    }
}
