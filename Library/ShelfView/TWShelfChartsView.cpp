/*
 * Counts an array controller's arranged media by type and paints a horizontal bar for each type.
 * The controller's model signals lead to reloadBars(), which rebuilds the sorted bars and asks for
 * a repaint only if they differ. barRows() works out the layout afresh from the bars, the font and
 * the widget's size. Painting and the tooltip test both use it, so the label under the pointer is
 * the one drawn.
 */
#include "TWShelfChartsView.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"

#include <QtCore/QHash>
#include <QtGui/QFontMetricsF>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>

TWShelfChartsView::TWShelfChartsView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Charts"));
    // Qt fills the background before paintEvent(), which therefore draws only the rows.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

TWShelfChartsView::~TWShelfChartsView() = default;

void TWShelfChartsView::setArrayController(appkit::ArrayController *controller)
{
    // arrayController() reads null once the old controller is destroyed, so a new one that happens
    // to have the same address is still connected.
    if (controller == arrayController())
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_arrayController = controller;
    m_model = controller;
    if (!controller)
        return;
    // Every way the table model announces a new arrangement.
    const auto reload = [this] { reloadBars(); };
    m_connections = {
        connect(controller, &QAbstractItemModel::modelReset, this, reload),
        connect(controller, &QAbstractItemModel::rowsInserted, this, reload),
        connect(controller, &QAbstractItemModel::rowsRemoved, this, reload),
        connect(controller, &QAbstractItemModel::layoutChanged, this, reload),
        connect(controller, &QAbstractItemModel::dataChanged, this, reload),
    };
    reloadBars();
}

void TWShelfChartsView::reloadBars()
{
    QHash<QString, int> counts;
    if (appkit::ArrayController *controller = arrayController()) {
        for (const QVariant &object : controller->arrangedObjects()) {
            // Arranged objects that are not media are left out of the counts.
            if (auto medium = foundation::sharedObjectInValueAs<TWManagedAbstractMedium>(object))
                ++counts[medium->type()];
        }
    }
    QList<Bar> bars;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        bars.append({it.key(), TWManagedPhysicalMedium::localizedPluralNameForMediaType(it.key()), it.value()});
    const QStringList &native = TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes();
    const auto rank = [&native](const Bar &bar) {
        const qsizetype index = native.indexOf(bar.mediaType);
        // Types outside the native list share the rank just past its end: with four native types
        // they all get 4, and the title comparison orders them.
        return index < 0 ? native.size() : index;
    };
    // QHash iterates in no fixed order, so the bars must be sorted before the comparison below can
    // tell a real change from a reshuffle.
    std::sort(bars.begin(), bars.end(), [&](const Bar &a, const Bar &b) {
        const qsizetype rankA = rank(a), rankB = rank(b);
        return rankA != rankB ? rankA < rankB : a.title.localeAwareCompare(b.title) < 0;
    });
    // An edit that leaves the counts per type as they were, such as a new title, causes no
    // repaint.
    if (bars == m_bars)
        return;
    m_bars = bars;
    update();
}

QSize TWShelfChartsView::sizeHint() const
{
    return {480, 320};
}

QList<TWShelfChartsView::BarRow> TWShelfChartsView::barRows() const
{
    const QRect area = rect().adjusted(24, 24, -24, -24);
    if (m_bars.isEmpty() || area.width() <= 0 || area.height() <= 0)
        return {};
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    // Starting at 1 keeps the division by maximum below valid whatever the counts are.
    int maximum = 1;
    for (const Bar &bar : m_bars) {
        widest = std::max(widest, metrics.horizontalAdvance(bar.title));
        maximum = std::max(maximum, bar.count);
    }
    // Labels take what they need, up to a third of the chart; longer ones are cut with an ellipsis.
    const int labelWidth = std::min(int(std::ceil(widest)) + 1, area.width() / 3);
    const int countWidth = int(std::ceil(metrics.horizontalAdvance(QString::number(maximum)))) + 8;
    const int lineHeight = int(std::ceil(metrics.height()));
    // Rows share the height, between one line plus 4 pixels and three lines. With a height of 272
    // and 16-pixel lines, 4 bars would get 68 each and are held to 48, while 20 bars would get 13
    // and are raised to 20.
    const int rowHeight = std::clamp(area.height() / int(m_bars.size()), lineHeight + 4, lineHeight * 3);
    const int barSpan = std::max(1, area.width() - labelWidth - 12 - countWidth);
    QList<BarRow> rows;
    int y = area.top();
    for (const Bar &bar : m_bars) {
        BarRow row;
        row.labelRect = QRect(area.left(), y, labelWidth, rowHeight);
        row.label = fontMetrics().elidedText(bar.title, Qt::ElideRight, labelWidth);
        row.title = bar.title;
        // Lengths are relative to the largest count: with a span of 300, 50 of 200 gives 75
        // pixels. The product is 64-bit so that large counts cannot overflow, and the minimum of 2
        // keeps 1 of 1000 visible.
        const int length = std::max(2, int(qint64(barSpan) * bar.count / maximum));
        // The bar fills the middle 60% of the row: in a 48-pixel row it is 28.8 high with 9.6 free
        // above and below.
        row.barRect = QRectF(row.labelRect.right() + 12, y + rowHeight * 0.2, length, rowHeight * 0.6);
        row.countRect = QRectF(row.barRect.right() + 6, y, countWidth, rowHeight);
        row.count = bar.count;
        rows.append(row);
        y += rowHeight;
        // Rows that would start below the area are dropped, so the result can be shorter than the
        // list of bars.
        if (y > area.bottom())
            break;
    }
    return rows;
}

bool TWShelfChartsView::event(QEvent *event)
{
    // A label cut for want of room shows whole as the tooltip.
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        for (const BarRow &row : barRows()) {
            if (row.labelRect.contains(help->pos()) && row.label != row.title) {
                QToolTip::showText(help->globalPos(), row.title, this, row.labelRect);
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void TWShelfChartsView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor barColor = palette().color(QPalette::Highlight);
    for (const BarRow &row : barRows()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(row.labelRect, Qt::AlignRight | Qt::AlignVCenter, row.label);
        painter.setPen(Qt::NoPen);
        painter.setBrush(barColor);
        painter.drawRoundedRect(row.barRect, 3, 3);
        // The bar was drawn without a pen, and text drawn that way would not appear.
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(row.countRect, Qt::AlignLeft | Qt::AlignVCenter, QString::number(row.count));
    }
}
