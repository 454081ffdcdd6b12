// The process's request to stop: SIGINT or SIGTERM told it to end. Once it
// is set, every wait that would hold the process ends (the network stack's
// waits, the modal loops of dialogs and menus, which answer as their
// Cancel does), so the run winds down as after a cancel and exits.
// The user's cancel of the run (its progress window's Cancel) ends the
// same waits on things outside the process (the network, a child
// program), while the run's own dialogs still wait for their user.
#pragma once

bool ProcessStopRequested();
// Safe in a signal handler; false clears it (a run that caught the
// signals ends).
void RequestProcessStop(bool stop);

// The signal that asked the process to stop (SIGTERM, SIGINT, SIGHUP):
// noted by the handlers, safe in a signal handler, and kept when the
// request is cleared, so the program can say at its end what stopped it;
// 0 when none came.
void NoteStopSignal(int signal);
int StopSignalNoted();

// The user cancelled the run; false clears it (a new progress window).
bool ProcessCancelRequested();
void RequestProcessCancel(bool cancel);
// Whether a wait on something outside ends: a stop or a cancel.
bool ProcessWaitsEnd();
