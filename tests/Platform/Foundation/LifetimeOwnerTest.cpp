/*
 * Checks when a LifetimeOwner lets go of the values associated with it, and what becomes of values
 * added, replaced or removed along the way. Several tests hang an observer or a probe on an owner
 * under a key, destroy the owner and compare a log to which released values and destructor bodies
 * each append a line, so the order of the lines is the order of teardown. The log is held by
 * reference and written during destruction, so each test declares it before the owner.
 */
#include "LifetimeOwner.h"

#include "NotificationCenter.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace foundation;

namespace {

// Stands for the observers of the observer kit: invalidation removes the registration, once.
class TestObserver {
public:
    // The center and the log are kept by reference and used again by the destructor, so both must
    // outlive the observer.
    TestObserver(NotificationCenter &center, const QString &name, QStringList &log, std::function<void()> action)
        : m_center(center), m_name(name), m_log(log)
    {
        m_token = center.addObserver(name, nullptr, [action](const Notification &) { action(); });
    }
    ~TestObserver() { invalidate(); }

    // A zero token marks an observer that is already invalidated, so a repeated call, such as the
    // one from the destructor, neither removes nor logs again. One log line therefore stands for
    // one real removal.
    void invalidate()
    {
        if (!m_token)
            return;
        m_center.removeObserver(m_token);
        m_token = 0;
        m_log << QStringLiteral("invalidated ") + m_name;
    }

private:
    NotificationCenter &m_center;
    QString m_name;
    QStringList &m_log;
    NotificationCenter::Token m_token = 0;
};

class Library : public LifetimeOwner {
public:
    explicit Library(QStringList &log) : m_log(log) {}
    ~Library() override { m_log << QStringLiteral("library destructor body"); }

    QStringList &m_log;
    // Observer actions read this through the owner, which shows that its members are still whole
    // whenever an action runs.
    QString m_title = QStringLiteral("intact");
};

// Adds a second class level, so the log can tell teardown before the most derived destructor body
// from teardown that merely precedes the base's.
class Shelf : public Library {
public:
    using Library::Library;
    ~Shelf() override { m_log << QStringLiteral("shelf destructor body"); }
};

// Its parent deletes it through QObject, not through LifetimeOwner, and teardown must come first
// on that path too.
class Window : public QObject, public LifetimeOwner {
public:
    Window(QStringList &log, QObject *parent) : QObject(parent), m_log(log) {}
    ~Window() override { m_log << QStringLiteral("window destructor body"); }

    QStringList &m_log;
};

// Only the addresses of these two serve as keys, so their equal values do not make them the same
// key.
const int observerKey = 0;
const int cacheKey = 0;

// Moving the pointer in leaves the owner with the last reference, as callers pass temporaries.
// Releasing the association then destroys the observer, which invalidates it.
void attachObserver(LifetimeOwner &owner, const void *key, std::shared_ptr<TestObserver> observer)
{
    owner.setAssociatedValue(key, std::move(observer));
}

// A value that logs when it is released.
std::shared_ptr<void> releaseProbe(QStringList &log, const QString &text)
{
    // The deleter runs when the last reference goes. It captures the text by value because the
    // caller's string may be gone by then.
    return std::shared_ptr<int>(new int, [&log, text](int *value) {
        log << text;
        delete value;
    });
}

static_assert(std::is_abstract_v<Library>, "an owner class can only be made through Owned<T>");
static_assert(!std::is_abstract_v<Owned<Library>>);

} // namespace

TEST(LifetimeOwnerTest, ObserversAreInvalidatedOnceBeforeTheOwnersDestructorBodyAndNeverRunAfterwards)
{
    NotificationCenter center;
    QStringList log;
    int actionsRun = 0;
    QStringList titlesSeen;
    // The elements are never read; three different addresses keep the observers from replacing one
    // another.
    int keys[3];
    auto *library = new Owned<Library>(log);
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("N%1").arg(i);
        // The action reads the owner through a raw pointer, which is sound only while the owner
        // exists. An observer still registered after the delete would touch a destroyed object on
        // the next post.
        attachObserver(*library, &keys[i], std::make_shared<TestObserver>(center, name, log, [&, library] {
            ++actionsRun;
            titlesSeen << library->m_title;
        }));
    }
    for (int i = 0; i < 3; ++i)
        center.postNotification(QStringLiteral("N%1").arg(i));
    EXPECT_EQ(actionsRun, 3);

    delete library;

    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log.last(), QStringLiteral("library destructor body"));
    QStringList invalidations = log.mid(0, 3);
    // Sorted because the test fixes only that all three come before the destructor body, not their
    // order among themselves.
    invalidations.sort();
    EXPECT_EQ(invalidations, (QStringList{"invalidated N0", "invalidated N1", "invalidated N2"}));
    for (int i = 0; i < 3; ++i)
        center.postNotification(QStringLiteral("N%1").arg(i));
    EXPECT_EQ(actionsRun, 3);
    EXPECT_EQ(titlesSeen, (QStringList{"intact", "intact", "intact"}));
}

TEST(LifetimeOwnerTest, TeardownPrecedesEveryClassOfTheOwnerAndRunsOnce)
{
    NotificationCenter center;
    QStringList log;
    {
        Owned<Shelf> shelf(log);
        attachObserver(shelf, &observerKey, std::make_shared<TestObserver>(center, "shelf", log, [] {}));
    }
    EXPECT_EQ(log, (QStringList{"invalidated shelf", "shelf destructor body", "library destructor body"}));
}

TEST(LifetimeOwnerTest, QObjectOwnerDeletedWithItsParentTearsDownFirst)
{
    NotificationCenter center;
    QStringList log;
    auto *parent = new QObject;
    auto *window = new Owned<Window>(log, parent);
    attachObserver(*window, &observerKey, std::make_shared<TestObserver>(center, "window", log, [] {}));
    delete parent;
    EXPECT_EQ(log, (QStringList{"invalidated window", "window destructor body"}));
}

TEST(LifetimeOwnerTest, SharedOwnerTearsDownOnTheThreadThatReleasesItLast)
{
    QStringList log;
    std::shared_ptr<Library> library = makeOwned<Library>(log);
    std::thread::id teardownThread;
    struct ThreadProbe {
        std::thread::id &thread;
        ~ThreadProbe() { thread = std::this_thread::get_id(); }
    };
    // The temporary probe dies on this line and writes the current thread's id. The copy held by
    // the owner overwrites that when it is released, so only the last write is compared.
    library->setAssociatedValue(&cacheKey, std::make_shared<ThreadProbe>(ThreadProbe{teardownThread}));
    std::thread::id releasingThread;
    // The thread takes over the only reference, which makes its reset the last release. Joining
    // before the checks makes both ids safe to read here.
    std::thread([&, held = std::move(library)]() mutable {
        releasingThread = std::this_thread::get_id();
        held.reset();
    }).join();
    EXPECT_EQ(teardownThread, releasingThread);
    EXPECT_NE(teardownThread, std::this_thread::get_id());
}

TEST(LifetimeOwnerTest, AssociationsReplaceRemoveAndCreateOnce)
{
    QStringList log;
    Owned<Library> library(log);
    auto first = std::make_shared<int>(1);
    std::weak_ptr<int> watchFirst = first;
    // Moved, not copied, so that the owner holds the sole strong reference and the weak pointer
    // expires as soon as the value is replaced.
    library.setAssociatedValue(&cacheKey, std::move(first));
    EXPECT_EQ(*library.associated<int>(&cacheKey), 1);
    library.setAssociatedValue(&cacheKey, std::make_shared<int>(2));
    EXPECT_TRUE(watchFirst.expired());
    EXPECT_EQ(*library.associated<int>(&cacheKey), 2);
    library.setAssociatedValue(&cacheKey, nullptr);
    EXPECT_EQ(library.associatedValue(&cacheKey), nullptr);
    EXPECT_EQ(library.associatedValue(&observerKey), nullptr);

    // Racing makers all get the one value that won.
    std::atomic<int> made = 0;
    // Each thread writes its own slot, so the results need no lock.
    std::vector<std::shared_ptr<void>> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            results[i] = library.associatedValue(&observerKey, [&] {
                ++made;
                return std::make_shared<int>(int(i));
            });
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const auto &result : results)
        EXPECT_EQ(result, results.front());
    // More than one maker may run in the race, so the count has only a lower bound; what must be
    // unique is the value handed out.
    EXPECT_GE(made, 1);
}

TEST(LifetimeOwnerTest, ValuesAssociatedDuringTeardownAreReleasedBeforeTheDestructorBodyAndLaterOnesAtOnce)
{
    QStringList log;
    struct Chain {
        LifetimeOwner &owner;
        QStringList &log;
        ~Chain()
        {
            log << QStringLiteral("first released");
            // Released while its owner tears down, this associates another value.
            owner.setAssociatedValue(&cacheKey, releaseProbe(log, QStringLiteral("second released")));
        }
    };
    class Late : public Library {
    public:
        using Library::Library;
        ~Late() override
        {
            // Teardown is already over when this body runs, so the owner does not keep the value:
            // its release is logged before the next line.
            setAssociatedValue(&observerKey, releaseProbe(m_log, QStringLiteral("late value released")));
            m_log << QStringLiteral("late destructor body");
        }
    };
    {
        Owned<Late> owner(log);
        EXPECT_FALSE(owner.isTearingDown());
        // Built in place from the two arguments. A temporary Chain would run its destructor right
        // here and log while the owner is still in use.
        owner.setAssociatedValue(&observerKey, std::make_shared<Chain>(owner, log));
    }
    EXPECT_EQ(log, (QStringList{"first released", "second released", "late value released", "late destructor body",
                                "library destructor body"}));
}
