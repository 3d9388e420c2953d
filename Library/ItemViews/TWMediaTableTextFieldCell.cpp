/*
 * Draws a cell's text as one elided line and opens a single-line or multi-line text widget to edit
 * it. paint works out a background style from the option and gets text, placeholder and font from
 * virtual getters, so a subclass can change the content without touching the drawing. Opening and
 * closing an editor both go through notifyEarlyEditDelegateOfEditor, while eventFilter offers key
 * presses to the same delegate as command names before the base class sees them. The delegate is
 * held as a plain QObject and cast at each use, so an object without the notification interface is
 * passed over.
 */
#include "TWMediaTableTextFieldCell.h"

#include "TWControlWithKeyboardInputDelegate.h"
#include "TWMediaTableView.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

TWMediaTableTextFieldCell::TWMediaTableTextFieldCell(QObject *parent) : TWBugFixExpansionOnWrapTextFieldCell(parent) {}

void TWMediaTableTextFieldCell::awakeFromNib(const QColor &initialTextColor)
{
    m_initialTextColor = initialTextColor;
}

QColor TWMediaTableTextFieldCell::textColorForBackgroundStyle(BackgroundStyle style, const QPalette &palette) const
{
    // A cell that was given no colour holds an invalid QColor, and plain rows then fall back to
    // the palette's text colour.
    if (style == BackgroundStyle::Light)
        return m_initialTextColor.isValid() ? m_initialTextColor : palette.color(QPalette::Text);
    return palette.color(QPalette::HighlightedText);
}

TWMediaTableTextFieldCell::BackgroundStyle
TWMediaTableTextFieldCell::backgroundStyleForOption(const QStyleOptionViewItem &option)
{
    if (!(option.state & QStyle::State_Selected))
        return BackgroundStyle::Light;
    const auto *table = qobject_cast<const TWMediaTableView *>(option.widget);
    // A selected row in a widget that is not a TWMediaTableView counts as Dark. In a media table
    // without the keyboard it is Light, so its text keeps the plain colour.
    return !table || table->isEmphasized() ? BackgroundStyle::Dark : BackgroundStyle::Light;
}

QString TWMediaTableTextFieldCell::textForIndex(const QModelIndex &index) const
{
    return index.data(Qt::DisplayRole).toString();
}

QString TWMediaTableTextFieldCell::placeholderForIndex(const QModelIndex &) const
{
    return {};
}

QFont TWMediaTableTextFieldCell::fontForIndex(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return option.font;
}

void TWMediaTableTextFieldCell::drawInteriorWithFrame(QPainter *painter, const QRectF &frame, const QString &text,
                                                      const QString &placeholder, BackgroundStyle style,
                                                      const QFont &font, const QPalette &palette,
                                                      Qt::Alignment alignment) const
{
    const bool empty = text.isEmpty();
    if (empty && (style != BackgroundStyle::Dark || placeholder.isEmpty()))
        return;
    painter->save();
    painter->setFont(font);
    QColor colour = textColorForBackgroundStyle(style, palette);
    // The placeholder takes the text colour at 60% of its opacity: alpha 1.0 becomes 0.6, and 0.5
    // becomes 0.3.
    if (empty)
        colour.setAlphaF(colour.alphaF() * 0.6f);
    painter->setPen(colour);
    // A frame 100 wide leaves 94 for the text. The font has to be set on the painter before this
    // point, because the eliding below measures with the painter's font metrics.
    const QRectF inset = frame.adjusted(3, 0, -3, 0);
    const QString shown = empty ? placeholder : text;
    painter->drawText(inset, int(alignment) | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(shown, Qt::ElideRight, int(inset.width())));
    painter->restore();
}

void TWMediaTableTextFieldCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const BackgroundStyle style = backgroundStyleForOption(option);
    const QString text = textForIndex(index);
    drawInteriorWithFrame(painter, option.rect, text,
                          text.isEmpty() && style == BackgroundStyle::Dark ? placeholderForIndex(index) : QString(),
                          style, fontForIndex(option, index), option.palette);
}

namespace {

// Marks the text fields inside an editor whose keys the cell watches.
constexpr char watchedTextFieldProperty[] = "twWatchedTextField";

bool isTextField(const QObject *object)
{
    return qobject_cast<const QLineEdit *>(object) || qobject_cast<const QPlainTextEdit *>(object);
}

// The editor itself wins if it is a text widget. Otherwise a QLineEdit anywhere below it is
// preferred to a QPlainTextEdit, whatever their order on screen; null means that neither was
// found.
QWidget *firstTextFieldOf(QWidget *editor)
{
    if (isTextField(editor))
        return editor;
    if (auto *field = editor->findChild<QLineEdit *>())
        return field;
    return editor->findChild<QPlainTextEdit *>();
}

} // namespace

QWidget *TWMediaTableTextFieldCell::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                 const QModelIndex &index) const
{
    QWidget *editor = nullptr;
    if (m_wraps) {
        auto *field = new QPlainTextEdit(parent);
        field->setFrameShape(QFrame::NoFrame);
        field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A QPlainTextEdit would otherwise insert a tab character; this way Tab leaves the field,
        // as it does in a line edit.
        field->setTabChangesFocus(true);
        field->setFont(fontForIndex(option, index));
        field->setPlainText(textForIndex(index));
        editor = field;
    } else {
        auto *field = new QLineEdit(parent);
        field->setFrame(false);
        field->setFont(fontForIndex(option, index));
        field->setText(textForIndex(index));
        editor = field;
    }
    // The delegate hears of the editor once its font and text are set, so it can read both from
    // the field.
    notifyEarlyEditDelegateOfEditor(editor, true);
    return editor;
}

void TWMediaTableTextFieldCell::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // The delegate is told first, while the editor and the text widget inside it can still be
    // searched and read; the base class then disposes of the widget.
    notifyEarlyEditDelegateOfEditor(editor, false);
    TWBugFixExpansionOnWrapTextFieldCell::destroyEditor(editor, index);
}

QByteArray TWMediaTableTextFieldCell::textFieldCommandForKey(const QKeyEvent &event)
{
    // Enter and the arrows of the keypad carry KeypadModifier, and dropping it lets them count as
    // unmodified. Shift+Return still gives an empty command and stays with the field.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return modifiers == Qt::NoModifier ? QByteArray("insertNewline:") : QByteArray();
    case Qt::Key_Tab:
        return modifiers & Qt::ShiftModifier ? QByteArray("insertBacktab:") : QByteArray("insertTab:");
    case Qt::Key_Backtab:
        return "insertBacktab:";
    case Qt::Key_Up:
        return modifiers == Qt::NoModifier ? QByteArray("moveUp:") : QByteArray();
    case Qt::Key_Down:
        return modifiers == Qt::NoModifier ? QByteArray("moveDown:") : QByteArray();
    case Qt::Key_Escape:
        return "cancelOperation:";
    default:
        return {};
    }
}

void TWMediaTableTextFieldCell::watchTextField(QWidget *textField) const
{
    if (!textField)
        return;
    // The mark sits on the widget itself, so the cell keeps no list of fields that would have to
    // follow their deletion.
    textField->setProperty(watchedTextFieldProperty, true);
    textField->installEventFilter(const_cast<TWMediaTableTextFieldCell *>(this));
}

bool TWMediaTableTextFieldCell::eventFilter(QObject *object, QEvent *event)
{
    const bool watchedChild = object->property(watchedTextFieldProperty).toBool();
    // Marked fields and editors that are text widgets themselves both come through here. When the
    // delegate returns true the key stops, and neither the field nor the base class handles it.
    if (event->type() == QEvent::KeyPress && (watchedChild || isTextField(object))) {
        const QByteArray command = textFieldCommandForKey(*static_cast<QKeyEvent *>(event));
        auto *delegate = dynamic_cast<TWMediaTableTextFieldEarlyEditNotification *>(m_earlyEditDelegate.data());
        if (!command.isEmpty() && delegate &&
            delegate->controlTextViewDoCommandBySelector(static_cast<QWidget *>(object), this, command))
            return true;
    }
    // The fields inside an editor are not the editor: the standard handling would end the wrong widget's edit.
    if (watchedChild)
        return false;
    // The list's controls (rating, check box, pop-up) turn Tab and the arrows into moves of their own.
    if (event->type() == QEvent::KeyPress && dynamic_cast<TWControlWithKeyboardInputDelegate *>(object) &&
        TWControlWithKeyboardInputDelegate::textMovementForKey(*static_cast<QKeyEvent *>(event)) != 0)
        return false;
    return TWBugFixExpansionOnWrapTextFieldCell::eventFilter(object, event);
}

void TWMediaTableTextFieldCell::notifyEarlyEditDelegateOfEditor(QWidget *editor, bool shown, QWidget *textField) const
{
    // Without an explicit text widget the first one in the editor is reported. An editor that
    // holds none, such as a pop-up, is not reported at all.
    if (!textField)
        textField = editor ? firstTextFieldOf(editor) : nullptr;
    // Only text editors count: the field editor of a text field.
    if (!textField)
        return;
    auto *delegate = dynamic_cast<TWMediaTableTextFieldEarlyEditNotification *>(m_earlyEditDelegate.data());
    if (!delegate)
        return;
    auto *self = const_cast<TWMediaTableTextFieldCell *>(this);
    if (shown)
        delegate->textFieldDidShowFieldEditor(textField, self, editor);
    else
        delegate->textFieldDidHideFieldEditor(textField, self, editor);
}
