/*
 * Checks that ManagedObjectContext copes with two threading situations: performAndWait called from
 * as many pool threads as there are, and the last reference to a main-queue context dropped on
 * another thread while it processes changes. Both tests keep the state they share with other
 * threads in a shared_ptr and wait with time limits, so a deadlock shows up as a failed check.
 */
#include "Dispatch.h"
#include "ManagedObjectContext.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using coredata::ManagedObjectContext;

TEST(ContextThreadingTest, PerformAndWaitFromEveryPoolThreadFinishes)
{
    // Every thread of the pool waits for a private context, whose work needs a thread to run on.
    const int callers = QThreadPool::globalInstance()->maxThreadCount();
    // Each job holds a reference to this, since a timed-out assertion returns from the test while
    // jobs may still be running.
    struct Shared {
        std::vector<std::shared_ptr<ManagedObjectContext>> contexts;
        std::atomic<int> ran = 0;
        QSemaphore finished;
    };
    auto shared = std::make_shared<Shared>();
    for (int i = 0; i < callers; ++i)
        shared->contexts.push_back(
            std::make_shared<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::PrivateQueue));
    for (int i = 0; i < callers; ++i)
        foundation::dispatchAsyncGlobal([shared, i] {
            shared->contexts[i]->performAndWait([&] { ++shared->ran; });
            // Released after performAndWait returns, so acquiring all permits proves that each
            // call came back, not just that its work ran.
            shared->finished.release();
        });
    ASSERT_TRUE(shared->finished.tryAcquire(callers, 20000));
    EXPECT_EQ(shared->ran, callers);
}

// A main-queue context that, the first time it processes its pending changes, lets a worker drop the last
// reference to it and then goes on working.
class ContextDroppedMeanwhile : public ManagedObjectContext {
public:
    // Kept apart from the context because the destructor writes to it and the test reads it
    // afterwards.
    struct Record {
        QSemaphore processing;
        std::atomic<bool> released = false;
        std::atomic<bool> destroyedWhileProcessing = false;
        std::atomic<bool> destroyed = false;
    };

    explicit ContextDroppedMeanwhile(std::shared_ptr<Record> record) : m_record(std::move(record)) {}
    ~ContextDroppedMeanwhile() override
    {
        m_record->destroyedWhileProcessing = m_processing.load();
        m_record->destroyed = true;
    }

    void processPendingChanges() override
    {
        // exchange returns the former value, so the first call goes through the handshake and
        // later ones go straight to the base class.
        if (m_handshakeDone.exchange(true))
            return ManagedObjectContext::processPendingChanges();
        m_processing = true;
        m_record->processing.release();
        // Waits at most 100 times 5 ms, half a second. The limit matters if dropping the reference
        // has to wait for this thread.
        for (int i = 0; i < 100 && !m_record->released; ++i)
            QThread::msleep(5);
        ManagedObjectContext::processPendingChanges();
        m_processing = false;
    }

private:
    std::shared_ptr<Record> m_record;
    std::atomic<bool> m_handshakeDone = false;
    std::atomic<bool> m_processing = false;
};

TEST(ContextThreadingTest, MainQueueContextReleasedOnAWorkerIsNotDestroyedUnderItsEndOfPassAction)
{
    auto record = std::make_shared<ContextDroppedMeanwhile::Record>();
    auto context = std::make_shared<ContextDroppedMeanwhile>(record);
    // Moving the context into the thread leaves the test without a reference, so the reset there
    // can drop the last one.
    std::thread worker([record, held = std::move(context)]() mutable {
        if (!record->processing.tryAcquire(1, 10000))
            return;
        held.reset();
        record->released = true;
    });
    // An empty event gives the main loop a pass to finish, at whose end the context processes its
    // changes.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return record->destroyed.load(); }, 10000));
    worker.join();
    EXPECT_FALSE(record->destroyedWhileProcessing);
}

} // namespace
