// dpkg's status file, parsed in pieces, and the machine's dpkg packages.
#include "os/pkgdb/DpkgStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/machine/MachineI.h"
#include "os/text/AsciiCase.h"

namespace {

// With ":<arch>" a name still fits a registry key (255 units).
constexpr size_t kMaxNameLength = 128;

// A carriage return counts as a blank, so values lose the "\r" of a CRLF ending and a line of just
// "\r" ends a stanza.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The result is a view into the caller's bytes, valid as long as they are; text that is all blanks
// gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// dpkg's rules for a package name: a letter or digit first, then letters,
// digits, "+", "-" and ".".
bool IsPackageName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  auto alnum = [](char c) { return IsLowerAlnum(c) || (c >= 'A' && c <= 'Z'); };
  if (!alnum(name.front())) return false;
  for (char c : name) {
    if (!alnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Stricter than a package name: no capitals, "+" or ".". At its longest a qualified name is 128 +
// 1 + 64 = 193 characters.
bool IsArchitectureName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!IsLowerAlnum(c) && c != '-') return false;
  }
  return true;
}

// Takes plain digits with blanks around them; a sign, a unit or an empty value gives no size
// rather than zero.
std::optional<uint32_t> ParseKb(std::string_view text) {
  text = TrimBlanks(text);
  // Ten digits hold the largest 32-bit value, 4294967295, and cannot overflow the 64-bit sum.
  // Within that length 4294967296 is still possible, and the check after the loop refuses it.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The kernel's machine name as dpkg names the architecture.
std::string KernelArchitecture() {
  utsname names{};
  if (uname(&names) != 0) return {};
  std::string_view machine = names.machine;
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"x86_64", "amd64"},    {"aarch64", "arm64"},   {"i386", "i386"},
      {"i486", "i386"},       {"i586", "i386"},       {"i686", "i386"},
      {"armv7l", "armhf"},    {"ppc64le", "ppc64el"}, {"s390x", "s390x"},
      {"riscv64", "riscv64"}, {"mips64", "mips64el"}, {"loongarch64", "loong64"},
  };
  for (const auto& [kernel, dpkg] : kNames) {
    if (machine == kernel) return std::string(dpkg);
  }
  // A machine name the table lacks is passed on as the kernel gives it.
  return std::string(machine);
}

}  // namespace

DpkgStatusParserC::DpkgStatusParserC(std::function<void(DpkgRecordT&&)> onInstalled)
    : onInstalled_(std::move(onInstalled)) {}

// Pieces may be cut anywhere, even inside a field name: text after the last newline waits in
// partial_ and is joined to the next piece. With "Pack" and then "age: x\n", Line sees "Package:
// x" once. The caller must call Finish after the last piece.
void DpkgStatusParserC::Feed(std::string_view bytes) {
  // One look for a NUL over the piece spares one a line.
  const bool pieceHoldsNul = std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    if (!overlong_) {
      // The limit covers what is kept plus what is added, so partial_ cannot grow past kMaxLine.
      // Once it is passed, the text is dropped and later pieces are skipped up to the next
      // newline.
      if (partial_.size() + piece.size() > kMaxLine) {
        overlong_ = true;
        partial_.clear();
        partial_.shrink_to_fit();
      } else if (end != std::string_view::npos && partial_.empty()) {
        // The whole line is in this piece: no copy.
        ++lineNumber_;
        Line(piece, pieceHoldsNul);
        bytes.remove_prefix(end + 1);
        continue;
      } else {
        partial_.append(piece);
      }
    }
    if (end == std::string_view::npos) return;
    bytes.remove_prefix(end + 1);
    ++lineNumber_;
    if (overlong_) {
      overlong_ = false;
      // An overlong line may be the first of its stanza. Opening the stanza here makes EndStanza
      // count it as skipped and report the right line.
      if (!inStanza_) stanzaLine_ = lineNumber_;
      inStanza_ = true;
      Spoil("a line longer than 1 MB");
    } else {
      // The joined line may hold a NUL from an earlier piece, which this piece's look did not
      // cover, so Line must search it.
      Line(partial_, true);
    }
    partial_.clear();
  }
}

// Delivers the last stanza, which need not have a blank line after it. A last line without its
// newline is taken as cut even if it looks whole: "Version: 1.2" could have been "Version: 1.25".
void DpkgStatusParserC::Finish() {
  if (!partial_.empty() || overlong_) {
    // The file ends inside a line: the stanza was cut short.
    ++lineNumber_;
    if (!inStanza_) stanzaLine_ = lineNumber_;
    inStanza_ = true;
    Spoil("the file ends inside the stanza");
    partial_.clear();
    overlong_ = false;
  }
  EndStanza();
}

// The first reason is kept, as later trouble in the same stanza may just follow from it. The
// stanza stays open until EndStanza counts it.
void DpkgStatusParserC::Spoil(const char* why) {
  if (spoiled_) return;
  spoiled_ = true;
  spoiledWhy_ = why;
}

void DpkgStatusParserC::Line(std::string_view line, bool mayHoldNul) {
  // Only a line that starts with a blank can be blank throughout.
  if (line.empty() || IsBlank(line.front())) {
    if (TrimBlanks(line).empty()) {
      EndStanza();
      return;
    }
  }
  if (!inStanza_) {
    inStanza_ = true;
    stanzaLine_ = lineNumber_;
  }
  // This comes after the test for a blank line, so that a spoiled stanza still ends there and the
  // next one starts afresh.
  if (spoiled_) return;
  if (mayHoldNul && line.find('\0') != std::string_view::npos) {
    Spoil("a NUL byte");
    return;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // Equal numbers mean that this line opened the stanza, so there is no field it could continue.
    if (stanzaLine_ == lineNumber_) Spoil("a continuation line without a field");
    // Only the first line of Description is kept.
    return;
  }
  size_t colon = line.find(':');
  std::string_view name =
      colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
  bool nameOk = !name.empty();
  // A field name is printable ASCII without spaces. A line without a colon has an empty name and
  // is refused the same way.
  for (char c : name) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) {
      nameOk = false;
      break;
    }
  }
  if (!nameOk) {
    Spoil("a line that is not a field");
    return;
  }
  // Most fields are none of the kept ones: the name's length rules out
  // all but one or two before any letter is compared.
  auto value = [&line, colon] { return TrimBlanks(line.substr(colon + 1)); };
  // Each name must stand under the case of its own length, or it is not matched: "Installed-Size"
  // has 14 letters. A field given twice keeps its last value.
  switch (name.size()) {
    case 6:
      if (EqualsIgnoringAsciiCase(name, "Status")) status_.assign(value());
      break;
    case 7:
      if (EqualsIgnoringAsciiCase(name, "Package")) {
        record_.package.assign(value());
      } else if (EqualsIgnoringAsciiCase(name, "Version")) {
        record_.version.assign(value());
      }
      break;
    case 8:
      if (EqualsIgnoringAsciiCase(name, "Homepage")) record_.homepage.assign(value());
      break;
    case 10:
      if (EqualsIgnoringAsciiCase(name, "Multi-Arch")) {
        record_.multiArchSame = EqualsIgnoringAsciiCase(value(), "same");
      } else if (EqualsIgnoringAsciiCase(name, "Maintainer")) {
        record_.maintainer.assign(value());
      }
      break;
    case 11:
      if (EqualsIgnoringAsciiCase(name, "Description")) record_.synopsis.assign(value());
      break;
    case 12:
      if (EqualsIgnoringAsciiCase(name, "Architecture")) record_.architecture.assign(value());
      break;
    case 14:
      if (EqualsIgnoringAsciiCase(name, "Installed-Size"))
        record_.installedSizeKb = ParseKb(value());
      break;
    default:
      break;
  }
}

void DpkgStatusParserC::EndStanza() {
  // Several blank lines in a row, or one at the start of the file, make no stanza and count as
  // nothing.
  if (!inStanza_) return;
  const char* why = nullptr;
  const bool installed = DpkgStatusIsInstalled(status_);
  // Damage is judged first, since a spoiled stanza may lack fields it had in the file. Names and
  // versions are checked for installed packages alone, so a removed one without a Version is
  // passed over without counting as damaged.
  if (spoiled_) {
    why = spoiledWhy_.c_str();
  } else if (record_.package.empty()) {
    why = "no Package field";
  } else if (installed) {
    if (!IsPackageName(record_.package)) {
      why = "a package name dpkg does not allow";
    } else if (!record_.architecture.empty() && !IsArchitectureName(record_.architecture)) {
      why = "an architecture name dpkg does not allow";
    } else if (record_.version.empty()) {
      why = "an installed package without a Version";
    }
  }
  if (why != nullptr) {
    if (skipped_++ == 0) firstSkip_ = "line " + std::to_string(stanzaLine_) + ": " + why;
  } else if (installed) {
    onInstalled_(std::move(record_));
  }
  // onInstalled_ may have moved the record's strings away, and a field missing from the next
  // stanza must not keep this one's value.
  record_ = DpkgRecordT();
  status_.clear();
  inStanza_ = false;
  spoiled_ = false;
  spoiledWhy_.clear();
}

// The last word is compared whole: "install ok installed" gives "installed" and counts, while
// "deinstall ok config-files" and "install ok half-installed" do not.
bool DpkgStatusIsInstalled(std::string_view status) {
  // "<selection> <flag> <state>"
  size_t last = status.size();
  while (last > 0 && status[last - 1] != ' ' && status[last - 1] != '\t') --last;
  // No blank before the last word means there is just one word or none, which is not a full
  // status, even if it reads "installed".
  if (last == 0) return false;
  std::string_view state = status.substr(last);
  return state == "installed" || state == "triggers-pending" || state == "triggers-awaited";
}

// "Example Team <address>" gives "Example Team". Without a "<" the whole text is the name; an
// address alone gives an empty publisher.
std::string DpkgPublisher(std::string_view maintainer) {
  size_t open = maintainer.find('<');
  std::string_view name = open == std::string_view::npos ? maintainer : maintainer.substr(0, open);
  return std::string(TrimBlanks(name));
}

// On amd64, an i386 package "foo" becomes "foo:i386", and a Multi-Arch: same "bar" of amd64
// becomes "bar:amd64". Architecture "all" is not qualified. With the native architecture unknown,
// a differing one cannot be told, so just Multi-Arch: same qualifies.
std::string DpkgBinaryName(const DpkgRecordT& record, std::string_view nativeArchitecture) {
  const std::string& arch = record.architecture;
  bool qualify =
      !arch.empty() && arch != "all" &&
      (record.multiArchSame || (!nativeArchitecture.empty() && arch != nativeArchitecture));
  return qualify ? record.package + ":" + arch : record.package;
}

std::vector<InstalledPackageT> ReadDpkgPackages(const MachineI& machine) {
  std::vector<InstalledPackageT> packages;
  const std::string path = machine.SystemPath("var/lib/dpkg/status");
  // Without O_NONBLOCK, opening a FIFO at this path would wait for a writer before fstat could
  // refuse it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return packages;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    OsDiagnostic(OsDiagnosticE::kTrace, path + ": not a regular file, no dpkg packages read");
    return packages;
  }
  // Each installed stanza becomes its package at once; only the key name
  // waits for the native architecture (dpkg's own, wherever it comes).
  struct NamingT {
    std::string architecture;
    bool multiArchSame = false;
  };
  // Runs parallel to packages: the callback adds one entry to each, and the last loop pairs them
  // by index.
  std::vector<NamingT> naming;
  std::string native;
  // Each list is looked up in the open folder: no walk of the whole path
  // a package.
  int infoFolder = open(machine.SystemPath("var/lib/dpkg/info").c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_PATH);
  std::string listName;
  DpkgStatusParserC parser([&](DpkgRecordT&& record) {
    if (record.package == "dpkg" && !record.architecture.empty()) native = record.architecture;
    // dpkg names the file list of a Multi-Arch: same package with its
    // architecture, any other one without.
    InstalledPackageT package;
    // The name is built before record.package is moved into the package below.
    listName = record.package;
    if (record.multiArchSame && !record.architecture.empty()) {
      listName += ':';
      listName += record.architecture;
    }
    listName += ".list";
    struct stat list {};
    if (infoFolder >= 0 && fstatat(infoFolder, listName.c_str(), &list, 0) == 0) {
      package.installDate = InstallDateText(list.st_mtim.tv_sec);
    }
    package.displayName = std::move(record.package);
    package.displayVersion = std::move(record.version);
    package.publisher = DpkgPublisher(record.maintainer);
    package.comments = std::move(record.synopsis);
    package.urlInfoAbout = std::move(record.homepage);
    package.installSource = "dpkg";
    package.estimatedSizeKb = record.installedSizeKb;
    packages.push_back(std::move(package));
    naming.push_back({std::move(record.architecture), record.multiArchSame});
  });
  std::string buffer(1 << 16, '\0');
  int readError = 0;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept at once, because the calls before the diagnostic may change errno.
      readError = errno;
      break;
    }
    if (n == 0) break;
    parser.Feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  close(fd);
  // Must come before infoFolder is closed: Finish may deliver the last stanza, whose callback
  // still looks up its list there.
  parser.Finish();
  if (infoFolder >= 0) close(infoFolder);
  if (readError != 0) {
    OsDiagnostic(OsDiagnosticE::kTrace, path + ": reading stopped: " + std::strerror(readError) +
                                            "; the packages before that point are answered");
  }
  if (parser.Skipped() != 0) {
    OsDiagnostic(OsDiagnosticE::kTrace, path + ": " + std::to_string(parser.Skipped()) +
                                            " damaged package entries skipped (first at " +
                                            parser.FirstSkip() + ")");
  }
  // A fixture's answer must not depend on the kernel of the machine it runs on, so its native
  // architecture may stay empty.
  if (native.empty() && !machine.IsFixture()) native = KernelArchitecture();
  DpkgRecordT named;
  for (size_t i = 0; i < packages.size(); ++i) {
    // Copied, since the package keeps its display name; the architecture is moved, as nothing
    // reads naming afterwards.
    named.package = packages[i].displayName;
    named.architecture = std::move(naming[i].architecture);
    named.multiArchSame = naming[i].multiArchSame;
    packages[i].keyName = DpkgBinaryName(named, native);
  }
  return packages;
}
