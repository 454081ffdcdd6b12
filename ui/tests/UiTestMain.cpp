// The main of the user-interface tests: installs the configuration
// layer's and the user interface's start-up hooks, as the program does,
// then runs the tests.
#include <gtest/gtest.h>

#include "config/InstallConfiguration.h"
#include "ui/InstallUserInterface.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallConfiguration();
  InstallUserInterface();
  return RUN_ALL_TESTS();
}
