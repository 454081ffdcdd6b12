// A library named as one the programs need from the system (built as
// libexpat.so.1): it says so on the standard error when it is loaded, so a
// test that puts it in a program's current folder sees whether the loader
// took it from there.
#include <unistd.h>

__attribute__((constructor)) static void SayLoaded(void) {
  static const char kText[] = "wy-fake-library: loaded from the current folder\n";
  if (write(2, kText, sizeof kText - 1) < 0) return;
}
