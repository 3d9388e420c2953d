/*
 * Starts a GoogleTest run with an application object: the environment is prepared before that
 * object exists, the style set after.
 */
#include "QtWarningGuard.h"
#include "TWApplication.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing_support::prepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::installQtWarningGuard();
    TWApplication application(argc, argv);
    testing_support::useTestStyle();
    return RUN_ALL_TESTS();
}
