/*
 * Turns uncaught exceptions and fatal signals into a crash report and then an abnormal end of the
 * process. install() prepares the path prefix and the unwinder before it sets the handlers,
 * because the signal path works only from static buffers and plain system calls. Exceptions pass
 * through describe() and the delegate, which may let the program go on; otherwise
 * terminateWithException() writes the report itself and aborts. Signals go straight to
 * fatalSignalHandler() without asking the delegate. Both ways share the crashing flag, so that one
 * report is written per process.
 */
#include "TWExceptionHandler.h"

#include "Exception.h"
#include "StringWithFormat.h"
#include "SystemLog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Everything the signal handler reads is prepared here beforehand: it may not allocate.
constexpr size_t pathCapacity = 4096;
// Empty until install() fills it, which openNewReport takes as a sign to write nothing.
char reportPathPrefix[pathCapacity]; // "<folder>/<prefix>"
char terminationMessageBuffer[8192]; // the process-wide terminating message
std::atomic<TWExceptionHandler::Delegate *> currentDelegate{nullptr};
std::atomic<unsigned> currentMask{0};
// Set by whichever path reports first and never cleared, since the process is about to end.
std::atomic<bool> crashing{false};
QString *folderPath = nullptr;

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void writeAll(int fd, const char *text, size_t length)
{
    // write may take only part of the text, so the rest is offered again. On an error the
    // remainder is dropped, as there is nobody to tell during a crash.
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, strlen(text));
}

// Appends `value` in decimal with at least `digits` digits.
char *appendNumber(char *out, long value, int digits)
{
    // Digits come out lowest first and are then copied in reverse: 7 with two digits is stored as
    // '7', '0' and written as "07". No terminator is added; the caller continues at the returned
    // pointer or ends the string itself.
    char reversed[24];
    int count = 0;
    bool negative = value < 0;
    unsigned long magnitude = negative ? 0UL - unsigned(value) : unsigned(value);
    // The loop body runs at least once, so that zero gives one digit.
    do {
        reversed[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && count < 20);
    while (count < digits)
        reversed[count++] = '0';
    if (negative)
        *out++ = '-';
    while (count > 0)
        *out++ = reversed[--count];
    return out;
}

// "yyyy-MM-dd-HHmmss" in UTC, from arithmetic alone (the time functions that know the zone may lock).
char *appendTimeStamp(char *out, time_t now)
{
    long days = long(now / 86400);
    long seconds = long(now % 86400);
    // Civil date from days since 1970-01-01.
    days += 719468;
    // An era is 400 years, or 146097 days, counted from 1 March of year 0, which puts the leap day
    // at the end of a year. For 2000-03-01, 11017 days after 1970 began, the shifted count is
    // 730485, exactly 5 eras, leaving day 0 of year 0 in the era.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. For 1970-01-01 the day of the year is 306, so the index is
    // 1532 / 153 = 10 and the day 306 - 306 + 1 = 1.
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    const long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // Index 10 becomes January, and January and February belong to the next civil year: 369 + 4 *
    // 400 + 1 = 1970.
    const long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out = appendNumber(out, year, 4);
    *out++ = '-';
    out = appendNumber(out, month, 2);
    *out++ = '-';
    out = appendNumber(out, day, 2);
    *out++ = '-';
    // 3725 seconds into the day give "010205".
    out = appendNumber(out, seconds / 3600, 2);
    out = appendNumber(out, seconds / 60 % 60, 2);
    out = appendNumber(out, seconds % 60, 2);
    return out;
}

// Async-signal-safe: opens a new report file, never replacing an older one.
int openNewReport()
{
    if (reportPathPrefix[0] == '\0')
        return -1;
    // The extra room, together with the 64 bytes install() leaves free in the prefix, holds the
    // time stamp, the attempt number and the extension.
    char path[pathCapacity + 64];
    const size_t prefixLength = strlen(reportPathPrefix);
    memcpy(path, reportPathPrefix, prefixLength);
    char *stampEnd = appendTimeStamp(path + prefixLength, time(nullptr));
    // Reports from the same second get a number: the plain name is tried first, then "-1" to "-9"
    // before the extension.
    for (int attempt = 0; attempt < 10; ++attempt) {
        char *end = stampEnd;
        if (attempt > 0) {
            *end++ = '-';
            end = appendNumber(end, attempt, 1);
        }
        // Seven bytes, to include the terminating null.
        memcpy(end, ".crash", 7);
        // O_EXCL makes creation fail when the name is taken, and mode 0600 keeps the report
        // readable by its owner only.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a taken name is worth another attempt; other errors, such as a missing folder, end
        // the search with -1.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Async-signal-safe.
void writeReport(const char *headline)
{
    const int fd = openNewReport();
    if (fd < 0)
        return;
    char number[24];
    writeText(fd, "Process: ");
    // Prints what follows the last slash, so "/a/b/Name_" gives "Name_".
    writeText(fd, reportPathPrefix +
                      (strrchr(reportPathPrefix, '/') ? strrchr(reportPathPrefix, '/') - reportPathPrefix + 1 : 0));
    writeText(fd, "\nPID: ");
    *appendNumber(number, long(getpid()), 1) = '\0';
    writeText(fd, number);
    writeText(fd, "\n\n");
    writeText(fd, headline);
    writeText(fd, "\n\nBacktrace:\n");
    void *frames[128];
    const int count = backtrace(frames, 128);
    // Writes straight to the descriptor; backtrace_symbols would allocate its result.
    backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

// Returns string literals, so the signal handler can use it without allocating.
const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "Crashed with signal SIGSEGV (segmentation fault)";
    case SIGBUS:
        return "Crashed with signal SIGBUS (bus error)";
    case SIGILL:
        return "Crashed with signal SIGILL (illegal instruction)";
    case SIGFPE:
        return "Crashed with signal SIGFPE (arithmetic error)";
    case SIGABRT:
        return "Crashed with signal SIGABRT (abort)";
    default:
        return "Crashed with a fatal signal";
    }
}

void fatalSignalHandler(int signal)
{
    // One report per crash, even when writing it faults again.
    if (!crashing.exchange(true)) {
        // A message is present when the fault struck after terminateWithException() had filled the
        // buffer; it tells more than the signal's name.
        if (terminationMessageBuffer[0] != '\0')
            writeReport(terminationMessageBuffer);
        else
            writeReport(signalName(signal));
    }
    // The handler was reset on entry: the signal now takes its default course (and the system's core dump).
    ::raise(signal);
}

void terminateHandler()
{
    // This returns if the delegate lets the exception through, hence the unconditional termination
    // below. With no current exception, as when terminate is called directly, only that second
    // step runs.
    if (std::exception_ptr exception = std::current_exception())
        TWExceptionHandler::handleUncaughtException(exception);
    // Even an exception the delegate would let through can't be resumed from here.
    TWExceptionHandler::terminateWithException(
        foundation::Exception(QStringLiteral("std::terminate"), QStringLiteral("terminate called")));
}

struct DescribedThrow {
    foundation::Exception exception;
    bool isExceptionObject;
};

// Rethrowing is the way to learn the type behind an exception_ptr, which must not be null here.
// Foreign throws are wrapped under the name "thrown", with isExceptionObject false so that the
// caller can log them differently.
DescribedThrow describe(std::exception_ptr thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const foundation::Exception &exception) {
        return {exception, true};
    } catch (const std::exception &exception) {
        return {foundation::Exception(QStringLiteral("thrown"), QString::fromLocal8Bit(exception.what())), false};
    } catch (...) {
        return {foundation::Exception(QStringLiteral("thrown"), QStringLiteral("an object of unknown type")), false};
    }
}

} // namespace

void TWExceptionHandler::install(const QString &folder, const QString &reportNamePrefix)
{
    QDir().mkpath(folder);
    if (!folderPath)
        folderPath = new QString;
    *folderPath = folder;
    const QByteArray prefix = QFile::encodeName(QDir(folder).filePath(reportNamePrefix));
    // Cuts an overlong prefix and always terminates it, leaving 64 bytes unused.
    qstrncpy(reportPathPrefix, prefix.constData(), sizeof reportPathPrefix - 64);

    // The first backtrace loads the unwinder, which must not happen inside a signal handler.
    void *frame[1];
    backtrace(frame, 1);

    // A later call still changes the folder and the prefix, but the handlers are set only once.
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    // Lets the handler run when the calling thread has used up its own stack; static, because it
    // must stay valid as long as the handler can run.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = fatalSignalHandler;
    // SA_RESETHAND restores the default action on entry, which the raise at the end of the handler
    // depends on.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
    std::set_terminate(terminateHandler);
}

QString TWExceptionHandler::crashReportFolder()
{
    return folderPath ? *folderPath : QString();
}

QString TWExceptionHandler::defaultCrashReportFolder()
{
    // Qt knows no state folder yet; the XDG rule is simple enough.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or relative value is ignored, which gives ".local/state" under the home folder.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(state).filePath(QStringLiteral("Brambly Library 3/CrashReports"));
}

QString TWExceptionHandler::defaultReportNamePrefix()
{
    return QCoreApplication::applicationName() + QLatin1Char('_');
}

void TWExceptionHandler::setDelegate(Delegate *delegate, unsigned mask)
{
    currentDelegate = delegate;
    // Without a delegate the mask is 0, whatever was passed.
    currentMask = delegate ? mask : 0;
}

TWExceptionHandler::Delegate *TWExceptionHandler::delegate()
{
    return currentDelegate;
}

unsigned TWExceptionHandler::mask()
{
    return currentMask;
}

void TWExceptionHandler::handleUncaughtException(std::exception_ptr exception)
{
    const DescribedThrow described = describe(exception);
    Delegate *delegate = currentDelegate;
    const unsigned mask = currentMask;
    // Throws of other types are logged without asking the delegate, but it still decides below
    // whether the program goes on.
    if (!described.isExceptionObject) {
        foundation::logToSystem(foundation::stringWithFormat(QStringLiteral("ERROR - uncaught throw() \"%@\""),
                                                             described.exception.reason()));
    } else if (!delegate || delegate->exceptionHandlerShouldLogException(described.exception, mask)) {
        foundation::logToSystem(
            foundation::stringWithFormat(QStringLiteral("*** Uncaught exception '%@', reason: '%@'"),
                                         described.exception.name(), described.exception.reason()));
    }
    if (delegate && delegate->exceptionHandlerShouldHandleException(described.exception, mask))
        return;
    terminateWithException(described.exception);
}

void TWExceptionHandler::terminateWithException(const foundation::Exception &exception)
{
    // Comes first so that an exception handled from here on isn't offered to the delegate again.
    setDelegate(nullptr, 0);
    const QByteArray message =
        foundation::stringWithFormat(
            QStringLiteral("*** Terminating app due to uncaught exception '%@', reason '*** %@'"), exception.name(),
            exception.reason())
            .toUtf8();
    // A message longer than the buffer is cut; standard error and the report then both show the
    // shortened text.
    qstrncpy(terminationMessageBuffer, message.constData(), sizeof terminationMessageBuffer);
    writeText(STDERR_FILENO, terminationMessageBuffer);
    writeText(STDERR_FILENO, "\n");
    // Skipped when a report has already been started elsewhere, for instance by a signal on
    // another thread.
    if (!crashing.exchange(true))
        writeReport(terminationMessageBuffer);
    // No clean-up of any kind: the state that threw can't be trusted to run destructors.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

const char *TWExceptionHandler::terminationMessage()
{
    return terminationMessageBuffer;
}
