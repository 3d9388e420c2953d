#include "TWMediaTableTextFieldCell.h"

#include "TWMediaTableView.h"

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
    if (empty)
        colour.setAlphaF(colour.alphaF() * 0.6f);
    painter->setPen(colour);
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

QWidget *TWMediaTableTextFieldCell::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                 const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setFont(fontForIndex(option, index));
    editor->setText(textForIndex(index));
    notifyEarlyEditDelegateOfEditor(editor, true);
    return editor;
}

void TWMediaTableTextFieldCell::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    notifyEarlyEditDelegateOfEditor(editor, false);
    TWBugFixExpansionOnWrapTextFieldCell::destroyEditor(editor, index);
}

void TWMediaTableTextFieldCell::notifyEarlyEditDelegateOfEditor(QWidget *editor, bool shown) const
{
    // Only text editors count: the field editor of a text field.
    if (!qobject_cast<QLineEdit *>(editor) && !qobject_cast<QPlainTextEdit *>(editor))
        return;
    auto *delegate = dynamic_cast<TWMediaTableTextFieldEarlyEditNotification *>(m_earlyEditDelegate.data());
    if (!delegate)
        return;
    auto *self = const_cast<TWMediaTableTextFieldCell *>(this);
    QWidget *textField = editor->parentWidget();
    if (shown)
        delegate->textFieldDidShowFieldEditor(textField, self, editor);
    else
        delegate->textFieldDidHideFieldEditor(textField, self, editor);
}
