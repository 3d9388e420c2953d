/*
 * Watches directory trees through inotify and turns bursts of kernel events into single runs of an
 * action. Events reach a notifier on the main thread, which starts a one-shot timer, and the
 * timer's end runs the action. An inotify watch covers one folder without its subfolders, so
 * changes to the folder structure make the stream walk its trees again. A mutex guards the
 * invalidated flag, the action and the owner, so a running action and an invalidation from another
 * thread exclude each other.
 */
#include "TWFilesystemEventObserver.h"

#include "BKObserverInvalidator.h"
#include "Dispatch.h"
#include "LifetimeOwner.h"
#include "SystemLog.h"
#include "Timer.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the kernel refuse a plain file or a symbolic link given as a
// path, in line with the folder walk, which skips links too.
constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

} // namespace

// The kernel's notifications for every folder of the trees, gathered on the main thread into one callback per
// latency period. Watches follow folders made, moved or removed inside the trees.
class TWFilesystemEventObserver::EventStream {
    using Timer = foundation::Timer;

public:
    EventStream(QStringList roots, Timer::Duration latency, std::function<void()> callback)
        : m_roots(std::move(roots)), m_latency(latency), m_callback(std::move(callback))
    {}

    ~EventStream()
    {
        // The timer's callback must not run after this, and the notifier has to go before the
        // descriptor is closed, because the system may give the same number to another file.
        if (m_pending)
            m_pending->invalidate();
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // False, with the reason logged, when the trees cannot all be watched.
    bool start()
    {
        // Non-blocking is essential: readEvents() reads until nothing is left, and a blocking
        // descriptor would hang the main thread there.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            foundation::logToSystem(QStringLiteral("TWFilesystemEventObserver: cannot watch folders: %1")
                                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        for (const QString &root : std::as_const(m_roots)) {
            // Starting is strict: one folder that cannot be watched fails the whole stream. The
            // descriptor stays open for the destructor to close.
            if (const int error = watchTree(root, m_watches)) {
                foundation::logToSystem(QStringLiteral("TWFilesystemEventObserver: cannot watch %1: %2")
                                            .arg(root, QString::fromLocal8Bit(std::strerror(error))));
                return false;
            }
        }
        // Changes made since the first watch was added wait in the kernel's queue, so connecting
        // the notifier last loses none of them.
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readEvents(); });
        return true;
    }

private:
    // 0, or the errno of the first folder that could not be watched; the rest of the tree is still watched.
    int watchTree(const QString &root, QHash<int, QString> &watches) const
    {
        // A missing root is reported, unlike a missing subfolder, which may have been deleted
        // during the walk.
        int firstError = addWatch(root, watches);
        if (firstError)
            return firstError;
        QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                             QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            const int error = addWatch(folders.next(), watches);
            if (!firstError && error != ENOENT) // one removed meanwhile is no failure
                firstError = error;
        }
        return firstError;
    }

    int addWatch(const QString &path, QHash<int, QString> &watches) const
    {
        const int watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), watchMask);
        if (watch < 0)
            return errno;
        // The kernel returns the same descriptor for a folder it already watches, so with
        // overlapping roots the folder keeps a single entry.
        watches.insert(watch, path);
        return 0;
    }

    void readEvents()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        bool changed = false;
        bool foldersMoved = false;
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                // Records vary in length: a fixed header followed by len bytes of padded name. A
                // 16-byte header with len 16 moves the offset by 32.
                offset += ssize_t(sizeof(inotify_event) + event->len);
                // The kernel sends this when a watch is gone, either with its folder or through
                // inotify_rm_watch(). It is not counted as a change, or the removals made by
                // rewatch() would cause another callback.
                if (event->mask & IN_IGNORED) {
                    m_watches.remove(event->wd);
                    continue;
                }
                changed = true;
                // An overflow means events were dropped, and folder creations may be among them,
                // so the trees are walked again as a precaution. A deleted folder needs no walk,
                // as its watch ends by itself.
                if (event->mask & IN_Q_OVERFLOW || (event->mask & IN_ISDIR && event->mask & (IN_CREATE | IN_MOVE)))
                    foldersMoved = true;
            }
        }
        if (foldersMoved)
            rewatch();
        // The first change starts the period and later ones leave the timer alone. With a latency
        // of 2 s, changes at 0, 0.5 and 1.9 s give one callback at 2 s.
        if (changed && !(m_pending && m_pending->isValid()))
            m_pending = Timer::scheduledTimer(m_latency, false, m_callback);
    }

    // Watches the trees afresh: folders made or moved in get watches, moved-out ones lose theirs, and every
    // watch's path is current again (the kernel answers an existing watch for a folder already watched).
    void rewatch()
    {
        QHash<int, QString> watches;
        int error = 0;
        for (const QString &root : std::as_const(m_roots)) {
            if (const int rootError = watchTree(root, watches); rootError && rootError != ENOENT)
                error = rootError;
        }
        // Descriptors missing from the fresh map belong to folders no longer in the trees, which
        // would otherwise go on reporting changes.
        for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it) {
            if (!watches.contains(it.key()))
                inotify_rm_watch(m_fd, it.key());
        }
        m_watches = std::move(watches);
        // Unlike start(), this keeps running with partial coverage. The message is logged once,
        // since the same failure could return with each folder made.
        if (error && !m_reportedIncompleteWatch) {
            m_reportedIncompleteWatch = true;
            foundation::logToSystem(
                QStringLiteral("TWFilesystemEventObserver: some folders below %1 cannot be watched (%2); changes "
                               "in them will not be reported")
                    .arg(m_roots.join(QStringLiteral(", ")), QString::fromLocal8Bit(std::strerror(error))));
        }
    }

    QStringList m_roots;
    Timer::Duration m_latency;
    std::function<void()> m_callback;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_watches; // watch descriptor -> folder
    std::shared_ptr<Timer> m_pending;
    bool m_reportedIncompleteWatch = false;
};

TWFilesystemEventObserver::TWFilesystemEventObserver(foundation::LifetimeOwner &owner, Action action)
    : m_actionBlock(std::move(action)), m_unsafeOwner(&owner)
{}

TWFilesystemEventObserver::~TWFilesystemEventObserver()
{
    invalidate();
}

std::shared_ptr<TWFilesystemEventObserver>
TWFilesystemEventObserver::observerForDirectoryPaths(const QStringList &paths, foundation::LifetimeOwner &owner,
                                                     Action action)
{
    return observerForDirectoryPaths(paths, owner, DefaultLatency, std::move(action));
}

std::shared_ptr<TWFilesystemEventObserver>
TWFilesystemEventObserver::observerForDirectoryPaths(const QStringList &paths, foundation::LifetimeOwner &owner,
                                                     double latency, Action action)
{
    Q_ASSERT(foundation::isMainThread());
    std::shared_ptr<TWFilesystemEventObserver> observer(new TWFilesystemEventObserver(owner, std::move(action)));
    // The observer owns the stream that holds this callback, so a strong reference would be a
    // cycle that keeps both alive. Locking the weak one keeps the observer alive while its action
    // runs.
    const std::weak_ptr<TWFilesystemEventObserver> weakObserver = observer;
    auto stream = std::make_unique<EventStream>(
        paths, foundation::Timer::Duration(qRound64(std::max(latency, 0.0) * 1000)), [weakObserver] {
            if (const auto strongObserver = weakObserver.lock())
                strongObserver->fireAction();
        });
    if (paths.isEmpty() || !stream->start())
        return nullptr;
    observer->m_eventStream = std::move(stream);
    // Attaching comes after a successful start, so a failed one leaves nothing with the owner.
    BKObserverInvalidator::attachObserver(observer, owner);
    return observer;
}

void TWFilesystemEventObserver::fireAction()
{
    // The lock is held while the action runs, which makes invalidate() on another thread wait. The
    // mutex is recursive so that the action itself may invalidate the observer.
    QMutexLocker locker(&m_mutex);
    if (m_invalidated)
        return;
    // The copy keeps the function alive if the action invalidates the observer, which clears the
    // member.
    const Action action = m_actionBlock;
    if (action)
        action(m_unsafeOwner, *this);
}

void TWFilesystemEventObserver::invalidate()
{
    std::unique_ptr<EventStream> stream;
    Action action;
    {
        QMutexLocker locker(&m_mutex);
        if (m_invalidated)
            return;
        m_invalidated = true;
        // Stream and action are moved out under the lock but destroyed after it is released, so
        // the destructors of whatever they captured do not run while it is held.
        stream = std::move(m_eventStream);
        action = std::move(m_actionBlock);
        m_actionBlock = nullptr;
        m_unsafeOwner = nullptr;
    }
    // The stream's notifier and timer belong to the main thread.
    if (stream && !foundation::isMainThread())
        foundation::dispatchAsyncMain([stream = std::shared_ptr<EventStream>(std::move(stream))] {});
    // Destroys the stream here on the main thread; after the hand-over above, the pointer is
    // already null.
    stream.reset();
    BKObserverInvalidator::observerDidInvalidate(this);
}

bool TWFilesystemEventObserver::isInvalidated() const
{
    QMutexLocker locker(&m_mutex);
    return m_invalidated;
}
