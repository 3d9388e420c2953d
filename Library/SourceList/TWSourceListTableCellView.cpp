/*
 * Keeps a row's cell in step with its source and lays out the parts by hand. Observed changes lead
 * to two refreshes, one for name, icon and count and one for the error and progress area. Both end
 * in layoutSubviews, which reads four shared numbers: icon leading, trailing space, and the
 * container's leading and width. The editing transition and the progress state write those
 * numbers, and must do so before the layout runs. Apart from that, file-wide lists gather buttons
 * whose status changed lately, so that one block on the main queue lights and fades them together.
 */
#include "TWSourceListTableCellView.h"

#include "Dispatch.h"
#include "StringTable.h"
#include "SystemLog.h"
#include "TWExpectImageNamed.h"
#include "TWRecentChangeHighlighting.h"
#include "TWSourceListInlineButton.h"
#include "TWSourceListNameTextFieldCell.h"
#include "TWSourceListProgressIndicator.h"
#include "TWSourceListResizingImageView.h"
#include "TWSourceListTableRowView.h"
#include "TWSourceViewController.h"

#include <QtCore/QDateTime>
#include <QtGui/QPixmap>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace {

// The interface's constants, in points.
constexpr double initialIconLeading = 6;
constexpr double initialTrailing = 6;
constexpr double initialContainerLeading = 4;
// The views inside the container keep this width even while the container itself is collapsed to
// 0.
constexpr double initialContainerWidth = 16;
constexpr double nameSpacing = 5;
constexpr double countSpacing = 4; // collapses with the count button
constexpr double editingIconShift = 13;
constexpr qint64 recentChangeWindow = 1500; // ms
constexpr double recentChangeFade = 1.5;    // s

// The buttons to light up at the next turn of the main queue, shared by every row and favourite button.
QList<TWRecentChangeHighlighting *> &buttonsToFlash()
{
    static QList<TWRecentChangeHighlighting *> buttons;
    return buttons;
}

// Buttons may go away before the turn comes.
QList<QPointer<QObject>> &buttonsToFlashGuards()
{
    // A guard stands at the same index as its button in buttonsToFlash, so both lists must be
    // appended to and emptied together.
    static QList<QPointer<QObject>> guards;
    return guards;
}

} // namespace

// The container is declared ahead of the two indicators and the warning button in the class, so it
// exists when they take it as their parent. Moving those fields would break this.
TWSourceListTableCellView::TWSourceListTableCellView(QWidget *parent)
    : TWSourceListCellView(parent), m_imageView(new TWSourceListResizingImageView(this)),
      m_textField(new TWSourceListNameTextFieldCell(this)), m_countButton(new TWSourceListInlineButton(this)),
      m_progressAndWarningContainingView(new QWidget(this)),
      m_determinateProgressIndicator(new TWSourceListProgressIndicator(TWSourceListProgressIndicator::Style::Bar,
                                                                       m_progressAndWarningContainingView)),
      m_indeterminateProgressIndicator(new TWSourceListProgressIndicator(TWSourceListProgressIndicator::Style::Spinning,
                                                                         m_progressAndWarningContainingView)),
      m_warningButton(new QToolButton(m_progressAndWarningContainingView)), m_iconLeading(initialIconLeading),
      m_trailing(initialTrailing), m_containerLeading(initialContainerLeading), m_containerWidth(initialContainerWidth)
{
    m_textField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_warningButton->setAutoRaise(true);
    // A click on the warning leaves the keyboard focus where it was.
    m_warningButton->setFocusPolicy(Qt::NoFocus);
    m_warningButton->setIcon(
        QPixmap::fromImage(TWExpectImageNamed::imageNamed(QStringLiteral("SourceListWarning"), true)));
    m_warningButton->setIconSize({16, 16});
    m_warningButton->setAccessibleName(foundation::localizedString(QStringLiteral("Warning")));
    // The source is looked up at the time of the click, since the cell may have been given another
    // one since it was built.
    connect(m_warningButton, &QToolButton::clicked, this, [this] {
        if (TWSourceViewController *source = objectValue())
            source->showErrorDisplayPopoverRelativeTo(m_warningButton);
    });
    m_determinateProgressIndicator->hide();
    m_indeterminateProgressIndicator->hide();
    m_warningButton->hide();
    m_progressAndWarningContainingView->hide();
    m_countButton->hide();
    // This comes last because it lays out the cell, which touches every child view made above.
    setRowSizeStyle(rowSizeStyle());
}

TWSourceListTableCellView::~TWSourceListTableCellView() = default;

void TWSourceListTableCellView::objectValueDidChange()
{
    TWSourceViewController *source = objectValue();
    if (!source) {
        updateTexts();
        return;
    }
    // Progress and error text share one refresh because an error outranks any progress, so neither
    // can be shown without looking at the other.
    observeObjectValue(QStringLiteral("normalizedProgress"), false, [this] { updateProgressAndWarningIndicator(); });
    observeObjectValue(QStringLiteral("localizedErrorString"), false, [this] { updateProgressAndWarningIndicator(); });
    observeObjectValue(QStringLiteral("statusButtonTitleLastChangedDate"), false, [this] {
        if (objectValue())
            flashButtonIfNecessaryForSource(m_countButton, objectValue());
    });
    for (const char *key : {"title", "statusButtonTitle", "icon", "count"})
        observeObjectValue(QString::fromLatin1(key), false, [this] { updateTexts(); });
    // The new source's present state is shown at once instead of waiting for its next change.
    updateTexts();
    updateProgressAndWarningIndicator();
}

// Refreshes everything taken from the source's texts and icon; without a source the cell goes
// blank and the name is disabled.
void TWSourceListTableCellView::updateTexts()
{
    TWSourceViewController *source = objectValue();
    m_textField->setText(source ? source->title() : QString());
    m_textField->setEnabled(source && source->shouldBeEnabled());
    m_imageView->setImage(source ? source->icon() : QIcon());
    m_countButton->setText(source ? source->statusButtonTitle() : QString());
    // Once editing mode is fully in, a status text that arrives must not bring the count back. An
    // empty text hides the button as well.
    m_countButton->setHidden(editingTransitionValue() == 1 || m_countButton->text().isEmpty());
    updateAccessibleText();
    // The count's width follows its text, so the name and the progress area may have to move.
    layoutSubviews();
}

void TWSourceListTableCellView::setEditingTransitionValue(double t)
{
    TWSourceListCellView::setEditingTransitionValue(t);
    // The row starts its transition with NaN. The base class gets to see it, but it must not reach
    // the layout numbers, where it would spoil the rounding to whole points.
    if (std::isnan(t))
        return;
    // Halfway through, at t = 0.5, the count is half transparent, the icon starts at 12.5 and,
    // with 40 points of trailing controls, the trailing space is 26. The count keeps its place
    // until t is exactly 1, when hiding it frees its width.
    m_countButton->setAlphaValue(1 - t);
    m_countButton->setHidden(t == 1 || m_countButton->text().isEmpty());
    m_iconLeading = initialIconLeading + editingIconShift * t;
    m_trailing = initialTrailing + t * rowWidthOfTrailingControls();
    layoutSubviews();
}

double TWSourceListTableCellView::rowWidthOfTrailingControls() const
{
    // The controls belong to the row, so this works only while the row is the direct parent;
    // otherwise no extra space is reserved.
    auto *row = qobject_cast<TWSourceListTableRowView *>(parentWidget());
    return row ? row->widthOfTrailingControls() : 0.0;
}

void TWSourceListTableCellView::setRowSizeStyle(int rowSizeStyle)
{
    TWSourceListCellView::setRowSizeStyle(rowSizeStyle);
    // Style 1 gives 16 points and style 3 gives 32; any other value falls back to 18.
    const int side = rowSizeStyle == 1 ? 16 : rowSizeStyle == 3 ? 32 : 18;
    m_imageView->setIntrinsicContentSize({side, side});
    layoutSubviews();
}

void TWSourceListTableCellView::setDarkBackground(bool dark)
{
    TWSourceListCellView::setDarkBackground(dark);
    QPalette palette = m_textField->palette();
    // Only the active colour group changes, so the name keeps its other colours when disabled or
    // in an inactive window.
    palette.setColor(QPalette::Active, QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
    m_textField->setPalette(palette);
    m_countButton->setDarkBackground(dark);
    // The indicators look up the row's background while painting, so a repaint is enough to
    // recolour them.
    m_determinateProgressIndicator->update();
    m_indeterminateProgressIndicator->update();
}

void TWSourceListTableCellView::updateProgressAndWarningIndicator()
{
    TWSourceViewController *source = objectValue();
    if (!source)
        return;
    const double progress = source->normalizedProgress();
    enum class State { Warning, Busy, Progress, Idle };
    // The first match wins: an error at progress 0.4 shows the warning. Without an error, 0 means
    // busy, 0.4 shows the bar and 1 shows nothing. A value such as 1.2 is logged and shows
    // nothing, and NaN fails every comparison and stays idle without a log entry.
    State state = State::Idle;
    if (!source->localizedErrorString().isEmpty())
        state = State::Warning;
    else if (progress == 0)
        state = State::Busy;
    else if (progress > 0 && progress < 1)
        state = State::Progress;
    else if (progress < 0 || progress > 1)
        foundation::logToSystem(
            QStringLiteral("Warning: Source %1 has invalid normalizedProgress %2 (should be in range 0-1)")
                .arg(source->description(), QString::number(progress, 'f', 2)));

    m_determinateProgressIndicator->setVisible(state == State::Progress);
    if (state == State::Progress)
        m_determinateProgressIndicator->setDoubleValue(progress);
    if (state == State::Busy)
        m_indeterminateProgressIndicator->startAnimation();
    else
        m_indeterminateProgressIndicator->stopAnimation();
    m_indeterminateProgressIndicator->setVisible(state == State::Busy);
    m_warningButton->setVisible(state == State::Warning);
    if (state == State::Warning)
        m_warningButton->setToolTip(source->localizedErrorString());
    const bool shown = state != State::Idle;
    m_progressAndWarningContainingView->setVisible(shown);
    // Collapsing both numbers when idle gives the name 20 more points.
    m_containerWidth = shown ? initialContainerWidth : 0;
    m_containerLeading = shown ? initialContainerLeading : 0;
    layoutSubviews();
    repaint();
}

void TWSourceListTableCellView::flashButtonIfNecessaryForSource(TWRecentChangeHighlighting *button,
                                                                TWSourceViewController *source)
{
    if (button && source)
        flashButtonIfNecessaryForChangeDate(button, source->statusButtonTitleLastChangedDate());
}

// Waits for the next turn of the main queue before lighting a button, so that buttons reported in
// the same turn start together. With the 1500 ms window, a change 1499 ms old still counts and one
// 1500 ms old does not.
void TWSourceListTableCellView::flashButtonIfNecessaryForChangeDate(TWRecentChangeHighlighting *button,
                                                                    const QDateTime &changed)
{
    if (!button)
        return;
    // A change stamped in the future counts as recent.
    const bool recent = changed.isValid() && changed.msecsTo(QDateTime::currentDateTime()) < recentChangeWindow;
    if (!recent) {
        button->animateHighlightRecentChangeValue(0, 0);
        return;
    }
    QList<TWRecentChangeHighlighting *> &buttons = buttonsToFlash();
    if (buttons.contains(button))
        return;
    // Only the button that finds the list empty queues the block; later ones join the list and are
    // handled by it.
    const bool first = buttons.isEmpty();
    buttons.append(button);
    // The highlighting interface is not itself a QObject, so the cast finds the object to watch. A
    // button that is no QObject gets a null guard and is passed over.
    buttonsToFlashGuards().append(dynamic_cast<QObject *>(button));
    if (!first)
        return;
    foundation::dispatchAsyncMain([] {
        // Both lists are emptied before any button is called, so a button reported from here on
        // queues a block of its own.
        const QList<TWRecentChangeHighlighting *> flashing = std::exchange(buttonsToFlash(), {});
        const QList<QPointer<QObject>> guards = std::exchange(buttonsToFlashGuards(), {});
        for (qsizetype index = 0; index < flashing.size(); ++index)
            if (guards.value(index))
                flashing[index]->setHighlightRecentChangeValue(1);
        // The fades start in a second pass, after every button is lit. The guards are read again
        // because calls to the buttons have run in between.
        for (qsizetype index = 0; index < flashing.size(); ++index)
            if (guards.value(index))
                flashing[index]->animateHighlightRecentChangeValue(0, recentChangeFade);
    });
}

void TWSourceListTableCellView::resizeEvent(QResizeEvent *event)
{
    TWSourceListCellView::resizeEvent(event);
    layoutSubviews();
}

// Works inwards from the right edge and gives the name what is left. At width 200 with an 18-point
// icon, a 24-point count, its spacing and the progress area shown, the count starts at 170, the
// area at 150, and the name runs from 29 to 146.
void TWSourceListTableCellView::layoutSubviews()
{
    const int h = height();
    const QSize icon = m_imageView->intrinsicContentSize();
    m_imageView->setGeometry(static_cast<int>(std::lround(m_iconLeading)), (h - icon.height()) / 2, icon.width(),
                             icon.height());
    double right = width() - m_trailing;
    const QSize count = m_countButton->sizeHint();
    // isHidden reads the button's own flag. isVisible would also be false while the window is not
    // yet shown, and the count would get no width.
    const int countWidth = m_countButton->isHidden() ? 0 : count.width();
    m_countButton->setGeometry(static_cast<int>(std::lround(right - countWidth)), (h - count.height()) / 2, countWidth,
                               count.height());
    right -= countWidth + (m_countButton->collapsesConstraints() ? 0 : countSpacing);
    m_progressAndWarningContainingView->setGeometry(static_cast<int>(std::lround(right - m_containerWidth)),
                                                    (h - 16) / 2, static_cast<int>(m_containerWidth), 16);
    for (QWidget *inside :
         {static_cast<QWidget *>(m_determinateProgressIndicator),
          static_cast<QWidget *>(m_indeterminateProgressIndicator), static_cast<QWidget *>(m_warningButton)})
        inside->setGeometry(0, 0, static_cast<int>(initialContainerWidth), 16);
    right -= m_containerWidth + m_containerLeading;
    const double nameLeft = m_iconLeading + icon.width() + nameSpacing;
    // In a very narrow row the right limit can fall left of the name's start; the width then stops
    // at 0.
    m_textField->setGeometry(static_cast<int>(std::lround(nameLeft)), 0,
                             std::max(0, static_cast<int>(std::lround(right - nameLeft))), h);
}
