#include "TWShelfChartsView.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>

#include <algorithm>

TWShelfChartsView::TWShelfChartsView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Charts"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

TWShelfChartsView::~TWShelfChartsView() = default;

void TWShelfChartsView::setArrayController(appkit::ArrayController *controller)
{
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
        return index < 0 ? native.size() : index;
    };
    std::sort(bars.begin(), bars.end(), [&](const Bar &a, const Bar &b) {
        const qsizetype rankA = rank(a), rankB = rank(b);
        return rankA != rankB ? rankA < rankB : a.title.localeAwareCompare(b.title) < 0;
    });
    if (bars == m_bars)
        return;
    m_bars = bars;
    update();
}

QSize TWShelfChartsView::sizeHint() const
{
    return {480, 320};
}

void TWShelfChartsView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect().adjusted(24, 24, -24, -24);
    if (m_bars.isEmpty() || area.width() <= 0 || area.height() <= 0)
        return;
    const QFontMetrics metrics = fontMetrics();
    int labelWidth = 0;
    int maximum = 1;
    for (const Bar &bar : m_bars) {
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(bar.title));
        maximum = std::max(maximum, bar.count);
    }
    labelWidth = std::min(labelWidth, area.width() / 3);
    const int countWidth = metrics.horizontalAdvance(QString::number(maximum)) + 8;
    const int rowHeight = std::clamp(area.height() / int(m_bars.size()), metrics.height() + 4, metrics.height() * 3);
    const int barSpan = std::max(1, area.width() - labelWidth - 12 - countWidth);
    QColor barColor = palette().color(QPalette::Highlight);
    int y = area.top();
    for (const Bar &bar : m_bars) {
        const QRect labelRect(area.left(), y, labelWidth, rowHeight);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(labelRect, Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(bar.title, Qt::ElideRight, labelWidth));
        const int length = std::max(2, int(qint64(barSpan) * bar.count / maximum));
        const QRectF barRect(labelRect.right() + 12, y + rowHeight * 0.2, length, rowHeight * 0.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(barColor);
        painter.drawRoundedRect(barRect, 3, 3);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRectF(barRect.right() + 6, y, countWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::number(bar.count));
        y += rowHeight;
        if (y + rowHeight > area.bottom() + rowHeight)
            break;
    }
}
