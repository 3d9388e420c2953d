/*
 * Shows the progress of a long operation in a sheet over its document's window and keeps that
 * window modal meanwhile. A lock-guarded registry holds at most one newly created panel per
 * document and keeps it alive until it is ordered out. The operation creates the panel, orders it
 * in, calls runModalSession between pieces of work so that events are handled, and finally orders
 * it out. Properties may be set before the window exists: they're held in members, and loadWindow
 * copies them into the widgets.
 */
#include "TWHUDProgressPanelWindowController.h"

#include "Document.h"
#include "ModalSession.h"
#include "SheetPresenter.h"
#include "StringTable.h"
#include "TWAnimatedIconLayer.h"
#include "TWExpectImageNamed.h"
#include "TWFontNamed.h"
#include "TWHUDProgressIndicator.h"
#include "Timer.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

using Controller = TWHUDProgressPanelWindowController;

namespace {

// The panel as laid out in its window; hiding the status line and Cancel takes away their row and its spacing.
constexpr int PanelWidth = 380;
// The height is the exact sum of the layout: margins 12 + 12, title 18, icon row 48, bar 16,
// bottom row 28 and three spacings of 8 make 158. Changing one of these means changing this too.
constexpr int PanelHeight = 158;
// The bottom row's 28 plus the spacing of 8 above it.
constexpr int StatusAndCancelHeight = 36;
constexpr int BottomRowHeight = 28;
constexpr int ImageSide = 32;
constexpr QSize IconViewSize(96, 48);
// A synchronous redraw of the bar at most this often, in seconds.
constexpr double ForcedDisplayInterval = 0.02;

// The shared pointers own the panels, so one stays alive here even when its operation keeps no
// reference.
struct Registry {
    std::mutex lock;
    std::vector<std::shared_ptr<Controller>> panels;
};

Registry &registry()
{
    static Registry *instance = new Registry; // never destroyed: panels may outlive static destruction order
    return *instance;
}

// Only the difference between two readings is used, to space out forced redraws.
double systemUptime()
{
    return std::chrono::duration<double>(foundation::Timer::now().time_since_epoch()).count();
}

// The sheet window: dark and see-through, placed at the top of its parent window. It never closes by itself: the
// Escape key (or a request to close) counts as a press on Cancel while Cancel can be pressed, and does nothing
// otherwise; the operation orders the panel out.
class PanelWindow : public QDialog {
public:
    PanelWindow() : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {}

    QPointer<QPushButton> cancelButton;

    void reject() override
    {
        // Escape and a close request both arrive through reject; leaving out the base call keeps
        // the dialog open. A hidden Cancel isn't visible, so it can't be pressed this way either.
        // The operation closes the panel with done, which doesn't pass through here.
        if (cancelButton && cancelButton->isVisible() && cancelButton->isEnabled())
            cancelButton->click();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Source mode replaces the pixels instead of blending, so repeated paints stay at 75 %
        // black and don't build up to opaque.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.75f));
    }

    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        if (QWidget *parent = parentWidget()) {
            const QRect area = parent->window()->geometry();
            // Centred across the parent and flush with its top: for a parent 1000 wide at x = 100,
            // the panel of 380 goes to 100 + 310 = 410.
            move(area.left() + (area.width() - width()) / 2, area.top());
        }
    }
};

QLabel *imageLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The fixed size keeps the icon row's layout steady even when there is no image.
    label->setFixedSize(ImageSide, ImageSide);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Returns null when the document already has a panel, so callers must check. The search and the
// insertion happen under one lock, so two simultaneous calls can't both create one.
std::shared_ptr<Controller> Controller::createHUDWindowControllerForDocument(appkit::Document *document)
{
    std::shared_ptr<Controller> panel;
    {
        Registry &panels = registry();
        const std::lock_guard<std::mutex> guard(panels.lock);
        for (const std::shared_ptr<Controller> &existing : panels.panels)
            if (existing->progressDocument() == document)
                return nullptr;
        panel = std::make_shared<Controller>(Passkey(), document);
        panels.panels.push_back(panel);
    }
    // No window exists yet, so the image names set below are only remembered; the images are
    // looked up when the window loads.
    panel->setAnimatedIconBaseName(QStringLiteral("hud-radiowaves"));
    panel->setDuration(1.0);
    panel->setLeftImagePath(QStringLiteral("hud-icon-bl2"));
    panel->setRightImagePath(QStringLiteral("hud-icon-bl2"));
    panel->setIndeterminate(true);
    return panel;
}

std::shared_ptr<Controller> Controller::existingHUDWindowControllerForDocument(appkit::Document *document)
{
    Registry &panels = registry();
    const std::lock_guard<std::mutex> guard(panels.lock);
    // The caller shares ownership, so the panel found stays valid even if it is ordered out in the
    // meantime.
    for (const std::shared_ptr<Controller> &existing : panels.panels)
        if (existing->progressDocument() == document)
            return existing;
    return nullptr;
}

Controller::TWHUDProgressPanelWindowController(Passkey, appkit::Document *document) : m_progressDocument(document)
{
    setObjectName(windowNibName());
}

Controller::~TWHUDProgressPanelWindowController()
{
    // The session was built on the window, so this reference to it is dropped before the window is
    // deleted.
    m_modalSession.reset();
    delete m_window.data();
}

void Controller::setTitle(const QString &title)
{
    m_title = title;
    // loadWindow sets the title field, the window and the bar together, so this one check covers
    // all three.
    if (m_titleField) {
        m_titleField->setText(title);
        m_window->setWindowTitle(title);
        m_progressIndicator->setAccessibleName(title);
    }
}

void Controller::setStatusMessage(const QString &message)
{
    m_statusMessage = message;
    if (m_statusField)
        m_statusField->setText(message);
}

void Controller::setLeftImagePath(const QString &name)
{
    m_leftImagePath = name;
    showImages();
}

void Controller::setRightImagePath(const QString &name)
{
    m_rightImagePath = name;
    showImages();
}

void Controller::showImages()
{
    const auto show = [](QLabel *view, const QString &name) {
        if (!view)
            return;
        // An empty name clears the view silently; a name that can't be found clears it too, but is
        // logged.
        const QImage image = name.isEmpty() ? QImage() : TWExpectImageNamed::imageNamed(name, true);
        view->setPixmap(QPixmap::fromImage(image));
    };
    show(m_leftImageView, m_leftImagePath);
    show(m_rightImageView, m_rightImagePath);
}

void Controller::setIndeterminate(bool indeterminate)
{
    if (m_indeterminate == indeterminate)
        return;
    // The member changes before the signal goes out, so a slot that sets the same state again
    // returns at the check above.
    m_indeterminate = indeterminate;
    emit indeterminateChanged(indeterminate);
    if (m_progressIndicator)
        m_progressIndicator->setIndeterminate(indeterminate);
}

double Controller::normalizedProgress() const
{
    // This is the bar's value, rounded to hundredths, and 0 until the window is loaded.
    return m_progressIndicator ? m_progressIndicator->doubleValue() : 0.0;
}

void Controller::setNormalizedProgress(double progress)
{
    if (!(progress >= 0)) // negative, or not a number
        return;
    TWHUDProgressIndicator *bar = m_progressIndicator;
    if (progress < 1) {
        const double current = bar ? bar->doubleValue() : 0.0;
        const double width = bar ? bar->width() : 0.0;
        // Moves of less than one pixel are skipped. On a bar 348 wide, a step of 0.002 is 0.7
        // pixels and is dropped, while 0.01 is 3.48 and goes through. Without a bar the width is
        // 0, so any fraction below 1 returns here and the panel stays indeterminate. Values of 1
        // and above skip this test, so the end is always passed on.
        if (std::fabs(current - progress) * width < 1)
            return;
    }
    setIndeterminate(false);
    if (bar)
        bar->setDoubleValue(progress);
    const double uptime = systemUptime();
    // An operation that is busy between pumps wouldn't get its bar repainted by the event loop, so
    // it is drawn directly here, at most about 50 times a second. Updates in between stay pending.
    if (uptime - m_lastForceDisplayUptime > ForcedDisplayInterval) {
        if (bar)
            bar->displayIfNeeded();
        m_lastForceDisplayUptime = uptime;
    }
}

void Controller::setHideStatusAndCancel(bool hide)
{
    m_hideStatusAndCancel = hide;
    // The parent is the bottom row, so Cancel disappears with the status line, and Escape then
    // does nothing.
    if (m_statusField)
        m_statusField->parentWidget()->setVisible(!hide);
}

void Controller::setCancelButtonEnabled(bool enabled)
{
    m_cancelButtonEnabled = enabled;
    if (m_cancelButton)
        m_cancelButton->setEnabled(enabled);
}

appkit::Document *Controller::progressDocument() const
{
    return m_progressDocument;
}

void Controller::setProgressDocument(appkit::Document *document)
{
    m_progressDocument = document;
}

QDialog *Controller::window()
{
    // The first call builds all the widgets; until then the setters only store their values.
    if (!m_window)
        loadWindow();
    return m_window;
}

TWHUDProgressIndicator *Controller::progressIndicator() const
{
    return m_progressIndicator;
}

QWidget *Controller::animatedIconView() const
{
    return m_animatedIconView;
}

TWAnimatedIconLayer *Controller::animatedIconLayer() const
{
    return m_animatedIconLayer;
}

void Controller::loadWindow()
{
    // Before loading: the icon animation, from the frames of the base name.
    const QString baseName =
        m_animatedIconBaseName.isEmpty() ? QStringLiteral("hud-radiowaves") : m_animatedIconBaseName;
    // The result may be null, in which case the icon area stays empty. The unique pointer holds
    // the layer until the view that will own it exists.
    std::unique_ptr<TWAnimatedIconLayer> layer = TWAnimatedIconLayer::layerWithIconBaseName(baseName, m_duration);

    auto *window = new PanelWindow;
    window->setObjectName(windowNibName());
    window->setFixedSize(PanelWidth, PanelHeight);
    QPalette palette = window->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    window->setPalette(palette);

    auto *title = new QLabel(window);
    title->setObjectName(QStringLiteral("titleField"));
    title->setFont(TWSystemFont(13, true));
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(18);

    auto *iconRow = new QHBoxLayout;
    iconRow->setSpacing(12);
    auto *left = imageLabel(window);
    left->setObjectName(QStringLiteral("leftImageView"));
    auto *iconView = new QWidget(window);
    iconView->setObjectName(QStringLiteral("animatedIconView"));
    iconView->setFixedSize(IconViewSize);
    auto *right = imageLabel(window);
    right->setObjectName(QStringLiteral("rightImageView"));
    iconRow->addStretch(1);
    iconRow->addWidget(left);
    iconRow->addWidget(iconView);
    iconRow->addWidget(right);
    iconRow->addStretch(1);

    auto *bar = new TWHUDProgressIndicator(window);
    bar->setObjectName(QStringLiteral("progressIndicator"));

    auto *bottomRow = new QWidget(window);
    bottomRow->setFixedHeight(BottomRowHeight);
    auto *bottomLayout = new QHBoxLayout(bottomRow);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    auto *status = new QLabel(bottomRow);
    status->setObjectName(QStringLiteral("statusField"));
    status->setFont(TWSystemFont(11));
    QPalette statusPalette = status->palette();
    statusPalette.setColor(QPalette::WindowText, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    status->setPalette(statusPalette);
    // The label's text has no say in the row's width, so a long message can't squeeze Cancel.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *cancel = new QPushButton(foundation::localizedString(QStringLiteral("Cancel")), bottomRow);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancel->text());
    cancel->setFont(TWSystemFont(12));
    // Push buttons in a dialog are auto-default, which would let the Return key cancel the
    // operation.
    cancel->setAutoDefault(false);
    cancel->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgba(255, 255, 255, 30); border: 1px solid rgba(255, 255, 255, 120);"
        " border-radius: 10px; padding: 2px 16px; min-height: 18px; }"
        " QPushButton:pressed { background: rgba(255, 255, 255, 80); }"
        " QPushButton:focus { border-color: rgba(150, 190, 255, 230); }"
        " QPushButton:disabled { color: rgba(255, 255, 255, 90); border-color: rgba(255, 255, 255, 50); }"));
    bottomLayout->addWidget(status, 1);
    bottomLayout->addWidget(cancel);
    // PanelWindow::reject presses this button for Escape.
    window->cancelButton = cancel;
    QObject::connect(cancel, &QPushButton::clicked, this, [this, cancel] { this->cancel(cancel); });

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addLayout(iconRow);
    layout->addWidget(bar);
    layout->addWidget(bottomRow);

    // The members must be set before the setters below run, since those touch the widgets only
    // through them.
    m_window = window;
    m_titleField = title;
    m_statusField = status;
    m_leftImageView = left;
    m_rightImageView = right;
    m_cancelButton = cancel;
    m_progressIndicator = bar;
    m_animatedIconView = iconView;
    // What the window shows of the panel's properties.
    setTitle(m_title);
    setStatusMessage(m_statusMessage);
    showImages();
    setCancelButtonEnabled(m_cancelButtonEnabled);
    setHideStatusAndCancel(m_hideStatusAndCancel);
    if (layer) {
        // The view becomes the layer's owner before the unique pointer lets go, so the layer is
        // deleted exactly once.
        layer->setParent(iconView);
        m_animatedIconLayer = layer.release();
    }
    windowDidLoad();
}

void Controller::windowDidLoad()
{
    QDialog *window = m_window;
    // Needed for the 75 % black background to let the screen through, and set before the window is
    // first shown.
    window->setAttribute(Qt::WA_TranslucentBackground);
    // Without the bottom row the window shrinks from 158 to 122.
    if (m_hideStatusAndCancel)
        window->setFixedSize(window->width(), window->height() - StatusAndCancelHeight);
    // Laying out now gives the icon view its final place and size before the layer and the bar are
    // used.
    window->layout()->activate();
    if (m_animatedIconLayer) {
        m_animatedIconLayer->setGeometry(m_animatedIconView->rect());
        m_animatedIconLayer->show();
        m_animatedIconLayer->update();
    }
    m_progressIndicator->setIndeterminate(m_indeterminate);
    m_progressIndicator->repaint();
}

void Controller::orderInProgressPanelAndBeginModalSession()
{
    // A second call while the panel is up changes nothing.
    if (m_modalSession)
        return;
    if (m_statusMessage.isNull())
        setStatusMessage(QStringLiteral(""));
    // Before the first loading there is no bar, so this returns early and leaves the panel
    // indeterminate. On a window already loaded, it takes a bar that has advanced back to 0.
    setNormalizedProgress(0);
    QDialog *panel = window();
    QWidget *documentWindow = m_progressDocument ? m_progressDocument->windowForSheet() : nullptr;
    const std::weak_ptr<Controller> weakSelf = weak_from_this();
    // The callback holds the controller and the window weakly, so it neither prolongs their lives
    // nor touches one that is gone.
    appkit::SheetPresenter::beginSheet(panel, documentWindow, [weakSelf, panel = QPointer<QDialog>(panel)](int code) {
        if (const std::shared_ptr<Controller> self = weakSelf.lock())
            self->didEndSheet(panel, code, nullptr);
    });
    m_modalSession = std::make_shared<appkit::ModalSession>(panel);
}

int Controller::runModalSession()
{
    // Without a session, or when called from inside a running pump, nothing is pumped: the answer
    // is Stop after a cancel and Continue otherwise.
    if (!m_modalSession || m_pumping)
        return m_userCancelled ? appkit::ModalSession::Stop : appkit::ModalSession::Continue;
    // Whatever runs during the pump may order the panel out or drop the operation's last reference to it.
    const std::shared_ptr<Controller> self = shared_from_this();
    const std::shared_ptr<appkit::ModalSession> session = m_modalSession;
    m_pumping = true;
    // Declared after `self`, the guard runs before that reference is released, so the flag is
    // cleared while the controller still exists.
    const auto endPump = qScopeGuard([this] { m_pumping = false; });
    return session->run();
}

int Controller::runModalSessionWithProgressPercent(double fraction, const QString &message)
{
    // Both values are set before the pump, so the events it handles can already paint them.
    setNormalizedProgress(fraction);
    setStatusMessage(message);
    return runModalSession();
}

void Controller::orderOutProgressPanelAndEndModalSession()
{
    // The registry may hold the last reference; without this one, the erase below could destroy
    // the controller in the middle of the call.
    const std::shared_ptr<Controller> self = shared_from_this();
    {
        Registry &panels = registry();
        const std::lock_guard<std::mutex> guard(panels.lock);
        // This happens even without a session, so a panel that was never shown also frees its
        // document for a new one.
        std::erase(panels.panels, self);
    }
    if (!m_modalSession)
        return;
    // The move empties the member, so a nested call during done returns at the check above.
    const std::shared_ptr<appkit::ModalSession> session = std::move(m_modalSession);
    // The sheet ends first, so that giving the window back its own modality does not show it again.
    if (m_window)
        m_window->done(0);
    session->end();
}

void Controller::cancel(QObject *)
{
    // The handler may order the panel out, and m_userCancelled is still written after it.
    const std::shared_ptr<Controller> self = shared_from_this();
    if (m_modalSession)
        m_modalSession->stop();
    // The handler is taken out before it is called, so a second press, or a press from within it,
    // doesn't run it again.
    const std::function<void()> handler = std::exchange(m_cancelHandler, nullptr);
    if (handler)
        handler();
    // From here on, runModalSession answers Stop even when the session is gone.
    m_userCancelled = true;
}

void Controller::didEndSheet(QWidget *sheet, int, void *)
{
    // The window may already have been deleted, which makes the pointer null.
    if (sheet)
        sheet->hide();
}
