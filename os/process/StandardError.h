// The lines a program says on its standard error (what a cron job mails
// and a service's journal keeps), each written whole in one write.
//
// Where the standard error is the journal's stream (systemd names it in
// JOURNAL_STREAM as "<device>:<inode>" of the stream it hands the
// service), each line begins with the syslog priority the journal reads
// from it: "<3>" for an error, "<4>" for a warning, "<6>" for a line of
// information, so that `journalctl -p err` shows the errors. Anywhere
// else the lines are as they are.
#pragma once

#include <string>
#include <string_view>

enum class StderrLevelE { kError, kWarning, kInfo };

// The priority prefix the journal reads for level ("<3>" ...), or ""
// when the standard error is not the journal's stream.
std::string JournalPriorityPrefix(StderrLevelE level);

// Writes text and a line end to the standard error in one write, each of
// its lines with the journal's prefix where it applies (a text is one
// line; one of several lines keeps their order).
void SayOnStandardError(StderrLevelE level, std::string_view text);

// Says text as SayOnStandardError does, but only the first time the
// process says that text (a line that a library loaded for each of a run's
// uploads would say each time); true when it said it now.
bool SayOnceOnStandardError(StderrLevelE level, std::string_view text);
