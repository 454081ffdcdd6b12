// The digests of the last scan, so that a rescan reads only what changed.
//
// A file is known by five keys: its device, inode, size, and modification
// and change times in nanoseconds. A file whose five keys all equal those
// of an entry takes that entry's digest, and whether its bytes start with
// "MZ" (so a file that cannot be a program image is not opened again to
// look for its version resource); any difference, and any file the cache
// does not hold, is read again. The change time moves on every
// write, whatever the writer does to the modification time afterwards, so
// a file changed and given back its old time is read again.
//
// The cache is one file per inventory audience. Its first line names the
// machine and the audience it belongs to; each following line holds one
// file's keys and digest. A cache that cannot be read, is damaged, or
// belongs to another machine or audience, or was written in an older
// format, is ignored (said in one log line)
// and replaced by the next save. A save writes the whole file under a
// temporary name (mode 0600) and renames it over the old one, so a reader
// never meets half a cache.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DigestCacheC {
 public:
  struct KeysT {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t writeNanoseconds = 0;
    int64_t changeNanoseconds = 0;
  };

  // owner names the machine and the audience (any text without a line
  // break); path is the cache file's Linux path.
  DigestCacheC(std::string path, std::string owner);

  // Reads the cache file. Answers the reason it was ignored ("" when it
  // was read, or when there was none yet).
  std::string Load();
  // What a read of a file taught: its digest (32 digits and a NUL) and
  // whether its first two bytes are "MZ".
  struct KnownT {
    char hex[33] = {};
    bool startsMZ = false;
  };

  // What is known of the file with these keys, or null.
  const KnownT* Find(const KeysT& keys) const;
  // The same, and what is known is noted for the next save as a Put of it
  // would (one look-up instead of two).
  const KnownT* Take(const KeysT& keys);
  // Notes what is known of the file with these keys for the next save;
  // the next save holds only the files noted since the load. What the
  // cache already held is only marked, not copied.
  void Put(const KeysT& keys, const char* hex, bool startsMZ);
  // Writes the noted digests (of a file noted twice, the last). 0, or the
  // errno of the failure. When they are just what the loaded file held,
  // and it was written as a save writes it (mode 0600, owned by this
  // account), the file is left untouched.
  int Save();

  const std::string& Path() const { return path_; }
  // The files the loaded cache knows: as many as the last scan read or
  // took digests of.
  size_t Files() const { return loaded_.size(); }

 private:
  struct EntryT {
    KeysT keys;
    KnownT known;
    // The number of the Put that last noted it (counted from 1); 0 for a
    // loaded entry not noted since.
    uint32_t noted = 0;
  };
  // Entries in order of device and inode, so a look-up is a binary search
  // in one block rather than a heap node per file.
  static bool Before(const EntryT& a, const EntryT& b) {
    return a.keys.device != b.keys.device ? a.keys.device < b.keys.device
                                          : a.keys.inode < b.keys.inode;
  }
  // Sorts entries, keeping of each device and inode the last one given.
  static void SortKeepingLast(std::vector<EntryT>* entries);
  // The entry of entries (sorted) with these five keys, or null.
  template <typename Entries>
  static auto* MatchIn(Entries& entries, const KeysT& keys);
  // Why a cache whose first line is this (without its line end, which
  // complete says it had) is ignored; empty when it is this cache's.
  std::string HeaderFault(std::string_view first, bool complete) const;

  // The first line: the format, the machine and the audience.
  std::string Header() const;

  std::string path_;
  std::string owner_;
  std::vector<EntryT> loaded_;  // sorted
  std::vector<EntryT> noted_;   // the rest, in the order noted
  uint32_t puts_ = 0;
  // The file loaded is what a save of loaded_ writes, byte for byte.
  bool loadedAsWritten_ = false;
};

// A cache read on a thread of its own while the run does other work, for
// the scan that asks for the same file of the same owner.
class DigestCacheAheadC {
 public:
  // Starts reading path's cache for owner; nothing when no thread can be
  // started (the scan reads it then).
  DigestCacheAheadC(std::string path, std::string owner);
  // Waits for the read.
  ~DigestCacheAheadC();
  DigestCacheAheadC(const DigestCacheAheadC&) = delete;
  DigestCacheAheadC& operator=(const DigestCacheAheadC&) = delete;

  // The cache read (Load done, its answer in *reason) when it is path's
  // for owner; null for any other, or when it was not read. Once.
  std::unique_ptr<DigestCacheC> Take(const std::string& path, const std::string& owner,
                                     std::string* reason);

 private:
  std::string path_;
  std::string owner_;
  std::unique_ptr<DigestCacheC> cache_;
  std::string reason_;
  std::future<void> loaded_;
};
