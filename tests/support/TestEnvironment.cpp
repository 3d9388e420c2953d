#include "TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

namespace testing_support {

namespace {
QTemporaryDir *home = nullptr;
}

void prepareTestEnvironment()
{
    home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/brambly-test-XXXXXX"));
    std::atexit([] { delete home; });
    const QString path = home->path();
    const auto setFolder = [&](const char *variable, const QString &subfolder) {
        const QString folder = path + subfolder;
        QDir().mkpath(folder);
        qputenv(variable, folder.toUtf8());
    };
    setFolder("HOME", QString());
    setFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    setFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"));
    setFolder("XDG_CACHE_HOME", QStringLiteral("/.cache"));
    setFolder("XDG_STATE_HOME", QStringLiteral("/.local/state"));
    setFolder("XDG_RUNTIME_DIR", QStringLiteral("/runtime"));
    QFile::setPermissions(path + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No test reaches the machine's own buses (logind, the desktop session): tests that need a bus start their own.
    const QByteArray noBus = "unix:path=" + (path + QStringLiteral("/runtime/no-bus")).toUtf8();
    qputenv("DBUS_SESSION_BUS_ADDRESS", noBus);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", noBus);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString testHomePath()
{
    return home ? home->path() : QString();
}

} // namespace testing_support
