/*
 * Adds a round search button to a text cell of the media list. One test, isFollowButtonShown(),
 * decides for drawing, text layout and mouse handling alike, so the button can only be clicked
 * where it is painted. A left release on it gathers the item's non-empty strings: one is searched
 * for straight away, several are returned as a menu for the event handler to pop up. The search
 * goes to the installed action or, without one, to the search helper of the item's document.
 */
#include "TWMediaListFollowButtonTableCellView.h"

#include "LibraryDocument.h"
#include "LibraryDocumentSearchHelper.h"
#include "TWManagedAbstractMedium.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

TWMediaListFollowButtonTableCellView::TWMediaListFollowButtonTableCellView(QString templateIdentifier, QString keyPath,
                                                                           QObject *parent)
    : TWMediaListTableCellView(std::move(templateIdentifier), std::move(keyPath), parent)
{}

QStringList TWMediaListFollowButtonTableCellView::stringsForFollowButton(const TWManagedAbstractMedium &medium) const
{
    return medium.valueStringsForMatchingForKey(keyPath());
}

bool TWMediaListFollowButtonTableCellView::isFollowButtonShown(const QStyleOptionViewItem &option,
                                                               const QModelIndex &index) const
{
    if (textForIndex(index).isEmpty())
        return false;
    return option.state & (QStyle::State_MouseOver | QStyle::State_Selected);
}

QRectF TWMediaListFollowButtonTableCellView::followButtonRectForCellFrame(const QRectF &cellFrame)
{
    // In a row lower than the button's width the height shrinks with the row while the width
    // stays. In a cell 100 wide and 20 high starting at 0, the button is 14 by 14 and spans 84 to
    // 98.
    const qreal side = std::min<qreal>(followButtonWidth, cellFrame.height());
    return QRectF(cellFrame.right() - followButtonWidth - 2, cellFrame.center().y() - side / 2, followButtonWidth,
                  side);
}

QRectF TWMediaListFollowButtonTableCellView::textFrameForCellFrame(const QRectF &cellFrame,
                                                                   const QStyleOptionViewItem &option,
                                                                   const QModelIndex &index) const
{
    // Hidden, the button gives its room to the text.
    if (!isFollowButtonShown(option, index))
        return cellFrame;
    // Takes off the button's width and its 2 pixel margin, so the text ends exactly where the
    // button's left edge begins: at 84 in a cell 100 wide.
    return cellFrame.adjusted(0, 0, -(followButtonWidth + 2), 0);
}

void TWMediaListFollowButtonTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                                 const QModelIndex &index) const
{
    // The base class draws first, with its text already narrowed by textFrameForCellFrame(), and
    // the button goes into the room left over.
    TWMediaListTableCellView::paint(painter, option, index);
    if (!isFollowButtonShown(option, index))
        return;
    // A round button with a right-pointing arrow, in the text's colour.
    const QRectF button = followButtonRectForCellFrame(option.rect);
    // The circle keeps a pixel clear on each side and stays round in low rows because the shorter
    // side counts: a 14 by 14 button gives a circle of 12.
    const qreal side = std::min(button.width(), button.height()) - 2;
    const QRectF circle(button.center().x() - side / 2, button.center().y() - side / 2, side, side);
    const QColor colour = textColorForBackgroundStyle(backgroundStyleForOption(option), option.palette);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = colour;
    fill.setAlphaF(0.35f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(circle);
    QPainterPath arrow;
    const QPointF c = circle.center();
    // The arrow scales with the circle: for a side of 12, a is 2.4, so the tip lies 1.44 right of
    // the centre and the two ends 2.4 above and below it.
    const qreal a = side / 5;
    arrow.moveTo(c.x() - a * 0.6, c.y() - a);
    arrow.lineTo(c.x() + a * 0.6, c.y());
    arrow.lineTo(c.x() - a * 0.6, c.y() + a);
    QPen pen(option.palette.color(QPalette::Base));
    pen.setWidthF(1.4);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(arrow);
    painter->restore();
}

QMenu *TWMediaListFollowButtonTableCellView::followButtonClicked(const QModelIndex &index)
{
    const auto medium = mediumAtIndex(index);
    if (!medium)
        return nullptr;
    // Empty strings are dropped before counting, so one name beside a blank still searches at once
    // instead of opening a menu with a blank entry.
    QStringList strings;
    for (const QString &value : stringsForFollowButton(*medium)) {
        if (!value.isEmpty())
            strings.append(value);
    }
    if (strings.isEmpty())
        return nullptr;
    if (strings.size() == 1) {
        searchForComponentFromFollowButtonMenu(strings.constFirst(), *medium);
        return nullptr;
    }
    auto *menu = new QMenu;
    QFont font = QApplication::font();
    font.setPointSizeF(9);
    menu->setFont(font);
    // The menu stays open after this method returns, so its actions hold the item weakly; if the
    // item is gone by the time an entry is chosen, nothing is searched.
    const std::weak_ptr<TWManagedAbstractMedium> weak = medium;
    for (const QString &value : std::as_const(strings)) {
        menu->addAction(value, menu, [this, value, weak] {
            if (const auto item = weak.lock())
                searchForComponentFromFollowButtonMenu(value, *item);
        });
    }
    return menu;
}

void TWMediaListFollowButtonTableCellView::searchForComponentFromFollowButtonMenu(const QString &value,
                                                                                  const TWManagedAbstractMedium &medium)
{
    // An installed action replaces the document's search entirely; the item's document is not even
    // looked up.
    if (m_searchAction) {
        m_searchAction(value);
        return;
    }
    auto *document = dynamic_cast<LibraryDocument *>(medium.libraryDocument());
    if (document && document->searchHelper())
        document->searchHelper()->activateSearchWithValue(value, QString());
}

bool TWMediaListFollowButtonTableCellView::editorEvent(QEvent *event, QAbstractItemModel *model,
                                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The press is consumed as well as the release, so the base class sees neither half of a click
    // on the button. Only the release starts the search.
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && isFollowButtonShown(option, index) &&
            followButtonRectForCellFrame(option.rect).contains(mouse->position())) {
            if (event->type() == QEvent::MouseButtonRelease) {
                if (QMenu *menu = followButtonClicked(index)) {
                    // popup() returns at once and the menu has no parent, so it has to delete
                    // itself when it closes.
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    menu->popup(mouse->globalPosition().toPoint());
                }
            }
            return true;
        }
    }
    return TWMediaListTableCellView::editorEvent(event, model, option, index);
}
