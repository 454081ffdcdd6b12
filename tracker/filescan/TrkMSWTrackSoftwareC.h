// TrkMSWTrackSoftwareC: the file scan the program runs. It completes the
// rules and walk of TrkTrackSoftwareC with the drives and the shape of
// Windows paths:
//
// - the scan goes over the drive letters A to Z of the path mapper's drive
//   table; on each fixed drive (and each network drive, with
//   IncludeNetworkDrives) it walks the roots on that drive, so a root
//   without a drive letter ("\Data", "/opt") is walked once on every such
//   drive; removable, optical and RAM drives are never walked;
// - paths are canonical: an upper-case drive letter (the scanned drive when
//   the text has none), backslashes, no trailing backslash but at a drive's
//   root;
// - a file's version properties come from its version resource (a Windows
//   program file); other files have none.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"
#include "tracker/filescan/PeVersionResource.h"
#include "tracker/filescan/TrkTrackSoftwareC.h"

class TrkMSWTrackSoftwareC : public TrkTrackSoftwareC {
 public:
  TrkMSWTrackSoftwareC() = default;
  ~TrkMSWTrackSoftwareC() override = default;

  // inventory to fill, first the running KVXWYTTrackerI (may be null),
  // second the run value handed to its FilterFile. 0, or 0xE0BD0118 when
  // the user cancelled.
  [[nodiscard]] int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) override;
  [[nodiscard]] int32_t ScanFileSystem() override;

  StringC NormalizePath(const StringC& path, const StringC& child) override;
  StringC GetFileExtension(const StringC& path) override;
  // Extension "exe", ignoring case.
  bool IsExecutable(const StringC& baseName) override;
  void TrackVersionProperties(const StringC& path, KVXWYTInventoryEntityI* content) override;

  static bool HasDriveLetter(const StringC& path);
  // The path with its drive letter upper-cased, or the scanned drive's
  // letter and ":" in front.
  StringC MakeAbsolute(const StringC& path);
  // The drive letter of the path; 0 without one.
  static char GetDriveLetter(const StringC& path);
  // The progress range: the IncludeDirectory roots on fixed drives.
  int64_t CountScanSteps();

 private:
  // The bytes of the last text GetFileExtension was asked about and its
  // answer: the rules ask for the same file's extension several times
  // over.
  bool extensionOfKnown_ = false;
  std::string extensionOf_;
  StringC extension_;
  // The last extension text made, and its bytes.
  bool madeExtensionKnown_ = false;
  StringC madeExtension_;
  std::string madeExtensionBytes_;
  // The folder text NormalizePath last worked out, with the drive it took
  // and its canonical text: a folder's files come one after another with
  // one shared text for it (held here, so it cannot change meanwhile).
  bool folderKnown_ = false;
  StringC folderFrom_;
  char folderDrive_ = 0;
  std::string folderText_;
  std::string joined_;  // reused for each joined path
};

// The version properties of a file, by index 0 to 15 (the names of the
// version-information key table: "CompanyName", "FileVersion", "WinPE
// Version" for the fixed version, "Language" for the first string table's
// language, ...).
class RegularFileC;

class TrkMSWFileVersionInfoC {
 public:
  // Reads the version resource of the file (opened as a regular file only);
  // a file without one answers empty texts.
  explicit TrkMSWFileVersionInfoC(const StringC& path);
  // The same from a file already open (path names it).
  TrkMSWFileVersionInfoC(const StringC& path, const RegularFileC& file);
  virtual ~TrkMSWFileVersionInfoC() = default;

  bool IsLoaded() const { return loaded_; }
  // The name of the index; empty outside 0 to 15.
  static StringC GetPropertyName(int32_t index);
  // The value of the index; empty when the file has none.
  StringC GetPropertyValue(int32_t index) const;

 private:
  void Load(const RegularFileC& file);

  StringC path_;
  bool loaded_ = false;
  PeVersionInfoT info_;
};
