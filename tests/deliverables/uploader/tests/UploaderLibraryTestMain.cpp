// The main of the upload library's load tests: a program like wytrack,
// which installs the configuration layer's start-up hooks first.
#include <gtest/gtest.h>

#include "config/InstallConfiguration.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallConfiguration();
  return RUN_ALL_TESTS();
}
