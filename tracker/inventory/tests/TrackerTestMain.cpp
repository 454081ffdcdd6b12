// The main of the tracker tests: installs the configuration layer's
// start-up hooks, as the program does, then runs the tests.
#include <gtest/gtest.h>

#include "config/InstallConfiguration.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallConfiguration();
  return RUN_ALL_TESTS();
}
