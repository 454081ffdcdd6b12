// Keeps runs of one account from naming their files alike.
//
// A run's files and documents are named by its time stamp, to the second,
// taken once the run holds the single-instance lock. Runs of the account
// hold that lock one after another; the lock's file keeps, as its
// modification time, when the last run let go of it. A run that takes the
// lock within that same second waits for the next one before it takes its
// stamp, so it never takes the stamp of the run before it. Only runs that
// follow each other within one second wait, and for less than a second.
#pragma once

#include <string>

// Marks the lock's file (lockPath, held by this run) with the present
// time: call it once the run's stamp is taken, before the lock is let go.
// Nothing when the file cannot be marked.
void MarkRunStamp(const std::string& lockPath);

// Waits, once this run holds the lock, while the clock still reads the
// second in which the lock's file was marked (or made): until time(),
// which the stamp is read from, reads a later second; a little over two
// seconds at most. True when it waited.
bool WaitPastPreviousRunStamp(const std::string& lockPath);
