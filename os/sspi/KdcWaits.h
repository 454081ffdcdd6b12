// How long the authentication packages wait for a Kerberos KDC, and what
// the run learned of it.
//
// A package whose call may ask the KDC (a ticket for a server, a login
// with a password) waits no longer than the bound the upload sets from its
// NetworkTimeout, and ends its wait on a stop or a cancel of the run
// (ProcessWaitsEnd), looked at every 100 ms. A KDC that gave no answer is
// not asked again during the run: later calls that would ask it fail at
// once.
#pragma once

#include <cstdint>

// The bound in milliseconds; 0: none but a stop.
void SetKdcWaitBound(int64_t milliseconds);
int64_t KdcWaitBound();

// Remembers for the run that the KDC did not answer, or forgets it
// (false, for tests).
void SetKdcSilent(bool silent);
bool KdcSilent();
