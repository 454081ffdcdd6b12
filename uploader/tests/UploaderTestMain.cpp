// The main of the upload library's tests: installs the configuration
// layer's start-up hooks, as every program does, then runs the tests.
#include <gtest/gtest.h>

#include "config/InstallConfiguration.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallConfiguration();
  return RUN_ALL_TESTS();
}
