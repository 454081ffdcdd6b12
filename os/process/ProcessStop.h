// The process's request to stop: SIGINT or SIGTERM told it to end. Once it
// is set, every wait that would hold the process ends (the network stack's
// waits, the modal loops of dialogs and menus, which answer as their
// Cancel does), so the run winds down as after a cancel and exits.
#pragma once

bool ProcessStopRequested();
// Safe in a signal handler; false clears it (a run that caught the
// signals ends).
void RequestProcessStop(bool stop);
