// The record of what a run makes at upload locations that must not stay
// there: a file's temporary copy while it is written, and the folder that
// claims an analysis's name. An entry is written before the thing is made
// and dropped once it is gone; a run that is killed in between leaves the
// entry, and the next run that reaches the same location removes what it
// names. The record is a small file in the account's own temporary folder
// ("upload-leftovers", mode 0600), rewritten whole through a temporary
// name; each run of an account meets its own record, whatever its
// environment.
#pragma once

#include <string>
#include <vector>

struct LeftoverT {
  std::string key;   // the location's server (DeliveryCarrierI::CarrierKey)
  std::string path;  // as the carrier takes it
  bool folder = false;
  int pid = 0;  // the process that made it
  // What tells that process apart from a later one given its id
  // (ProcessStartMark); empty in records of earlier versions.
  std::string started{};
};

// Adds an entry of this process (the oldest go beyond kMostLeftovers). Where the record
// cannot be written the upload goes on: only a killed run's leftovers then
// stay.
void RecordLeftover(const LeftoverT& entry);
constexpr size_t kMostLeftovers = 200;
// Drops the entry of key and path.
void DropLeftover(const std::string& key, const std::string& path);
// The entries of key that no live process of the account made (another
// upload of the account may be writing them now), oldest first: a process
// that lives under the id of the one that made an entry, but started
// later, made nothing of it.
std::vector<LeftoverT> LeftoversOf(const std::string& key);

// The file the record is kept in; empty where the account has no
// temporary folder of its own. A run killed while it rewrote the record
// left the temporary it wrote ("upload-leftovers.XXXXXX"); the next run
// that reads or writes the record removes it.
std::string LeftoverRecordPath();

// An entry as one line of the record, and back: key, kind ('f' a file,
// 'd' a folder), the process (its id, then "@" and its start mark where
// known) and path apart by tabs, each byte below 0x20 and "%" written as
// "%XX". False for a line that is no entry.
std::string LeftoverLine(const LeftoverT& entry);
bool ParseLeftoverLine(const std::string& line, LeftoverT* entry);
