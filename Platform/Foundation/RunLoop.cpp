#include "RunLoop.h"

#include "Dispatch.h"
#include "Timer.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <algorithm>
#include <atomic>
#include <vector>

namespace foundation {

namespace {

struct EndOfPassAction {
    RunLoop::Token token = 0;
    int order = 0;
    std::function<void()> action;
    std::atomic<bool> removed = false;
    // Held by the main thread while the action runs.
    QMutex running;
};

// Never destroyed: owners that live until exit may still remove their actions from static destructors.
struct Registry {
    QMutex mutex;
    std::atomic<RunLoop::Token> lastToken = 0;
    std::vector<std::shared_ptr<EndOfPassAction>> actions; // by order, then by token
};

Registry &registry()
{
    static Registry *instance = new Registry;
    return *instance;
}

struct IdleWait {
    RunLoop::Token token = 0;
    std::shared_ptr<Timer> timer;
    std::function<void(bool)> action;
};

// Watches the main thread's events: whether a pass did any work, which windows are shown, and whether the window
// system spoke while idle waits are pending. Lives as a child of the application object.
class MainLoopMonitor : public QObject {
public:
    explicit MainLoopMonitor(QCoreApplication *application) : QObject(application)
    {
        application->installEventFilter(this);
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(application->thread());
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &MainLoopMonitor::endPass);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &MainLoopMonitor::endPass);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_runningActions)
            m_passDidWork = true;
        if (event->type() == QEvent::Show && watched->isWindowType()) {
            if (std::find(m_windows.begin(), m_windows.end(), watched) == m_windows.end())
                m_windows.emplace_back(watched);
        }
        if (event->spontaneous() && !m_idleWaits.empty())
            endIdleWaits();
        return false;
    }

    RunLoop::Mode windowMode()
    {
        std::erase_if(m_windows,
                      [](const QPointer<QObject> &window) { return !window || !window->property("visible").toBool(); });
        RunLoop::Mode mode = RunLoop::Mode::Default;
        for (const QPointer<QObject> &window : m_windows) {
            if (window->property("modality").toInt() == Qt::ApplicationModal)
                return RunLoop::Mode::ModalPanel;
            const auto flags = Qt::WindowFlags(window->property("flags").toInt());
            if ((flags & Qt::WindowType_Mask) == Qt::Popup)
                mode = RunLoop::Mode::EventTracking;
        }
        return mode;
    }

    void wakeForNewPass()
    {
        QMetaObject::invokeMethod(
            this, [] {}, Qt::QueuedConnection);
    }

    std::vector<RunLoop::Mode> scopes;

    void addIdleWait(IdleWait wait) { m_idleWaits.push_back(std::move(wait)); }

    std::function<void(bool)> takeIdleWait(RunLoop::Token token)
    {
        auto found = std::find_if(m_idleWaits.begin(), m_idleWaits.end(),
                                  [token](const IdleWait &wait) { return wait.token == token; });
        if (found == m_idleWaits.end())
            return {};
        found->timer->invalidate();
        std::function<void(bool)> action = std::move(found->action);
        m_idleWaits.erase(found);
        return action;
    }

private:
    void endPass()
    {
        if (m_runningActions || !m_passDidWork)
            return;
        m_passDidWork = false;
        std::vector<std::shared_ptr<EndOfPassAction>> actions;
        {
            Registry &shared = registry();
            QMutexLocker locker(&shared.mutex);
            actions = shared.actions;
        }
        m_runningActions = true;
        struct Reset {
            bool &flag;
            ~Reset() { flag = false; }
        } reset{m_runningActions};
        for (const std::shared_ptr<EndOfPassAction> &entry : actions) {
            QMutexLocker running(&entry->running);
            if (!entry->removed)
                entry->action();
        }
    }

    void endIdleWaits()
    {
        std::vector<IdleWait> waits;
        waits.swap(m_idleWaits);
        for (IdleWait &wait : waits) {
            wait.timer->invalidate();
            // Not from inside the event filter: the event is still being delivered.
            dispatchAsyncMain([action = std::move(wait.action)] { action(false); });
        }
    }

    bool m_passDidWork = true;
    bool m_runningActions = false;
    std::vector<QPointer<QObject>> m_windows;
    std::vector<IdleWait> m_idleWaits;
};

QPointer<MainLoopMonitor> mainLoopMonitor;

void installMainLoopMonitor()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!mainLoopMonitor && application && isMainThread())
        mainLoopMonitor = new MainLoopMonitor(application);
}

// Installed with the application object, so the first windows and passes are seen too.
Q_COREAPP_STARTUP_FUNCTION(installMainLoopMonitor)

MainLoopMonitor *monitor()
{
    installMainLoopMonitor();
    return mainLoopMonitor;
}

} // namespace

RunLoop::Token RunLoop::addEndOfPassAction(std::function<void()> action, int order)
{
    if (!action)
        return 0;
    auto entry = std::make_shared<EndOfPassAction>();
    entry->order = order;
    entry->action = std::move(action);
    Registry &shared = registry();
    QMutexLocker locker(&shared.mutex);
    entry->token = ++shared.lastToken;
    const auto position = std::upper_bound(shared.actions.begin(), shared.actions.end(), order,
                                           [](int value, const auto &other) { return value < other->order; });
    shared.actions.insert(position, entry);
    return entry->token;
}

void RunLoop::removeEndOfPassAction(Token token)
{
    std::shared_ptr<EndOfPassAction> entry;
    {
        Registry &shared = registry();
        QMutexLocker locker(&shared.mutex);
        const auto found = std::find_if(shared.actions.begin(), shared.actions.end(),
                                        [token](const auto &each) { return each->token == token; });
        if (found == shared.actions.end())
            return;
        entry = *found;
        entry->removed = true;
        shared.actions.erase(found);
    }
    // The owner of an action that is running on the main thread may go as soon as this returns: wait until it ends.
    // On the main thread the action is either not running or is the caller itself.
    if (!isMainThread())
        QMutexLocker wait(&entry->running);
}

RunLoop::Mode RunLoop::currentMode()
{
    MainLoopMonitor *loop = monitor();
    if (!loop)
        return Mode::Default;
    if (!loop->scopes.empty())
        return loop->scopes.back();
    return loop->windowMode();
}

RunLoop::ModeScope::ModeScope(Mode mode)
{
    if (MainLoopMonitor *loop = monitor())
        loop->scopes.push_back(mode);
}

RunLoop::ModeScope::~ModeScope()
{
    if (MainLoopMonitor *loop = monitor(); loop && !loop->scopes.empty()) {
        loop->scopes.pop_back();
        // What waited for the default mode runs at the end of the next pass; make sure there is one.
        loop->wakeForNewPass();
    }
}

RunLoop::Token RunLoop::waitForIdle(std::chrono::milliseconds quietPeriod, std::function<void(bool idle)> action)
{
    MainLoopMonitor *loop = monitor();
    if (!loop || !action)
        return 0;
    const Token token = ++registry().lastToken;
    auto timer = Timer::scheduledTimer(
        quietPeriod, false,
        [token] {
            if (MainLoopMonitor *loop = monitor()) {
                if (std::function<void(bool)> action = loop->takeIdleWait(token))
                    action(currentMode() == Mode::Default);
            }
        },
        Timer::Modes::Common);
    loop->addIdleWait({token, std::move(timer), std::move(action)});
    return token;
}

void RunLoop::cancelIdleWait(Token token)
{
    if (MainLoopMonitor *loop = monitor())
        loop->takeIdleWait(token);
}

} // namespace foundation
