/*
 * Ties a wrapping label's size hints to its parent's width less a margin shared by the whole
 * process. awakeFromNib measures that margin, setFrame and resizeEvent recompute the wrapping
 * width when the field's width changes, and the hints take their height from it. Until a positive
 * wrapping width is known, QLabel's own hints apply.
 */
#include "TWVerticallyResizingTextField.h"

#include <QtGui/QResizeEvent>

#include <optional>

namespace {

std::optional<double> &sharedMarginStorage()
{
    // An optional tells a measured margin of 0 from one not measured yet.
    static std::optional<double> value;
    return value;
}

} // namespace

TWVerticallyResizingTextField::TWVerticallyResizingTextField(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

TWVerticallyResizingTextField::~TWVerticallyResizingTextField() = default;

double TWVerticallyResizingTextField::sharedMargin()
{
    return sharedMarginStorage().value_or(0);
}

void TWVerticallyResizingTextField::awakeFromNib()
{
    // A field 280 wide in a parent 300 wide records 20; in a parent 500 wide, fields then wrap at
    // 480.
    if (!sharedMarginStorage() && parentWidget())
        sharedMarginStorage() = parentWidget()->rect().width() - width();
}

void TWVerticallyResizingTextField::followParentWidth(int newWidth)
{
    if (newWidth == width() || !parentWidget())
        return;
    m_preferredMaxLayoutWidth = qMax(0, qRound(parentWidget()->rect().width() - sharedMargin()));
    updateGeometry();
}

void TWVerticallyResizingTextField::setFrame(const QRect &frame)
{
    // This must precede setGeometry, since it compares the new width with the current one.
    followParentWidth(frame.width());
    setGeometry(frame);
}

void TWVerticallyResizingTextField::resizeEvent(QResizeEvent *event)
{
    // Layouts resize the field without setFrame; the wrapping width must follow them too.
    if (event->oldSize().width() != event->size().width() && parentWidget()) {
        const int wanted = qMax(0, qRound(parentWidget()->rect().width() - sharedMargin()));
        // Stopping when nothing changed keeps updateGeometry and the layout's resizes from
        // triggering each other endlessly.
        if (wanted != m_preferredMaxLayoutWidth) {
            m_preferredMaxLayoutWidth = wanted;
            updateGeometry();
        }
    }
    QLabel::resizeEvent(event);
}

QSize TWVerticallyResizingTextField::sizeHint() const
{
    if (m_preferredMaxLayoutWidth <= 0)
        return QLabel::sizeHint();
    return QSize(m_preferredMaxLayoutWidth, heightForWidth(m_preferredMaxLayoutWidth));
}

QSize TWVerticallyResizingTextField::minimumSizeHint() const
{
    if (m_preferredMaxLayoutWidth <= 0)
        return QLabel::minimumSizeHint();
    return QSize(QLabel::minimumSizeHint().width(), heightForWidth(m_preferredMaxLayoutWidth));
}
