// The main of the package tests: installs the configuration layer's
// start-up hooks, as the program does (so references expand through the
// toolkit's option hooks), then runs the tests.
#include <gtest/gtest.h>

#include "config/InstallConfiguration.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallConfiguration();
  return RUN_ALL_TESTS();
}
