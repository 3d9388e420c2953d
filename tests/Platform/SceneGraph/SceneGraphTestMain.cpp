#include "TestEnvironment.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <signal.h>
#include <sys/prctl.h>

namespace {
// Starts Xvfb when no display is set, so the rendering tests get an X server with Mesa's software renderer.
// Xvfb picks a free display number itself and writes it to its standard output. Returns the running server, or
// nullptr (the GL tests then skip).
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

int main(int argc, char **argv)
{
    std::unique_ptr<QProcess> virtualDisplay;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && !onlyListsTests(argc, argv))
        virtualDisplay = startVirtualDisplay();
    // OpenGL needs a platform with GL contexts: xcb on the (virtual) display; without one the GL tests skip.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    } else {
        std::fprintf(stderr, "No display and no Xvfb: the rendering tests will be skipped.\n");
    }
    testing_support::prepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (virtualDisplay) {
        virtualDisplay->terminate();
        virtualDisplay->waitForFinished(10000);
    }
    return result;
}
