#include "VirtualDisplay.h"

#include <QtCore/QStandardPaths>

#include <cstdio>

#include <signal.h>
#include <sys/prctl.h>

namespace testing_support {

namespace {
// Starts Xvfb when no display is set, so the rendering tests get an X server with Mesa's software renderer.
// Xvfb picks a free display number itself and writes it to its standard output. Returns the running server, or
// nullptr (the GL tests then skip, or fail where a display is required).
std::unique_ptr<QProcess> startVirtualDisplay()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return nullptr;
    auto server = std::make_unique<QProcess>();
    // The server must neither outlive a test run that crashes nor hold its output open: ctest would wait for it.
    server->setStandardErrorFile(QProcess::nullDevice());
    server->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server->start(xvfb,
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server->waitForStarted(30000))
        return nullptr;
    // The limit is generous for a loaded machine.
    while (!server->canReadLine()) {
        if (!server->waitForReadyRead(30000))
            return nullptr;
    }
    bool ok = false;
    const int display = server->readLine().trimmed().toInt(&ok);
    if (!ok)
        return nullptr;
    qputenv("DISPLAY", QByteArray(":") + QByteArray::number(display));
    return server;
}

bool onlyListsTests(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--gtest_list_tests")
            return true;
    return false;
}
} // namespace

bool displayIsRequired()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

VirtualDisplay::VirtualDisplay(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && !onlyListsTests(argc, argv))
        m_server = startVirtualDisplay();
    // OpenGL needs a platform with GL contexts: xcb on the (virtual) display.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    } else {
        std::fprintf(stderr, displayIsRequired() ? "No display and no Xvfb: the rendering tests will fail.\n"
                                                 : "No display and no Xvfb: the rendering tests will be skipped.\n");
    }
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_server) {
        m_server->terminate();
        m_server->waitForFinished(10000);
    }
}

} // namespace testing_support
