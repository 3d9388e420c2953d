/*
 * Turns a list of pasteboard items into a Qt drag and translates between the session's operations
 * and Qt's drop actions. exec() relies on prepare(), which attaches the sequence number and the
 * source operations to the MIME data as dynamic properties; the static readers take them off again
 * when a drop target hands the data back. Images must be set before the drag is prepared, because
 * the pixmap is copied into the QDrag at that point.
 */
#include "DragSession.h"

#include "PasteboardMimeData.h"

#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

namespace appkit {

namespace {

constexpr int stackOffset = 6;    // between the images of successive items
constexpr int maximumStacked = 5; // items beyond these add nothing a user could tell apart
constexpr const char *sequenceProperty = "appkitDragSequenceNumber";
constexpr const char *operationsProperty = "appkitDragOperations";

// Incrementing first makes the first number 1, which keeps 0 free to mean "no number" in
// sequenceNumber(). The counter has no lock.
qint64 nextSequenceNumber()
{
    static qint64 last = 0;
    return ++last;
}

} // namespace

DragSession::DragSession(QList<PasteboardItem> items, DragOperations sourceOperations)
    : m_sequenceNumber(nextSequenceNumber()), m_sourceOperations(sourceOperations), m_items(std::move(items))
{}

void DragSession::setDragImages(const QList<QImage> &images, const QSize &itemSize)
{
    // Falls back to a ratio of 1 when no application object exists.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    m_pixmap = composeDragPixmap(images, itemSize, ratio);
    // The centre of the first item's cell, not of the whole stack: for 100x40 items it is (50, 20)
    // however many images lie beneath.
    m_hotSpot = QPoint(itemSize.width() / 2, itemSize.height() / 2);
}

QPixmap DragSession::composeDragPixmap(const QList<QImage> &images, const QSize &itemSize, qreal devicePixelRatio)
{
    const int count = int(std::min<qsizetype>(images.size(), maximumStacked));
    if (count == 0 || itemSize.isEmpty())
        return {};
    // Each image after the first adds one offset: three images of 100x40 need 112x52, which at a
    // ratio of 2 is a pixmap of 224x104 device pixels.
    const QSize size = itemSize + QSize(stackOffset, stackOffset) * (count - 1);
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The first item on top: the others show below and to the right of it.
    for (int index = count - 1; index >= 0; --index) {
        const QImage &image = images.at(index);
        // A null image leaves its place in the stack empty; the others keep their offsets.
        if (image.isNull())
            continue;
        // Keeps the proportions and centres the result in its cell: a 200x100 image in a 50x50
        // cell becomes 50x25, drawn 12 below the cell's top.
        const QSize fitted = image.size().scaled(itemSize, Qt::KeepAspectRatio);
        const QPoint origin(index * stackOffset + (itemSize.width() - fitted.width()) / 2,
                            index * stackOffset + (itemSize.height() - fitted.height()) / 2);
        painter.drawImage(QRect(origin, fitted), image);
    }
    return pixmap;
}

QDrag *DragSession::prepare(QObject *source)
{
    auto *data = new PasteboardMimeData(m_items);
    data->setProperty(sequenceProperty, m_sequenceNumber);
    // Kept as the full bit set, since Generic and Private have no drop action and would be lost if
    // only Qt's actions reached the target.
    data->setProperty(operationsProperty, m_sourceOperations.toInt());
    auto *drag = new QDrag(source);
    // The drag takes ownership of the data here.
    drag->setMimeData(data);
    if (!m_pixmap.isNull()) {
        drag->setPixmap(m_pixmap);
        drag->setHotSpot(m_hotSpot);
    }
    return drag;
}

DragOperation DragSession::exec(QObject *source)
{
    // Operations without a Qt counterpart drop out here. Move is then proposed as the default
    // whenever the source allows it, otherwise Copy.
    const Qt::DropActions actions = dropActions(m_sourceOperations);
    QDrag *drag = prepare(source);
    const Qt::DropAction performed =
        drag->exec(actions, actions.testFlag(Qt::MoveAction) ? Qt::MoveAction : Qt::CopyAction);
    return operation(performed);
}

Qt::DropActions DragSession::dropActions(DragOperations operations)
{
    Qt::DropActions actions;
    if (operations.testFlag(DragOperation::Copy))
        actions |= Qt::CopyAction;
    if (operations.testFlag(DragOperation::Link))
        actions |= Qt::LinkAction;
    if (operations.testFlag(DragOperation::Move))
        actions |= Qt::MoveAction;
    return actions;
}

DragOperations DragSession::operations(Qt::DropActions actions)
{
    DragOperations operations;
    if (actions.testFlag(Qt::CopyAction))
        operations |= DragOperation::Copy;
    if (actions.testFlag(Qt::LinkAction))
        operations |= DragOperation::Link;
    if (actions.testFlag(Qt::MoveAction))
        operations |= DragOperation::Move;
    return operations;
}

DragOperation DragSession::operation(Qt::DropAction action)
{
    // Anything but the three plain actions, Qt::IgnoreAction included, counts as no operation.
    switch (action) {
    case Qt::CopyAction:
        return DragOperation::Copy;
    case Qt::LinkAction:
        return DragOperation::Link;
    case Qt::MoveAction:
        return DragOperation::Move;
    default:
        return DragOperation::None;
    }
}

qint64 DragSession::sequenceNumber(const QMimeData *data)
{
    // A missing property reads as an invalid variant, which converts to 0.
    return data ? data->property(sequenceProperty).toLongLong() : 0;
}

DragOperations DragSession::sourceOperations(const QMimeData *data, Qt::DropActions possibleActions)
{
    // Validity is tested rather than the number, so a stored None (0) stays None instead of being
    // replaced by the possible actions.
    const QVariant stored = data ? data->property(operationsProperty) : QVariant();
    return stored.isValid() ? DragOperations::fromInt(stored.toInt()) : operations(possibleActions);
}

} // namespace appkit
