// What names a run's files, marked as taken the moment the run takes it.
//
// A run's inventory, delta and security analysis are named by its time
// stamp (DateTime, to the second) and a delta also by its generation. Runs
// of one account take these one after another, once each holds the
// single-instance lock, and each writes what it took to a small mark file
// in the account's own state folder before it writes anything else: the
// second of its stamp (with the local wall-clock reading of that second)
// and, for a delta, the generation it took and the stored generation it
// went on from. The mark is written whole (temporary file, fsync, rename),
// so it survives whatever kills the run afterwards, and a boot.
//
// The next run takes a stamp past the mark in both readings: a clock still
// in the marked second is waited out (under a second); a clock that reads
// earlier (set back by hand or by NTP, or a zone's clock turned back at the
// end of daylight saving) gives the first second after the mark. A run
// alone, or one whose account has no mark yet, never waits. A generation
// the store still holds as the mark's "from" was never written back (the
// run that took it was killed): the next delta goes on from the marked one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TrkPreferencesC;

struct RunNameMarkT {
  // The last stamp taken: its second since 1970 (UTC) and the local wall
  // clock's reading of it, counted the same way, which is what its text
  // shows.
  bool stamped = false;
  int64_t second = 0;
  int64_t wall = 0;
  // The last generation a delta took, and the stored generation it went
  // on from.
  bool generation = false;
  std::string from;
  std::string taken;
};

// The mark's text: "second=", "wall=", "generation-from=" and
// "generation-taken=" lines. The parser takes what it knows and leaves out
// anything else (a number beyond 2^40 seconds either side of 1970 is no
// number); false (and an empty mark) when nothing of a mark is there.
bool ParseRunNameMark(std::string_view text, RunNameMarkT* mark);
std::string FormatRunNameMark(const RunNameMarkT& mark);

// The local wall clock's reading of second, counted as seconds since 1970
// as if it were UTC.
int64_t WallSecond(int64_t second);

// The second a run's stamp takes when the clock reads now: now when it
// lies past the mark in both readings, else the first second after the
// mark that does.
int64_t NextRunSecond(int64_t now, const RunNameMarkT& last);

// NextRunSecond of the clock (ClockNow), after waiting while the clock
// still reads the marked second (at most a little over a second).
int64_t TakeRunSecond(const RunNameMarkT& last);

// The mark file of the process's account: "tracker-run-names" in its state
// folder (root's and a machine folder's: their temporary folder), made
// when missing. Returns 0, or the Win32 error; *problem then says why.
uint32_t LocateRunNameMark(std::string* path, std::string* problem);

// The mark in path: empty when there is none, or it is no plain file of
// the account, or it does not read.
RunNameMarkT ReadRunNameMark(const std::string& path);

// Writes mark to path whole and durably (a temporary file beside it,
// fsync, rename, fsync of the folder). Returns 0, or the errno of the
// failure.
int WriteRunNameMark(const std::string& path, const RunNameMarkT& mark);

// Removes what a run killed while it wrote the mark in path left beside
// it: its temporaries "tracker-run-names.XXXXXX", where they are plain
// files of the process's account (never a link, a folder or another
// account's file, and nothing through a folder that is a link). Call it
// only while the run holds its single-instance lock.
void RemoveRunNameMarkLeftovers(const std::string& path);

// Once the run holds its single-instance lock: removes what a killed write
// of the mark left, takes what names its files
// (TrkPreferencesC::TakeRunStamp) past the mark the account's last run
// left, and writes the new mark before anything else is written. Where
// what the run took cannot be marked (a folder in its place, no room, the
// folder read-only, or refused and the run working in a fresh one), the
// warning 0xE0BD0352 names the mark file and why, in the log and on the
// standard error, and the run waits, holding its lock, until the clock
// reads past the second it took (a little over a second at most), so no
// later run of the account takes that second again; then it goes on: its
// inventory is worth more than the names of a run that might yet be
// killed.
void TakeRunNames(TrkPreferencesC& preferences);

// Once the run settles on a full inventory (whether it was asked for one,
// reached GenerationMax, or its delta turned full): the generation count
// starts again after it, so the mark's generation becomes "Full", gone on
// from the generation stored when the run took its own. The next delta
// then takes 1 whether or not this run lives to write "Full" back, never
// a generation this run took and did not send. Nothing where TakeRunNames
// went on from no stored generation.
void EndRunGeneration();
