/*
 * Sets up the display and the test environment before GoogleTest and QApplication, then returns
 * the result of the run.
 */
#include "TestEnvironment.h"
#include "VirtualDisplay.h"

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    const testing_support::VirtualDisplay display(argc, argv);
    testing_support::prepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
