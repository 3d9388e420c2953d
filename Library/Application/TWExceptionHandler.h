#pragma once

#include <QtCore/QString>

#include <exception>

namespace foundation {
class Exception;
}

// The process's handler of exceptions that reach the top level and of fatal signals. Every such event ends the
// program with a crash report written into the crash-report folder, which the next start offers to send; only
// what the delegate lets through survives. Install once, on the main thread, before the event loop runs; the
// handling functions run on whatever thread the exception or signal reaches.
class TWExceptionHandler {
public:
    // Decides, per exception, whether it is logged and whether the program may go on.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual bool exceptionHandlerShouldLogException(const foundation::Exception &exception, unsigned mask) = 0;
        // YES lets the program go on; a delegate that wants the program to end calls terminateWithException().
        virtual bool exceptionHandlerShouldHandleException(const foundation::Exception &exception, unsigned mask) = 0;
    };

    // All log and handle flags: uncaught exceptions, uncaught system exceptions, uncaught runtime errors and
    // top-level exceptions.
    static constexpr unsigned handleAllMask = 255;

    // Writes crash reports named "<prefix><date-time>.crash" into `folder` (created when missing). Installs the
    // fatal-signal handlers on an alternate stack and the terminate handler.
    static void install(const QString &folder, const QString &reportNamePrefix);
    static QString crashReportFolder();
    // $XDG_STATE_HOME/"Brambly Library 3"/CrashReports.
    static QString defaultCrashReportFolder();
    // The process name followed by "_".
    static QString defaultReportNamePrefix();

    static void setDelegate(Delegate *delegate, unsigned mask = handleAllMask);
    static Delegate *delegate();
    static unsigned mask();

    // An exception that nobody caught: handled as the delegate decides; returns only when the program goes on.
    static void handleUncaughtException(std::exception_ptr exception);
    // Switches the handler off, records the terminating message, writes the crash report and ends the process
    // at once, abnormally, without clean-up.
    [[noreturn]] static void terminateWithException(const foundation::Exception &exception);
    // The last terminating message, kept in a process-wide buffer; empty before any.
    static const char *terminationMessage();
};
