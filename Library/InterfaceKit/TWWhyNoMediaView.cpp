/*
 * Draws a translucent panel with two labels and a column of buttons that is rebuilt lazily. The
 * constructor makes the labels and one template button, which addButtonWithTitle copies for each
 * action. Buttons and actions sit in two parallel lists joined by the button's tag, through which
 * dispatchButtonAction finds the function to run. Adding or removing buttons drops the installed
 * column at once and marks it stale; updateConstraints builds the new one from the event loop, on
 * show, or when updateConstraintsIfNeeded is called.
 */
#include "TWWhyNoMediaView.h"

#include "TWFontNamed.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {

constexpr int PanelMargin = 24;
constexpr int MessageSpacing = 8;
constexpr double CornerRadius = 10;
const char *const TagProperty = "tag";

} // namespace

TWWhyNoMediaView::TWWhyNoMediaView(QWidget *parent) : QWidget(parent)
{
    // Qt does not fill the background first, so what lies beneath shows through the translucent
    // panel that paintEvent draws.
    setAttribute(Qt::WA_NoSystemBackground);
    auto *message = new QLabel(this);
    message->setObjectName(QStringLiteral("messageTextField"));
    message->setFont(TWSystemFont(15, true));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    auto *informative = new QLabel(this);
    informative->setObjectName(QStringLiteral("informativeTextField"));
    informative->setFont(TWSystemFont(12));
    informative->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    informative->setWordWrap(true);
    informative->setMaximumWidth(m_informativePreferredMaxLayoutWidth);
    auto *button = new QPushButton(this);
    button->setObjectName(QStringLiteral("templateButton"));
    button->setFont(TWSystemFont(13));
    button->setAutoDefault(false);

    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(PanelMargin, PanelMargin, PanelMargin, PanelMargin);
    m_layout->addWidget(message);
    m_layout->addSpacing(MessageSpacing);
    m_layout->addWidget(informative, 0, Qt::AlignHCenter);
    m_layout->addWidget(button, 0, Qt::AlignHCenter);

    m_messageTextField = message;
    m_informativeTextField = informative;
    m_templateButton.reset(button);
    // Comes last, because it needs both the layout and the template button.
    awakeFromNib();
}

// Defined here, where QPushButton is a complete type; the header only declares it, and the
// unique_ptr has to delete it.
TWWhyNoMediaView::~TWWhyNoMediaView() = default;

QLabel *TWWhyNoMediaView::messageTextField() const
{
    return m_messageTextField;
}

QLabel *TWWhyNoMediaView::informativeTextField() const
{
    return m_informativeTextField;
}

QBoxLayout *TWWhyNoMediaView::buttonConstraints() const
{
    return m_buttonConstraints;
}

void TWWhyNoMediaView::awakeFromNib()
{
    // The template is only a model: out of the view, kept by it.
    m_layout->removeWidget(m_templateButton.get());
    m_templateButton->hide();
    // Without a parent the template belongs to m_templateButton alone.
    m_templateButton->setParent(nullptr);
    // There are no buttons yet; the call schedules the first layout pass.
    removeAllButtons();
}

QString TWWhyNoMediaView::messageText() const
{
    return m_messageTextField->text();
}

void TWWhyNoMediaView::setMessageText(const QString &text)
{
    m_messageTextField->setText(text);
    m_messageTextField->setAccessibleName(text);
    update();
}

QString TWWhyNoMediaView::informativeText() const
{
    return m_informativeTextField->text();
}

// Measures the text at the preferred width and pins the label to that height. The minimum width
// then keeps the layout from making the label narrower than measured, which would wrap the text
// into more lines than the fixed height can show.
void TWWhyNoMediaView::setInformativeText(const QString &text)
{
    QLabel *field = m_informativeTextField;
    field->setText(text);
    // heightForWidth can answer −1 when a label has no height that depends on its width, hence the
    // clamp to 0 below.
    const int height = text.isEmpty() ? 0 : field->heightForWidth(m_informativePreferredMaxLayoutWidth);
    m_informativeTextHeightConstraint.reset();
    m_informativeTextHeightConstraint = std::max(0, height);
    field->setFixedHeight(*m_informativeTextHeightConstraint);
    // As wide as the text wrapped at the preferred width, so that it wraps where its height was measured.
    const QMargins margins = field->contentsMargins();
    const int textWidth =
        text.isEmpty() ? 0
                       : field->fontMetrics()
                             .boundingRect(QRect(0, 0, m_informativePreferredMaxLayoutWidth - margins.left() -
                                                           margins.right() - 2 * field->margin(),
                                                 QWIDGETSIZE_MAX),
                                           int(field->alignment()) | Qt::TextWordWrap, text)
                             .width();
    field->setMinimumWidth(std::min(m_informativePreferredMaxLayoutWidth,
                                    textWidth + margins.left() + margins.right() + 2 * field->margin()));
}

void TWWhyNoMediaView::setInformativeTextPreferredMaxLayoutWidth(int width)
{
    m_informativePreferredMaxLayoutWidth = width;
    m_informativeTextField->setMaximumWidth(width);
    // The height is empty until setInformativeText has run once; before that there is no
    // measurement to repeat.
    if (m_informativeTextHeightConstraint)
        setInformativeText(informativeText());
}

QPushButton *TWWhyNoMediaView::copyOfTemplateButton()
{
    // Everything the template says about its look and behaviour carries over; a shortcut would clash and does not.
    const QPushButton &model = *m_templateButton;
    auto *button = new QPushButton(this);
    button->setObjectName(model.objectName());
    // Font, palette and cursor are copied only if set on the template itself; otherwise the copy
    // goes on inheriting them from the view.
    if (model.testAttribute(Qt::WA_SetFont))
        button->setFont(model.font());
    if (model.testAttribute(Qt::WA_SetPalette))
        button->setPalette(model.palette());
    if (model.testAttribute(Qt::WA_SetCursor))
        button->setCursor(model.cursor());
    button->setStyleSheet(model.styleSheet());
    button->setSizePolicy(model.sizePolicy());
    button->setMinimumSize(model.minimumSize());
    button->setMaximumSize(model.maximumSize());
    button->setContentsMargins(model.contentsMargins());
    button->setFocusPolicy(model.focusPolicy());
    button->setToolTip(model.toolTip());
    button->setIcon(model.icon());
    button->setIconSize(model.iconSize());
    button->setFlat(model.isFlat());
    button->setAutoDefault(model.autoDefault());
    button->setDefault(model.isDefault());
    // Must precede setChecked, which a button that is not checkable ignores.
    button->setCheckable(model.isCheckable());
    button->setChecked(model.isChecked());
    button->setEnabled(model.isEnabled());
    button->setLayoutDirection(model.layoutDirection());
    button->setText(model.text());
    for (const QByteArray &name : model.dynamicPropertyNames())
        button->setProperty(name.constData(), model.property(name.constData()));
    return button;
}

// The copy starts with the template's text and dynamic properties; the title and the tag set here
// replace them.
void TWWhyNoMediaView::addButtonWithTitle(const QString &title, ButtonAction action)
{
    QPushButton *button = copyOfTemplateButton();
    QObject::connect(button, &QPushButton::clicked, this, [this, button] { dispatchButtonAction(button); });
    button->setText(title);
    button->setAccessibleName(title);
    // Taken before the append, so the tag equals the index in both lists: the third button gets 2.
    // Buttons are only appended or removed all together, so the tags stay valid.
    button->setProperty(TagProperty, int(m_buttons.size()));
    m_buttons.append(button);
    m_buttonActions.append(std::move(action));
    // A child created after its parent was shown stays hidden until it is shown itself.
    button->show();
    removeButtonConstraints();
    setNeedsUpdateConstraints();
}

// Takes the buttons out of the view at once but leaves their deletion to the event loop. Both
// lists are cleared together, as a tag must index the same entry in each.
void TWWhyNoMediaView::removeAllButtons()
{
    for (QPushButton *button : std::as_const(m_buttons)) {
        button->hide();
        button->setParent(nullptr);
        button->deleteLater(); // it may be the sender of the action running now
    }
    m_buttons.clear();
    m_buttonActions.clear();
    removeButtonConstraints();
    setNeedsUpdateConstraints();
}

void TWWhyNoMediaView::dispatchButtonAction(QObject *sender)
{
    if (!sender)
        return;
    bool isNumber = false;
    // A sender without the property leaves isNumber false and is ignored, as is a tag past the
    // end, such as 2 with two actions.
    const int tag = sender->property(TagProperty).toInt(&isNumber);
    if (!isNumber || tag < 0 || tag >= m_buttonActions.size())
        return;
    QObject *delegate = m_delegate;
    if (!delegate)
        return;
    // A copy: the action may remove the buttons, and its own function with them.
    const ButtonAction action = m_buttonActions.at(tag);
    // Calling an empty std::function would throw; a button added without an action does nothing.
    if (action)
        action(delegate);
}

void TWWhyNoMediaView::removeButtonConstraints()
{
    if (!m_buttonConstraints)
        return;
    // removeItem only detaches the layout, so it is deleted by hand. That also deletes the nested
    // column and the stretches, but not the buttons, which are children of the view.
    m_layout->removeItem(m_buttonConstraints);
    delete m_buttonConstraints.data();
    m_buttonConstraints = nullptr;
}

// Several changes in a row share one rebuild: adding three buttons sets the flag once and queues
// one timer. With the view as context, the timer does not fire after the view is destroyed.
void TWWhyNoMediaView::setNeedsUpdateConstraints()
{
    if (m_needsUpdateConstraints)
        return;
    m_needsUpdateConstraints = true;
    QTimer::singleShot(0, this, [this] { updateConstraintsIfNeeded(); });
}

void TWWhyNoMediaView::updateConstraintsIfNeeded()
{
    if (!m_needsUpdateConstraints)
        return;
    // If showEvent or a caller gets here before the queued timer, the timer finds the flag cleared
    // and does nothing.
    m_needsUpdateConstraints = false;
    updateConstraints();
}

void TWWhyNoMediaView::showEvent(QShowEvent *event)
{
    // Done before the base handler, so a panel shown right after its buttons were added does not
    // wait for the timer to get its column.
    updateConstraintsIfNeeded();
    QWidget::showEvent(event);
}

void TWWhyNoMediaView::updateConstraints()
{
    removeButtonConstraints();
    // Below the explanatory text: the column, 24 points down, its buttons at standard spacing, 24 points above the
    // bottom. The column is as wide as its widest button, and every button takes its full width, so all are equally
    // wide; each is at least 132 points wide, and the column keeps 24 points from the sides while it can (the
    // panel's margins), shrinking its buttons no further than 132. Stretches on both sides centre it.
    auto *constraints = new QHBoxLayout;
    auto *column = new QVBoxLayout;
    column->setSpacing(StandardButtonSpacing);
    column->setContentsMargins(0, ButtonColumnMargin, 0, 0);
    for (QPushButton *button : std::as_const(m_buttons)) {
        // The larger of the two minimums wins: a template minimum of 150 gives 150, one of 100
        // gives 132.
        button->setMinimumWidth(std::max(MinimumButtonWidth, m_templateButton->minimumWidth()));
        column->addWidget(button);
    }
    constraints->addStretch(1);
    constraints->addLayout(column);
    constraints->addStretch(1);
    // Without buttons the panel ends below the text.
    m_layout->setContentsMargins(PanelMargin, PanelMargin, PanelMargin, m_buttons.isEmpty() ? PanelMargin : 0);
    if (!m_buttons.isEmpty()) {
        column->setContentsMargins(0, ButtonColumnMargin, 0, ButtonColumnMargin);
        m_layout->addLayout(constraints);
        m_buttonConstraints = constraints;
    } else {
        // It was never installed and has no parent, so it is deleted here, and the column inside
        // it goes too.
        delete constraints;
    }
    // Tells a surrounding layout that the size hint may have changed.
    updateGeometry();
}

void TWWhyNoMediaView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = palette().color(QPalette::Base);
    background.setAlphaF(0.9f);
    QColor border = palette().color(QPalette::Text);
    border.setAlphaF(0.15f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(background);
    // A pen 1 wide is centred on its path, so the half-point inset keeps the border inside the
    // widget: at a width of 200 the path runs from 0.5 to 199.5 and the stroke covers 0 to 200.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CornerRadius, CornerRadius);
}
