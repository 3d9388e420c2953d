#include "TestEnvironment.h"
#include "TWApplication.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing_support::prepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    TWApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
