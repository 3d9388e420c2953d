#include "QtWarningGuard.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QtGlobal>
#include <gtest/gtest.h>

namespace testing_support {

namespace {

struct Expectation {
    const ExpectQtWarning *owner;
    QString part;
    int count = 0;
};

// Messages may come from any thread.
struct GuardState {
    QMutex mutex;
    QStringList unexpected;
    QList<Expectation> expectations;
    QtMessageHandler previous = nullptr;
};

GuardState &guardState()
{
    static GuardState state;
    return state;
}

// What is said about the platform the test runs on rather than about the code under test: the off-screen platform
// plugin says what it cannot do (size a window to its constraints, raise it, grab the keyboard for a menu), a
// machine without a desktop session has no sound server for Qt Multimedia (asked as soon as cameras are listed), and
// the notifications center says once that the session bus, which the tests point nowhere, is not there.
bool isPlatformLimitation(const QString &message)
{
    return message.startsWith(QLatin1String("This plugin does not support ")) ||
           message == QLatin1String("PulseAudioService: pa_context_connect() failed") ||
           message.startsWith(QLatin1String("User notifications are not shown on the desktop (no session bus)"));
}

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    GuardState &state = guardState();
    if ((type == QtWarningMsg || type == QtCriticalMsg) && !isPlatformLimitation(message)) {
        QMutexLocker locker(&state.mutex);
        const auto expected = std::find_if(state.expectations.begin(), state.expectations.end(),
                                           [&](const Expectation &entry) { return message.contains(entry.part); });
        if (expected != state.expectations.end())
            ++expected->count;
        else
            state.unexpected.append(message);
    }
    state.previous(type, context, message);
}

// Fails the test that just ran with the warnings recorded since the one before; a warning printed between two tests
// (a deferred deletion, a late timer) goes to the next one. gtest calls the listeners' end events in reverse order,
// so this runs before the result printers and the failure shows in the test's verdict.
class QtWarningListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        QStringList warnings;
        {
            QMutexLocker locker(&guardState().mutex);
            warnings.swap(guardState().unexpected);
        }
        if (!warnings.isEmpty())
            ADD_FAILURE() << "Qt printed " << warnings.size() << " unexpected warning(s):\n  "
                          << warnings.join(QStringLiteral("\n  ")).toStdString();
    }
};

} // namespace

void installQtWarningGuard()
{
    guardState().previous = qInstallMessageHandler(recordMessage);
    ::testing::UnitTest::GetInstance()->listeners().Append(new QtWarningListener);
}

ExpectQtWarning::ExpectQtWarning(const QString &part)
{
    QMutexLocker locker(&guardState().mutex);
    guardState().expectations.append({this, part});
}

ExpectQtWarning::~ExpectQtWarning()
{
    QMutexLocker locker(&guardState().mutex);
    guardState().expectations.removeIf([this](const Expectation &entry) { return entry.owner == this; });
}

int ExpectQtWarning::count() const
{
    QMutexLocker locker(&guardState().mutex);
    for (const Expectation &entry : std::as_const(guardState().expectations))
        if (entry.owner == this)
            return entry.count;
    return 0;
}

} // namespace testing_support
