// The report of a start-up hook a program forgot to install.
#include "foundation/system/StartupHooks.h"

#include <cstdio>

void ReportMissingStartupHook(const char* hook) {
  std::fprintf(stderr,
               "error: %s is not installed: the program must call InstallConfiguration() at "
               "start-up\n",
               hook != nullptr ? hook : "a start-up hook");
}
