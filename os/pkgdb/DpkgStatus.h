// dpkg's status file (var/lib/dpkg/status): stanzas of "Field: value"
// lines, separated by blank lines, continuation lines starting with a blank.
//
// The parser is fed the file in pieces of any size and keeps only the
// fields it needs of the stanza at hand, so its memory is bounded by the
// packages it answers, never by the file. A stanza it cannot trust is
// skipped whole: a line longer than 1 MB, a line that is neither a field
// nor a continuation (binary garbage), a NUL byte, a package or
// architecture name dpkg would refuse (which also keeps a name from
// reaching outside its registry key), an installed package without a
// version, and a last stanza cut short in the middle of a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/pkgdb/InstalledPackages.h"

class MachineI;

struct DpkgRecordT {
  std::string package;
  std::string architecture;  // empty when the stanza has none
  bool multiArchSame = false;
  std::string version;
  std::string maintainer;
  std::string synopsis;  // the first line of Description
  std::string homepage;
  std::optional<uint32_t> installedSizeKb;
};

class DpkgStatusParserC {
 public:
  // Longest line taken; a longer one spoils its stanza.
  static constexpr size_t kMaxLine = size_t{1} << 20;

  // onInstalled gets every stanza of an installed package, in file order.
  explicit DpkgStatusParserC(std::function<void(DpkgRecordT&&)> onInstalled);

  void Feed(std::string_view bytes);
  // The end of the file.
  void Finish();

  // Stanzas skipped as damaged, and the first one's line and reason
  // ("line 12: a line that is not a field").
  size_t Skipped() const { return skipped_; }
  const std::string& FirstSkip() const { return firstSkip_; }

 private:
  // mayHoldNul false: the line is known to hold no NUL byte.
  void Line(std::string_view line, bool mayHoldNul);
  void EndStanza();
  void Spoil(const char* why);

  std::function<void(DpkgRecordT&&)> onInstalled_;
  std::string partial_;    // the line being put together across pieces
  bool overlong_ = false;  // the current line passed kMaxLine
  uint64_t lineNumber_ = 0;
  // The stanza at hand.
  DpkgRecordT record_;
  std::string status_;
  bool inStanza_ = false;
  bool spoiled_ = false;
  std::string spoiledWhy_;
  uint64_t stanzaLine_ = 0;
  size_t skipped_ = 0;
  std::string firstSkip_;
};

// Whether a Status value ("install ok installed") says the package's files
// are on the machine and configured: installed, or only waiting for
// triggers, whatever the selection (a package on hold or selected for
// removal is still installed).
bool DpkgStatusIsInstalled(std::string_view status);
// The maintainer without its mail address: "Jane Roe <jane@example.org>"
// gives "Jane Roe".
std::string DpkgPublisher(std::string_view maintainer);
// The name dpkg-query shows for the package (${binary:Package}): qualified
// with ":<arch>" for a Multi-Arch: same package and for a foreign one.
std::string DpkgBinaryName(const DpkgRecordT& record, std::string_view nativeArchitecture);

// The installed packages of the machine's status file (SystemPath
// "var/lib/dpkg/status"), read in pieces; InstallDate from the modification
// time of var/lib/dpkg/info/<name>[:<arch>].list. Damage gives one trace
// line. Nothing when there is no status file.
std::vector<InstalledPackageT> ReadDpkgPackages(const MachineI& machine);
