// The main of the display tests: the user interface's start-up hooks, as
// the program installs them, and an X error handler the suite's own X
// clients survive a window that went with.
#include <gtest/gtest.h>

#include "config/InstallConfiguration.h"
#include "tests/display/tests/DisplayTestSupport.h"
#include "ui/InstallUserInterface.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallConfiguration();
  InstallUserInterface();
  displaytest::SurviveWindowsThatGo();
  return RUN_ALL_TESTS();
}
