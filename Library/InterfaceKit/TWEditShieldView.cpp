/*
 * Darkens what lies beneath with translucent black and swallows mouse presses, turning each into a
 * request to the document to end editing. Showing fades in by animating the alphaValue property,
 * whose setter repaints; hiding is immediate and resets the alpha, so the next fade starts from 0.
 */
#include "TWEditShieldView.h"

#include "TWLibraryWindowDocument.h"

#include <QtCore/QPropertyAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace {
constexpr double shownAlpha = 0.33;
// The platform's standard implicit animation length, in milliseconds.
constexpr int fadeInDuration = 250;
} // namespace

TWEditShieldView::TWEditShieldView(QWidget *parent) : QWidget(parent)
{
    // Only the colour is drawn, never any content.
    setAttribute(Qt::WA_NoSystemBackground);
    // Calls the base class because the override returns early for a widget that is already hidden.
    // The explicit hide keeps the shield from appearing along with its parent.
    QWidget::setVisible(false);
}

TWEditShieldView::~TWEditShieldView() = default;

TWLibraryWindowDocument *TWEditShieldView::libraryDocument() const
{
    return dynamic_cast<TWLibraryWindowDocument *>(m_libraryDocument.data());
}

QVariantAnimation *TWEditShieldView::showAnimation() const
{
    return m_showAnimation;
}

void TWEditShieldView::setAlphaValue(double alpha)
{
    if (alpha == m_alphaValue)
        return;
    m_alphaValue = alpha;
    update();
}

void TWEditShieldView::setVisible(bool visible)
{
    // Compares with the shield's own hidden flag, not isVisible(), which is also false while a
    // parent is hidden. A repeated show does not restart the fade.
    if (visible == !isHidden())
        return;
    if (visible) {
        QWidget::setVisible(true);
        if (m_showAnimation)
            m_showAnimation->stop();
        m_showAnimation = nullptr;
        auto *animation = new QPropertyAnimation(this, "alphaValue", this);
        animation->setDuration(fadeInDuration);
        animation->setStartValue(m_alphaValue);
        animation->setEndValue(shownAlpha);
        m_showAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    // Stopped before the alpha is reset, since a running fade would raise it again.
    if (m_showAnimation)
        m_showAnimation->stop();
    m_showAnimation = nullptr;
    setAlphaValue(0);
    QWidget::setVisible(false);
}

void TWEditShieldView::paintEvent(QPaintEvent *event)
{
    if (m_alphaValue <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_alphaValue);
    painter.fillRect(event->rect(), Qt::black);
}

void TWEditShieldView::mousePressEvent(QMouseEvent *event)
{
    // An accepted press does not travel on to the parent widget.
    event->accept();
    if (TWLibraryWindowDocument *document = libraryDocument())
        document->displayedSourceForceEndEditing();
}
