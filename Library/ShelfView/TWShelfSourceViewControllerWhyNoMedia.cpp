// The message over a shelf without items: shown when the shelf has no items at all and the shelf has something to
// say, placed in the current style's page and centred on the shelf.

#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "ObservationToken.h"
#include "TWWhyNoMediaView.h"

#include <QtCore/QEvent>
#include <QtWidgets/QStackedWidget>

#include <algorithm>
#include <functional>

namespace {

constexpr int whyNoMediaViewMaximumWidth = 500;
constexpr int whyNoMediaViewHorizontalInset = 12;

const QString shelfMediaArrayControllerPrefix = QStringLiteral("shelfMediaArrayController.");

// Places the message again whenever the shelf's view is resized or the message's content asks for a new size.
class WhyNoMediaViewPlacement : public QObject {
public:
    WhyNoMediaViewPlacement(QObject *parent, std::function<void()> reposition)
        : QObject(parent), m_reposition(std::move(reposition))
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            m_reposition();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_reposition;
};

} // namespace

QStringList TWShelfSourceViewController::shelfSourceKeyPathsAffectingWhyNoMediaView() const
{
    return {QStringLiteral("shelfMediaArrayController.arrangedObjects")};
}

bool TWShelfSourceViewController::populateWhyNoMediaView()
{
    return false;
}

void TWShelfSourceViewController::awakeWhyNoMediaView()
{
    if (!m_whyNoMediaView || !m_tabView)
        return;
    m_whyNoMediaView->hide();
    m_whyNoMediaView->setMaximumWidth(whyNoMediaViewMaximumWidth);
    auto *placement = new WhyNoMediaViewPlacement(m_tabView, [this] {
        if (m_whyNoMediaView && !m_whyNoMediaView->isHidden())
            positionWhyNoMediaView();
    });
    // The tab view's parent is the shelf's view (this runs while the view is being made).
    m_tabView->parentWidget()->installEventFilter(placement);
    m_whyNoMediaView->installEventFilter(placement);
    positionWhyNoMediaView();

    const auto update = [this](const foundation::KeyValueChange &) { updateWhyNoMediaViewVisibility(); };
    for (const QString &keyPath : shelfSourceKeyPathsAffectingWhyNoMediaView()) {
        // The controller's own keys are observed on the controller, which lives as long as the view.
        if (keyPath.startsWith(shelfMediaArrayControllerPrefix) && m_shelfMediaArrayController)
            m_whyNoMediaViewObservers.append(
                m_shelfMediaArrayController->observe(keyPath.mid(shelfMediaArrayControllerPrefix.size()), {}, update));
        else
            m_whyNoMediaViewObservers.append(observe(keyPath, {}, update));
    }
    updateWhyNoMediaViewVisibility();
}

void TWShelfSourceViewController::updateWhyNoMediaViewVisibility()
{
    if (!m_whyNoMediaView)
        return;
    // Items hidden by the filters do not count: such a shelf shows an empty list, not the message.
    const bool hasNoMedia =
        m_shelfMediaArrayController ? m_shelfMediaArrayController->content().isEmpty() : media().isEmpty();
    if (hasNoMedia) {
        resetWhyNoMediaView();
        const bool populated = populateWhyNoMediaView();
        m_whyNoMediaView->setVisible(populated);
        if (populated) {
            positionWhyNoMediaView();
            m_whyNoMediaView->raise();
        }
    } else if (!m_whyNoMediaView->isHidden()) {
        m_whyNoMediaView->hide();
        resetWhyNoMediaView();
    }
}

void TWShelfSourceViewController::resetWhyNoMediaView()
{
    if (!m_whyNoMediaView)
        return;
    m_whyNoMediaView->removeAllButtons();
    m_whyNoMediaView->setMessageText(QString());
    m_whyNoMediaView->setInformativeText(QString());
}

void TWShelfSourceViewController::positionWhyNoMediaView()
{
    if (!m_whyNoMediaView || !m_tabView)
        return;
    QWidget *page = m_tabView->currentWidget();
    QWidget *shelfView = m_tabView->parentWidget();
    if (!page || !shelfView)
        return;
    if (m_whyNoMediaView->parentWidget() != page) {
        const bool hidden = m_whyNoMediaView->isHidden();
        m_whyNoMediaView->setParent(page);
        m_whyNoMediaView->setVisible(!hidden);
    }
    // As wide as its content wants, at most 500 and never wider than the shelf less a margin; centred on the shelf.
    const int width = std::max(0, std::min({m_whyNoMediaView->sizeHint().width(), whyNoMediaViewMaximumWidth,
                                            shelfView->width() - whyNoMediaViewHorizontalInset}));
    const int height = m_whyNoMediaView->hasHeightForWidth() ? m_whyNoMediaView->heightForWidth(width)
                                                             : m_whyNoMediaView->sizeHint().height();
    const QPoint centre = page->mapFrom(shelfView, shelfView->rect().center());
    const QRect frame(centre.x() - width / 2, centre.y() - height / 2, width, height);
    if (m_whyNoMediaView->geometry() != frame)
        m_whyNoMediaView->setGeometry(frame);
    if (!m_whyNoMediaView->isHidden())
        m_whyNoMediaView->raise();
}
