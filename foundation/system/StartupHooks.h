// The report of a start-up hook a program forgot to install.
//
// The lower layers reach the configuration layer above them only through
// hooks that it installs when the program calls InstallConfiguration()
// (config/InstallConfiguration.h) at start-up. A lower layer that needs a
// hook and finds none calls ReportMissingStartupHook, so a program built
// without the call fails with a message naming the hook instead of quietly
// running without preferences, environments or options.
#pragma once

// Writes "error: <hook> is not installed: the program must call
// InstallConfiguration() at start-up" to the standard error, each time it is
// called (a forgotten call is a fault of the program, never a state to
// run in).
void ReportMissingStartupHook(const char* hook);
