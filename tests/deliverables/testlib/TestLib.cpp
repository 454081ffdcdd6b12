// A small shared library for the tests of run-time loading: two plain C
// exports with default visibility (the build hides everything else), and
// one hidden function that must not be found.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int32_t WyTestAdd(int32_t a, int32_t b) { return a + b; }

__attribute__((visibility("default"))) const char* WyTestName() { return "wytestlib"; }

int32_t WyTestHidden() { return 7; }
}
