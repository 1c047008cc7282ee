// The main of every GoogleTest program of the project: the environment made the tests' own
// (support/test_environment.h) before any test runs or starts a child.
#include <gtest/gtest.h>

#include "support/test_environment.h"

int main(int argc, char** argv) {
    test_environment_clean();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
