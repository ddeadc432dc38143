// The main of every test executable, in a unit of its own: a program with
// a main of its own (the fuzz targets) links the test environment without it.

#include "foundation/testing/SelfRepairs.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // The private world exists before anything reads HOME or the XDG folders.
    (void)tamb::testing::testRoot();
    ::testing::InitGoogleTest(&argc, argv);
    tamb::testing::installRootCleanup();
    tamb::testing::installSelfRepairCheck();
    if (tambTestCreateApplication) tambTestCreateApplication(argc, argv);
    return RUN_ALL_TESTS();
}
