/*
 * A clickable bar that heads one details section and mirrors its state. setSectionViewController
 * observes the section's title, editing state and edit button, and the callbacks copy these into
 * the bar and its cell, which does the drawing. The mouse handlers run their own press tracking in
 * place of the base class's: a completed click first toggles editing if it began on the image,
 * then invokes the target's action, then emits clicked.
 */
#include "TWDetailsSeparatorButton.h"

#include "ObservationToken.h"
#include "Popover.h"
#include "TWDetailsCommonSectionViewController.h"
#include "TWPopoverContentView.h"

#include <QtCore/QLocale>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace {

// Every word with a capital first letter and the rest in lower case, as the locale writes them.
QString capitalizedString(const QString &text, const QLocale &locale)
{
    QString result;
    result.reserve(text.size());
    bool atWordStart = true;
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i).isSpace()) {
            result += text.at(i++);
            atWordStart = true;
            continue;
        }
        // Only white space separates words, and it is copied unchanged. "3 BOOKS" becomes "3
        // Books", while "SCI-FI" becomes "Sci-fi", as a hyphen starts no new word.
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QString word = text.mid(i, end - i);
        result += locale.toUpper(word.left(1)) + locale.toLower(word.mid(1));
        i = end;
        atWordStart = false;
    }
    Q_UNUSED(atWordStart)
    return result;
}

} // namespace

TWDetailsSeparatorButton::TWDetailsSeparatorButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

TWDetailsSeparatorButton::~TWDetailsSeparatorButton()
{
    m_editingObserver.reset();
    m_showsEditButtonObserver.reset();
    m_titleObserver.reset();
}

void TWDetailsSeparatorButton::setSectionViewController(TWDetailsCommonSectionViewController *section)
{
    if (m_sectionViewController == section)
        return;
    // The old section's observers go before the pointer changes, so none of them can report to the
    // bar once it belongs to another section.
    m_editingObserver.reset();
    m_showsEditButtonObserver.reset();
    m_titleObserver.reset();
    m_sectionViewController = section;
    if (section) {
        const QPointer<TWDetailsSeparatorButton> self(this);
        const auto follow = [self](const foundation::KeyValueChange &) {
            if (self)
                self->updateState();
        };
        m_editingObserver = section->observe(QStringLiteral("editingDetails"), {}, follow);
        m_showsEditButtonObserver = section->observe(QStringLiteral("showsEditButton"), {}, follow);
        // The bar's title is bound to the section's.
        m_titleObserver = section->observe(QStringLiteral("title"), {}, [self](const foundation::KeyValueChange &) {
            if (self && self->m_sectionViewController)
                self->setTitle(self->m_sectionViewController->title());
        });
        setTitle(section->title());
    }
    // The observers are registered without an initial call, so the state is fetched once here.
    // This also covers a null section, which reads as not editing and without an image.
    updateState();
}

void TWDetailsSeparatorButton::updateState()
{
    const bool on = m_sectionViewController && m_sectionViewController->isEditingDetails();
    const bool showsImage = m_sectionViewController && m_sectionViewController->showsEditButton();
    m_cell.setOn(on);
    m_cell.setShowsImage(showsImage);
    setAccessibleDescription(showsImage ? tr("Click the pencil to edit") : QString());
    update();
}

void TWDetailsSeparatorButton::setTitle(const QString &title)
{
    m_title = capitalizedString(title, QLocale());
    setText(m_title);
    setAccessibleName(m_title);
    update();
}

// The action is the bare method name, as QMetaObject::invokeMethod expects, without the SLOT
// macro. The method must be a slot or invokable and take one QObject pointer, which receives the
// bar.
void TWDetailsSeparatorButton::setTarget(QObject *target, const QByteArray &action)
{
    m_target = target;
    m_action = action;
}

// The nearest popover content view among the ancestors decides, and the search stops there: if its
// popover is missing or not shown, the answer is false.
bool TWDetailsSeparatorButton::clipsToRoundedCorners() const
{
    for (const QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (const auto *content = qobject_cast<const TWPopoverContentView *>(ancestor))
            return content->containingPopover() != nullptr && content->containingPopover()->isShown();
    return false;
}

QSize TWDetailsSeparatorButton::sizeHint() const
{
    return QSize(-1, intrinsicHeight);
}

QSize TWDetailsSeparatorButton::minimumSizeHint() const
{
    return QSize(0, intrinsicHeight);
}

void TWDetailsSeparatorButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    m_cell.setCellHeight(height());
}

bool TWDetailsSeparatorButton::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void TWDetailsSeparatorButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QPainterPath clip;
    if (clipsToRoundedCorners()) {
        // The popover's content bounds with its rounded corners, in the bar's coordinates.
        for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            if (qobject_cast<TWPopoverContentView *>(ancestor)) {
                // Mapping the ancestor's origin into the bar gives the offset between them: a bar
                // at (0, 40) in the content gets a rectangle starting at (0, -40). The path
                // therefore describes the whole content area, not just the bar. Outside a shown
                // popover it stays empty.
                const QRectF content(mapFrom(ancestor, QPoint(0, 0)), QSizeF(ancestor->size()));
                clip.addRoundedRect(content, 4, 4);
                break;
            }
        }
    }
    m_cell.drawWithFrame(painter, QRectF(rect()), *this, m_title, clip);
}

void TWDetailsSeparatorButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_tracking = true;
    // The state at the press is remembered so that the release sets the opposite of what the user
    // clicked on, even if editing changed in between.
    m_pressStateWasOn = m_cell.isOn();
    m_pressInImage = m_cell.imageRectForBounds(QRectF(rect())).contains(event->position());
    m_cell.setHighlightOnlyImageRect(m_pressInImage);
    m_cell.setHighlighted(true);
    update();
    event->accept();
}

void TWDetailsSeparatorButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking)
        return;
    // Tracking ends when the mouse leaves the bar.
    const bool inside = rect().contains(event->position().toPoint());
    // m_tracking stays set while the mouse is outside, so dragging back in highlights the bar
    // again, and a release inside still counts as a click.
    if (m_cell.isHighlighted() != inside) {
        m_cell.setHighlighted(inside);
        update();
    }
}

void TWDetailsSeparatorButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking) {
        event->ignore();
        return;
    }
    m_tracking = false;
    const bool completed = rect().contains(event->position().toPoint());
    m_cell.setHighlighted(false);
    m_cell.setHighlightOnlyImageRect(false);
    update();
    if (!completed) {
        // Neither on the image nor completed inside the bar: whoever is behind may take it.
        event->ignore();
        return;
    }
    // Toggling editing or running the action may lead to the bar's deletion, so the pointer is
    // tested again before each later step that touches a member or emits.
    const QPointer<TWDetailsSeparatorButton> self(this);
    // Where the press began decides, not where it ended: a press on the image released elsewhere
    // in the bar still toggles editing.
    if (m_pressInImage && m_sectionViewController)
        m_sectionViewController->setEditingDetails(!m_pressStateWasOn);
    // The bar itself is no toggle: its action scrolls.
    if (self && m_target && !m_action.isEmpty())
        QMetaObject::invokeMethod(m_target, m_action.constData(), Q_ARG(QObject *, this));
    if (self)
        emit clicked();
}
