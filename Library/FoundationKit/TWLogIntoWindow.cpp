#include "TWLogIntoWindow.h"

#include <atomic>

namespace TW {

namespace {

// Both pointers change together, so one atomic pointer to an immutable pair keeps readers on other threads consistent.
std::atomic<const LogIntoWindowHandler *> currentHandler{nullptr};

} // namespace

void setLogIntoWindowHandler(LogIntoWindowHandler handler)
{
    // Old handlers are leaked on purpose: another thread may still be reading one, and they are set once or twice.
    const bool empty = !handler.isLogEnabled || !handler.logString;
    currentHandler.store(empty ? nullptr : new LogIntoWindowHandler(handler));
}

bool isLogIntoWindowEnabled(const QString &windowName)
{
    const LogIntoWindowHandler *handler = currentHandler.load();
    return handler && handler->isLogEnabled(windowName);
}

void logStringIntoWindow(const QString &windowName, const QString &text)
{
    if (const LogIntoWindowHandler *handler = currentHandler.load())
        handler->logString(windowName, text);
}

} // namespace TW
