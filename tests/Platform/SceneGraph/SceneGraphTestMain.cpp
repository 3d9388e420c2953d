/*
 * Runs the tests under one QApplication, made after the display, environment and warning guard are
 * set up and GoogleTest has taken its own flags.
 */
#include "QtWarningGuard.h"
#include "TestEnvironment.h"
#include "VirtualDisplay.h"

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    const testing_support::VirtualDisplay display(argc, argv);
    testing_support::prepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::installQtWarningGuard();
    QApplication application(argc, argv);
    testing_support::useTestStyle();
    return RUN_ALL_TESTS();
}
