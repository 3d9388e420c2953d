#pragma once

#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

#include <memory>

// Occupies every worker of the global pool, so background work started meanwhile (an index build) cannot run until
// released.
class BusyThreadPool {
public:
    BusyThreadPool()
    {
        // The workers may still be leaving acquire() when this goes, so they share the semaphores.
        for (int worker = 0; worker < m_workers; ++worker)
            QThreadPool::globalInstance()->start([started = m_started, release = m_release] {
                started->release();
                release->acquire();
            });
        m_started->acquire(m_workers);
    }
    ~BusyThreadPool() { release(); }
    BusyThreadPool(const BusyThreadPool &) = delete;
    BusyThreadPool &operator=(const BusyThreadPool &) = delete;

    void release()
    {
        m_release->release(m_workers - m_released);
        m_released = m_workers;
    }

private:
    const int m_workers = QThreadPool::globalInstance()->maxThreadCount();
    int m_released = 0;
    const std::shared_ptr<QSemaphore> m_started = std::make_shared<QSemaphore>();
    const std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
};
