/*
 * Paints and edits the title column of a media table: a square cover at the left, with the title
 * above the creators beside it. One set of rectangle methods, driven by the metrics of the row
 * size, places the text for painting and dragging and aligns the editor with it. The base class
 * supplies the title's text, the follow button and the editor bindings. Edits reach the medium
 * through those bindings, not through the item model.
 */
#include "TWTitleCellView.h"

#include "BKNameAndNameAndNameFormatter.h"
#include "KeyValueBinding.h"
#include "PaintingHelpers.h"
#include "TWCoverImageCache.h"
#include "TWCoverImageView.h"
#include "TWManagedAbstractMedium.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString creatorsKeyPath = QStringLiteral("creatorsCompositeString");

} // namespace

const TWTitleCellView::Metrics &TWTitleCellView::metricsForRowSizeStyle(int rowSizeStyle)
{
    static const Metrics metrics[] = {
        {10, 9, 13, 2, 1, 3},
        {12, 12, 16, 3, 3, 4},
        {14, 14, 18, 4, 2, 5},
    };
    // Sizes outside 1 to 3 take the nearest entry: 0 gives the first, 7 the third.
    return metrics[std::clamp(rowSizeStyle, 1, 3) - 1];
}

TWTitleCellView::TWTitleCellView(QString keyPath, QObject *parent)
    : TWMediaListFollowButtonTableCellView(QStringLiteral("titleCell"), std::move(keyPath), parent)
{}

void TWTitleCellView::adjustSizeForMediaTableViewRowSizeStyle(int rowSizeStyle)
{
    // Not the generic adjustment: the two lines have sizes of their own.
    TWMediaListFollowButtonTableCellView::adjustSizeForMediaTableViewRowSizeStyle(rowSizeStyle);
}

QRectF TWTitleCellView::coverImageRectForCellFrame(const QRectF &cellFrame) const
{
    // The cover's width is the row's height, so the text moves right as rows grow.
    return QRectF(cellFrame.left(), cellFrame.top(), cellFrame.height(), cellFrame.height());
}

QRectF TWTitleCellView::textFrameForCellFrame(const QRectF &cellFrame, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    QRectF frame = TWMediaListFollowButtonTableCellView::textFrameForCellFrame(cellFrame, option, index);
    // Only the left edge moves; the right edge stays where the base class put it. A cell starting
    // at 100 with a height of 40 has its cover end at 140 and its text begin at 142.
    frame.setLeft(coverImageRectForCellFrame(cellFrame).right() + 2);
    return frame;
}

QRectF TWTitleCellView::titleRectForCellFrame(const QRectF &cellFrame) const
{
    const Metrics &m = metrics();
    const qreal left = coverImageRectForCellFrame(cellFrame).right() + 2;
    return QRectF(left, cellFrame.top() + m.topToTitleVerticalSpace, cellFrame.right() - left, m.titleFixedHeight);
}

QRectF TWTitleCellView::creatorsRectForCellFrame(const QRectF &cellFrame) const
{
    const Metrics &m = metrics();
    const QRectF title = titleRectForCellFrame(cellFrame);
    const qreal top = title.bottom() + m.titleToCreatorsVerticalSpace;
    // The creators take what the title and the gaps leave over. In a row too low for both lines
    // the height stops at 0, since a negative one would make an invalid rectangle.
    return QRectF(title.left(), top, title.width(),
                  std::max<qreal>(0, cellFrame.bottom() - m.creatorsToBottomVerticalSpace - top));
}

QList<QRectF> TWTitleCellView::draggingLabelRects(const QRectF &cellFrame) const
{
    return {titleRectForCellFrame(cellFrame), creatorsRectForCellFrame(cellFrame)};
}

QString TWTitleCellView::creatorsTextForIndex(const QModelIndex &index) const
{
    const auto medium = mediumAtIndex(index);
    if (!medium)
        return {};
    static const BKNameAndNameAndNameFormatter formatter;
    // The stored value goes through the same kind of formatter as the editor's creators field, so
    // the cell and its editor show the names alike.
    return formatter.stringForObjectValue(medium->valueForKey(creatorsKeyPath));
}

QString TWTitleCellView::creatorsPlaceholderForIndex(const QModelIndex &index) const
{
    const auto medium = mediumAtIndex(index);
    return medium ? placeholderStringForKeyPath(creatorsKeyPath, medium.get()) : QString();
}

QStringList TWTitleCellView::stringsForFollowButton(const TWManagedAbstractMedium &medium) const
{
    QStringList strings;
    const QString title = medium.valueForKey(keyPath()).toString();
    if (!title.isEmpty())
        strings.append(title);
    // The creators can add several strings, while the title adds at most one and is left out when
    // empty.
    strings.append(medium.valueStringsForMatchingForKey(creatorsKeyPath));
    return strings;
}

void TWTitleCellView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto medium = mediumAtIndex(index);
    if (!medium)
        return;
    const QRectF cellFrame = option.rect;
    const qreal ratio = appkit::PaintingHelpers::devicePixelRatio(*painter);

    // The cover: the stored tiny cover once decoded, the placeholder until then.
    const QRectF coverRect = coverImageRectForCellFrame(cellFrame);
    const QRectF imageBounds = TWCoverImageView::getImageBoundsWithShadowRadius(coverRect, ratio, nullptr, nullptr);
    // The cache is asked for device pixels, so the cover stays sharp on dense screens: bounds 40
    // wide at a ratio of 2 ask for 80.
    const QSize wanted(qRound(imageBounds.width() * ratio), qRound(imageBounds.height() * ratio));
    const std::optional<QImage> cover = TWCoverImageCache::shared().imageForMedium(*medium, wanted);
    TWCoverImageView::drawCover(*painter, coverRect, cover ? *cover : TWCoverImageCache::placeholderImage(), false,
                                option.palette);

    const BackgroundStyle style = backgroundStyleForOption(option);
    const Metrics &m = metrics();
    const bool buttonShown = isFollowButtonShown(option, index);
    // Both lines give up this room at their right edge, so that long text ends before the button
    // instead of running under it. Without a button they keep the full width.
    const qreal buttonRoom = buttonShown ? followButtonWidth + 2 : 0;
    QFont titleFont = option.font;
    titleFont.setPointSizeF(m.titleFontSize);
    QFont creatorsFont = option.font;
    creatorsFont.setPointSizeF(m.creatorsFontSize);
    // Placeholders are looked up only where they show: empty lines of selected rows.
    const bool dark = style == BackgroundStyle::Dark;
    const QString title = textForIndex(index);
    const QString creators = creatorsTextForIndex(index);
    drawInteriorWithFrame(painter, titleRectForCellFrame(cellFrame).adjusted(0, 0, -buttonRoom, 0), title,
                          dark && title.isEmpty() ? placeholderForIndex(index) : QString(), style, titleFont,
                          option.palette);
    drawInteriorWithFrame(painter, creatorsRectForCellFrame(cellFrame).adjusted(0, 0, -buttonRoom, 0), creators,
                          dark && creators.isEmpty() ? creatorsPlaceholderForIndex(index) : QString(), style,
                          creatorsFont, option.palette);
    if (buttonShown) {
        // The button alone: the base draws it over an unchanged cell.
        QStyleOptionViewItem buttonOnly = option;
        // The clip must not outlast this block, because the view goes on to paint other cells with
        // the same painter.
        painter->save();
        // The base class's paint would otherwise draw its own cell content over the cover and the
        // two lines.
        painter->setClipRect(followButtonRectForCellFrame(cellFrame));
        TWMediaListFollowButtonTableCellView::paint(painter, buttonOnly, index);
        painter->restore();
    }
}

QWidget *TWTitleCellView::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const auto medium = mediumAtIndex(index);
    // A null editor tells the view not to start editing, which covers both a row without a medium
    // and a medium that may not be edited.
    if (!medium || !isEditableForMedium(medium.get()))
        return nullptr;
    // The title above the creators, both bound through the undo proxy; Tab goes from one to the other.
    auto *editor = new QWidget(parent);
    // Without a filled background the painted title and creators would show through behind the
    // fields.
    editor->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *title = new QLineEdit(editor);
    title->setObjectName(QStringLiteral("titleField"));
    title->setFrame(false);
    QFont titleFont = option.font;
    titleFont.setPointSizeF(metrics().titleFontSize);
    title->setFont(titleFont);
    auto *creators = new QLineEdit(editor);
    creators->setObjectName(QStringLiteral("creatorsCompositeStringTextField"));
    creators->setFrame(false);
    QFont creatorsFont = option.font;
    creatorsFont.setPointSizeF(metrics().creatorsFontSize);
    creators->setFont(creatorsFont);
    creators->setPlaceholderText(creatorsPlaceholderForIndex(index));
    title->setPlaceholderText(placeholderForIndex(index));
    layout->addWidget(title);
    layout->addWidget(creators);
    bindEditor(title, "text", *medium, keyPath(), nullptr);
    // The creators are edited as one line of text, so this binding gets a formatter to convert
    // between the text and the stored value; the title needs none.
    bindEditor(creators, "text", *medium, creatorsKeyPath, std::make_shared<BKNameAndNameAndNameFormatter>());
    attachCompletion(title, *medium, keyPath());
    attachCompletion(creators, *medium, creatorsKeyPath);
    // The view gives focus to the container, which passes it on so that typing starts in the
    // title.
    editor->setFocusProxy(title);
    watchTextField(title);
    watchTextField(creators);
    notifyEarlyEditDelegateOfEditor(editor, true, title);
    return editor;
}

void TWTitleCellView::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const
{
    // The bindings are found as descendants of the editor, and each one commits its own field's
    // pending text. The model and index go unused, so a field added to the editor needs a binding
    // to be saved here.
    for (auto *binding : editor->findChildren<appkit::KeyValueBinding *>())
        binding->commitEditing();
}

void TWTitleCellView::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &) const
{
    const QRectF frame = option.rect;
    const QRectF title = titleRectForCellFrame(frame);
    // The editor starts where the text does, leaving the cover visible, and takes the full row
    // height for its two fields. Rounding goes outward to whole pixels: a left edge at 141.5
    // becomes 141.
    editor->setGeometry(
        QRectF(title.left(), frame.top(), frame.right() - title.left(), frame.height()).toAlignedRect());
}
