// The entry point of every test suite: GoogleTest's own, with each test wrapped in a clean
// process state so that no test sees what another left behind, in any order.
#include "support/ScopedProcessState.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::InstallProcessStateListener();
    return RUN_ALL_TESTS();
}
