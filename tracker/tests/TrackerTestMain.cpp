// The main of the tracker tests: installs the configuration layer's
// start-up hooks, as the program does, then runs the tests.
#include <gtest/gtest.h>

#include "config/InstallConfiguration.h"

// The leak checker's defaults for this program (LSAN_OPTIONS still overrides
// them). The plug-in tests load and unload libraries that hold thread-local
// storage; the checker keeps an unloaded library's stale slot and, depending
// on the memory layout, crashes scanning it at exit. Allocations referenced
// only from thread-local storage are not roots here: the tracker keeps none
// of its objects that way.
extern "C" const char* __lsan_default_options();
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "use_tls=0";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallConfiguration();
  return RUN_ALL_TESTS();
}
