/*
 * Hands an error to the one process-wide presenter, kept behind a mutex, or to the system log when
 * none is installed.
 */
#include "ErrorPresentation.h"

#include "SystemLog.h"

#include <QtCore/QMutex>

namespace foundation {

namespace {
QMutex presenterMutex;
ErrorPresenter installedPresenter;
} // namespace

void setApplicationErrorPresenter(ErrorPresenter presenter)
{
    QMutexLocker lock(&presenterMutex);
    installedPresenter = std::move(presenter);
}

bool presentErrorApplicationModal(const Error &error)
{
    // Copied under the lock and called after its release, so a presenter may itself install
    // another without deadlocking on the non-recursive mutex.
    ErrorPresenter presenter;
    {
        QMutexLocker lock(&presenterMutex);
        presenter = installedPresenter;
    }
    if (presenter)
        return presenter(error);
    logToSystem(error.debugDescription());
    return false;
}

} // namespace foundation
