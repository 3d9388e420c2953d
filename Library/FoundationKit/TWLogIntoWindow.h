#pragma once

#include "StringWithFormat.h"

#include <QtCore/QString>

// Where the library's diagnostic lines go. The log windows live in the application layer above every other one, so
// the application installs their entry points here at start; until it does, and in tests that install nothing, the
// lines are dropped. Any thread.
namespace TW {

struct LogIntoWindowHandler {
    bool (*isLogEnabled)(const QString &windowName) = nullptr;
    void (*logString)(const QString &windowName, const QString &text) = nullptr;
};

// Replaces the handler; an empty one drops every line.
void setLogIntoWindowHandler(LogIntoWindowHandler handler);
bool isLogIntoWindowEnabled(const QString &windowName);
void logStringIntoWindow(const QString &windowName, const QString &text);

} // namespace TW

// Logs into the named window, formatting (and evaluating the arguments) only when that log is on.
#define TW_LOG_INTO_WINDOW(name, format, ...)                                                                          \
    do {                                                                                                               \
        if (TW::isLogIntoWindowEnabled(name))                                                                          \
            TW::logStringIntoWindow(name, foundation::stringWithFormat(format __VA_OPT__(, ) __VA_ARGS__));            \
    } while (false)
