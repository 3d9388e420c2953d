#include "DataSourceURLSchemeHandler.h"
#include "QtWarningGuard.h"
#include "TestEnvironment.h"

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing_support::prepareTestEnvironment();
    // Tests run as root on machines without a GPU, where the engine's sandbox and GPU process cannot start.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::installQtWarningGuard();
    BK::DataSourceURLSchemeHandler::registerScheme();
    QApplication application(argc, argv);
    testing_support::useTestStyle();
    return RUN_ALL_TESTS();
}
