// The interface of libwyrpm.so, the stand-in over librpm that reads an rpm
// database. The os library loads it by path from its own folder and finds
// these C names in it; nothing else of ours crosses.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One installed package; every text is UTF-8, never null (empty when the
// header lacks the tag), valid only during the visit.
struct WyRpmPackageT {
  const char* name;
  const char* version;
  const char* release;
  const char* arch;
  const char* vendor;
  const char* summary;
  const char* url;
  uint64_t sizeBytes;   // the installed size
  int64_t installTime;  // seconds since 1970; 0 when unknown
};

using WyRpmVisitT = void (*)(void* context, const WyRpmPackageT* package);

// home, in both calls, is the home of the account the process runs as: rpm's
// "~" stands for it (its configuration files ~/.rpmrc and ~/.rpmmacros,
// the home-relative database folder) whatever HOME the process inherited.

// Visits every package of the database in dbPath (a folder). Returns 0, or
// -1 with a one-line reason in error (cut to errorSize) when the database
// cannot be opened or read; packages visited before a failure are to be
// dropped by the caller.
using WyRpmReadPackagesT = int (*)(const char* home, const char* dbPath, WyRpmVisitT visit,
                                   void* context, char* error, size_t errorSize);
// rpm's configured database folder (%_dbpath) into path; 0, or -1 when it
// does not fit or rpm's configuration cannot be read.
using WyRpmConfiguredDbPathT = int (*)(const char* home, char* path, size_t size);

}  // extern "C"

inline constexpr const char* kWyRpmReadPackagesExport = "WyRpmReadPackages";
inline constexpr const char* kWyRpmConfiguredDbPathExport = "WyRpmConfiguredDbPath";
