#include "TWDetailsFieldsVerticallyFittingTextField.h"

#include "ClipView.h"
#include "KeyValueBinding.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace {

// Measuring without a bound: the text decides the size.
constexpr double unboundedLength = 10000000;

} // namespace

TWDetailsFieldsVerticallyFittingTextField::TWDetailsFieldsVerticallyFittingTextField(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    // Room around the text for the focus ring, which the field draws itself as it has no frame.
    setViewportMargins(1, 1, 1, 1);
    setWraps(false);
    connect(this, &QPlainTextEdit::textChanged, this, &TWDetailsFieldsVerticallyFittingTextField::textDidChange);
}

TWDetailsFieldsVerticallyFittingTextField::~TWDetailsFieldsVerticallyFittingTextField() = default;

void TWDetailsFieldsVerticallyFittingTextField::awakeFromNib()
{
    m_maximumHorizontalSpaceSubtractedFromSuperviewPercentage = 1.0;
}

void TWDetailsFieldsVerticallyFittingTextField::setText(const QString &text)
{
    if (text == toPlainText())
        return;
    setPlainText(text);
    invalidateIntrinsicContentSize();
}

void TWDetailsFieldsVerticallyFittingTextField::setEditable(bool editable)
{
    setReadOnly(!editable);
    // A field that cannot be edited is still reachable for reading and copying, but Tab passes it by.
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::TextSelectableByMouse);
}

void TWDetailsFieldsVerticallyFittingTextField::setWraps(bool wraps)
{
    m_wraps = wraps;
    setLineWrapMode(wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setWordWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    invalidateIntrinsicContentSize();
}

void TWDetailsFieldsVerticallyFittingTextField::setHorizontalSpaceSubtractedFromSuperview(double space)
{
    if (space == m_horizontalSpaceSubtractedFromSuperview)
        return;
    m_horizontalSpaceSubtractedFromSuperview = space;
    invalidateIntrinsicContentSize();
}

void TWDetailsFieldsVerticallyFittingTextField::setMaximumHorizontalSpaceSubtractedFromSuperviewPercentage(
    double percentage)
{
    m_maximumHorizontalSpaceSubtractedFromSuperviewPercentage = percentage;
    invalidateIntrinsicContentSize();
}

QString TWDetailsFieldsVerticallyFittingTextField::currentlyDisplayedString() const
{
    const QString text = toPlainText();
    if (!text.isEmpty())
        return text;
    if (!placeholderText().isEmpty())
        return placeholderText();
    return QStringLiteral(" ");
}

double TWDetailsFieldsVerticallyFittingTextField::availableWidth() const
{
    const QWidget *superview = parentWidget();
    if (!superview)
        return unboundedLength;
    const double width = superview->width();
    return width - std::min(m_horizontalSpaceSubtractedFromSuperview,
                            std::ceil(m_maximumHorizontalSpaceSubtractedFromSuperviewPercentage * width));
}

QSize TWDetailsFieldsVerticallyFittingTextField::sizeHint() const
{
    const double available = std::max(0.0, availableWidth());
    const QMarginsF chrome = QMarginsF(contentsMargins()) + QMarginsF(viewportMargins()) +
                             QMarginsF(1, 1, 1, 1) * (2 * document()->documentMargin()) / 2;
    const double chromeWidth = chrome.left() + chrome.right();
    const double chromeHeight = chrome.top() + chrome.bottom();
    const QFontMetricsF metrics(font());
    const double measuringWidth = m_wraps ? std::max(1.0, available - chromeWidth) : unboundedLength;
    const int flags = m_wraps ? int(Qt::TextWordWrap | Qt::TextWrapAnywhere) : 0;
    QString shown = currentlyDisplayedString();
    // A trailing line feed starts a line of its own that the user is about to type into.
    if (shown.endsWith(QLatin1Char('\n')))
        shown.append(QLatin1Char(' '));
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, measuringWidth, unboundedLength), flags, shown);
    const double width = std::min(measured.width() + chromeWidth + 2, available);
    const double height = std::max(measured.height(), metrics.height()) + chromeHeight;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize TWDetailsFieldsVerticallyFittingTextField::minimumSizeHint() const
{
    return QSize(40, sizeHint().height());
}

void TWDetailsFieldsVerticallyFittingTextField::invalidateIntrinsicContentSize()
{
    updateGeometry();
    scrollToOrigin();
}

void TWDetailsFieldsVerticallyFittingTextField::scrollToOrigin()
{
    // The field grows to show every line: its own scrolling would only hide the first ones.
    if (m_wraps)
        verticalScrollBar()->setValue(0);
}

void TWDetailsFieldsVerticallyFittingTextField::textDidChange()
{
    invalidateIntrinsicContentSize();
}

void TWDetailsFieldsVerticallyFittingTextField::keyPressEvent(QKeyEvent *event)
{
    const bool plainKey = !(event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
    if (event->key() == Qt::Key_Escape && plainKey && !isReadOnly()) {
        // Escape gives back the value the field showed before the edit.
        if (auto *binding = findChild<appkit::KeyValueBinding *>(QString(), Qt::FindDirectChildrenOnly))
            binding->discardEditing();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plainKey && !m_wraps) {
        endEditingByReturn();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
    if (m_wraps && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
        invalidateIntrinsicContentSize();
}

void TWDetailsFieldsVerticallyFittingTextField::endEditingByReturn()
{
    emit editingFinished();
    const auto *binding = findChild<appkit::KeyValueBinding *>(QString(), Qt::FindDirectChildrenOnly);
    // Text the binding could not take stays in the field, with the focus, to be put right.
    if (!binding || !binding->isEditing())
        clearFocus();
}

void TWDetailsFieldsVerticallyFittingTextField::takeReturnBeforeDelegate()
{
    // The filter installed last sees events first.
    removeEventFilter(this);
    installEventFilter(this);
}

bool TWDetailsFieldsVerticallyFittingTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::KeyPress && !m_wraps) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool plainKey = !(key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && plainKey) {
            endEditingByReturn();
            return true;
        }
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

void TWDetailsFieldsVerticallyFittingTextField::focusInEvent(QFocusEvent *event)
{
    ++m_textIsSelected;
    QPlainTextEdit::focusInEvent(event);
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        selectAll();
    invalidateIntrinsicContentSize();
    ensureCursorVisible();
    update();
    scrollIntoView();
}

void TWDetailsFieldsVerticallyFittingTextField::scrollIntoView()
{
    // The field being edited is brought into the scrolled area around it, at its new size.
    if (QWidget *top = window())
        if (QLayout *layout = top->layout())
            layout->activate();
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *clipView = qobject_cast<appkit::ClipView *>(ancestor)) {
            clipView->scrollRectToVisible(QRectF(rect()), this);
            return;
        }
        if (auto *scrollArea = qobject_cast<QScrollArea *>(ancestor)) {
            scrollArea->ensureWidgetVisible(this);
            return;
        }
    }
}

void TWDetailsFieldsVerticallyFittingTextField::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (m_textIsSelected > 0)
        --m_textIsSelected;
    // A popup menu or another window taking the focus does not end the edit.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        emit editingFinished();
    invalidateIntrinsicContentSize();
    update();
}

bool TWDetailsFieldsVerticallyFittingTextField::event(QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        const bool handled = QPlainTextEdit::event(event);
        if (hasFocus()) {
            // The ring keeps 2 points off the trailing edge, clear of a neighbouring control.
            QPainter painter(this);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -2.5, -0.5));
        }
        return handled;
    }
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        m_lastSuperviewWidth = parentWidget() ? parentWidget()->width() : -1;
        updateGeometry();
    } else if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
        // The superview's width decides the available width: a change of it changes the height a wrapping text
        // needs.
        const int superviewWidth = parentWidget() ? parentWidget()->width() : -1;
        if (superviewWidth != m_lastSuperviewWidth) {
            m_lastSuperviewWidth = superviewWidth;
            updateGeometry();
        }
    }
    return QPlainTextEdit::event(event);
}
