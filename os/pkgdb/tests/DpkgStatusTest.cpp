// dpkg's status file: the installed stanzas in pieces of any size, damaged
// stanzas skipped without losing their neighbours, and the names, versions
// and dates a machine's packages are answered with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/machine/Machine.h"
#include "os/pkgdb/DpkgStatus.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// Every installed stanza's "name version" (name qualified as dpkg-query
// shows it, native amd64), joined by ",".
std::string Installed(const std::vector<std::string_view>& pieces, size_t* skipped = nullptr) {
  // Declared before the parser, whose callback holds a reference to it, so the vector outlives
  // every call that fills it.
  std::vector<DpkgRecordT> records;
  DpkgStatusParserC parser([&](DpkgRecordT&& record) { records.push_back(std::move(record)); });
  for (std::string_view piece : pieces) parser.Feed(piece);
  // Ends the input. kStatus closes without a blank line, so only here can the parser know that its
  // last stanza, nano, is complete.
  parser.Finish();
  // Read after Finish, so that a stanza cut off by the end of the input is counted too.
  if (skipped != nullptr) *skipped = parser.Skipped();
  std::string text;
  for (const DpkgRecordT& record : records) {
    if (!text.empty()) text += ",";
    text += DpkgBinaryName(record, "amd64") + " " + record.version;
  }
  return text;
}

// The whole text as a single piece, the plain case that the runs with split input are compared
// with.
std::string Installed(std::string_view text, size_t* skipped = nullptr) {
  return Installed(std::vector<std::string_view>{text}, skipped);
}

// Four stanzas, three of them installed: vim-tiny has only its configuration files left and must
// not appear. nano's field names are in lower case and its selection is "hold", and neither may
// keep it out. It also names no architecture, so its name stays unqualified.
constexpr std::string_view kStatus =
    "Package: bash\n"
    "Status: install ok installed\n"
    "Installed-Size: 7164\n"
    "Maintainer: Matthias Klose <doko@debian.org>\n"
    "Architecture: amd64\n"
    "Version: 5.2.15-2+b7\n"
    "Description: GNU Bourne Again SHell\n"
    " Bash is an sh-compatible command language interpreter.\n"
    " .\n"
    "Homepage: https://tiswww.case.edu/php/chet/bash/bashtop.html\n"
    "\n"
    "Package: libc6\n"
    "Status: install ok installed\n"
    "Architecture: i386\n"
    "Multi-Arch: same\n"
    "Version: 2.36-9\n"
    "\n"
    "Package: vim-tiny\n"
    "Status: deinstall ok config-files\n"
    "Version: 2:9.0.1378-2\n"
    "\n"
    "package: nano\n"
    "status: hold ok installed\n"
    "version: 7.2-1\n";

// The bytes of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the NUL that ends the literal, hence N - 1. Passing the length keeps the inner NULs,
  // where a string made from the pointer alone would stop at the first: "a\0b" has N = 4 and gives
  // three bytes.
  return std::string(text, N - 1);
}

// Collects diagnostics for as long as it lives. The sink gets no context argument, so the lines
// sit in a static list shared by all instances; a second capture made inside the first would clear
// what the first had collected.
struct LineCaptureT {
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Sink(OsDiagnosticE kind, std::string_view text) {
    // Every kind other than a warning is labelled "trace: ", the prefix the test on the damaged
    // stanza looks for.
    Lines().push_back(std::string(kind == OsDiagnosticE::kWarning ? "warning: " : "trace: ") +
                      std::string(text));
  }
  LineCaptureT() {
    // Emptied before the sink is set, so lines of an earlier capture are not counted in this one.
    Lines().clear();
    previous_ = SetOsDiagnosticSink(&Sink);
  }
  ~LineCaptureT() { SetOsDiagnosticSink(previous_); }
  OsDiagnosticSinkT previous_;
};

}  // namespace

TEST(DpkgStatusTest, PiecesOfAnySizeGiveTheSameInstalledPackages) {
  // bash is native and not "Multi-Arch: same", so it stays bare, while libc6 is foreign to amd64
  // and gets ":i386".
  const std::string expected = "bash 5.2.15-2+b7,libc6:i386 2.36-9,nano 7.2-1";
  EXPECT_EQ(Installed(kStatus), expected);
  // At size 1 each byte is a piece of its own, so every field name, value and line end is split;
  // the larger sizes move the cuts to other places in the lines.
  for (size_t size = 1; size <= 64; ++size) {
    SCOPED_TRACE("pieces of " + std::to_string(size));
    std::vector<std::string_view> pieces;
    // substr stops at the end of the text, so the last piece may be shorter than size. The pieces
    // are views into kStatus, not copies.
    for (size_t at = 0; at < kStatus.size(); at += size) pieces.push_back(kStatus.substr(at, size));
    EXPECT_EQ(Installed(pieces), expected);
  }
  // CR LF line ends and blank lines of spaces read the same.
  std::string crlf;
  // The blank line between two stanzas becomes a lone CR LF here and must still separate them.
  for (char c : kStatus) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(Installed(crlf), expected);
}

TEST(DpkgStatusTest, DamagedStanzasAreSkippedAndTheirNeighboursKept) {
  // before ends with a blank line and after begins with one line end. Each damaged stanza ends its
  // own last line, so that line end makes the blank line which separates it from zzz.
  const std::string before = "Package: aaa\nStatus: install ok installed\nVersion: 1\n\n";
  const std::string after = "\nPackage: zzz\nStatus: install ok installed\nVersion: 2\n";
  // One byte over the limit by itself, so the line is too long whatever stands in front of the
  // x's.
  const std::string huge(DpkgStatusParserC::kMaxLine + 1, 'x');
  struct CaseT {
    const char* name;
    std::string stanza;
    size_t skipped;
  };
  // The number is the count of stanzas skipped as damaged. A stanza that is merely not installed
  // counts 0, even without a version, while an installed one without a version counts 1. The
  // garbage literal is split after "\x7f" because the E of "ELF" is a hex digit and would be read
  // as part of the escape.
  const CaseT cases[] = {
      {"a line over 1 MB",
       "Package: big\nStatus: install ok installed\nVersion: 1\nDescription: " + huge + "\n", 1},
      {"a continuation over 1 MB",
       "Package: big\nStatus: install ok installed\nVersion: 1\n " + huge + "\n", 1},
      {"binary garbage",
       Bytes("\x7f"
             "ELF\x02\x01\x01\x00\x00\x00\xff\xfe\n\x01\x02\x03\n"),
       1},
      {"a NUL byte", Bytes("Package: nul\nStatus: install ok installed\nVersion: 1\0x\n"), 1},
      {"a line without a colon", "Package: odd\nStatus: install ok installed\nVersion 1\n", 1},
      {"a continuation first", " orphan text\nPackage: odd\nStatus: install ok installed\n", 1},
      {"no Package field", "Status: install ok installed\nVersion: 1\n", 1},
      {"a name leaving its key",
       "Package: ..\\..\\evil\nStatus: install ok installed\nVersion: 1\n", 1},
      {"an architecture dpkg does not allow",
       "Package: odd\nStatus: install ok installed\n"
       "Architecture: am/d64\nVersion: 1\n",
       1},
      {"installed without a version", "Package: odd\nStatus: install ok installed\n", 1},
      {"removed without a version", "Package: gone\nStatus: purge ok not-installed\n", 0},
      {"half-installed", "Package: half\nStatus: install reinstreq half-installed\nVersion: 1\n",
       0},
      {"selected for removal, still installed",
       "Package: kept\nStatus: deinstall ok installed\nVersion: 3\n", 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    size_t skipped = 0;
    std::string installed = Installed(before + c.stanza + after, &skipped);
    // c.name is a plain pointer; making a std::string of one side compares the text, not the
    // addresses.
    std::string expected = c.name == std::string("selected for removal, still installed")
                               ? "aaa 1,kept 3,zzz 2"
                               : "aaa 1,zzz 2";
    EXPECT_EQ(installed, expected);
    EXPECT_EQ(skipped, c.skipped);
  }
  // A file cut inside its last line loses that stanza alone; cut after a
  // whole line, the stanza is whole.
  size_t skipped = 0;
  EXPECT_EQ(Installed(before + "Package: cut\nStatus: install ok installed\nVersion: 1\nArchit",
                      &skipped),
            "aaa 1");
  EXPECT_EQ(skipped, 1u);
  EXPECT_EQ(Installed(before + "Package: whole\nStatus: install ok installed\nVersion: 1\n"),
            "aaa 1,whole 1");
  // A NUL spoils its stanza whichever piece holds it, a line's first,
  // last or middle one, or a piece with no line end at all.
  const std::string nul =
      before + Bytes("Package: nul\nStatus: install ok installed\nVersion: 1\0x\n") + after;
  // The longest line here has 28 characters before its line end, so small pieces often lie wholly
  // inside a line, and at size 1 the NUL is a piece alone. Pieces of 48 always span a line end,
  // except perhaps the last.
  for (size_t size = 1; size <= 48; ++size) {
    SCOPED_TRACE("pieces of " + std::to_string(size));
    std::vector<std::string_view> pieces;
    for (size_t at = 0; at < nul.size(); at += size) {
      // The view is made first because substr on the std::string would return a temporary, and the
      // stored piece would point at freed text.
      pieces.push_back(std::string_view(nul).substr(at, size));
    }
    skipped = 0;
    EXPECT_EQ(Installed(pieces, &skipped), "aaa 1,zzz 2");
    EXPECT_EQ(skipped, 1u);
  }
}

TEST(DpkgStatusTest, FieldsGiveWindowsNamesAndPublishers) {
  struct StatusCaseT {
    const char* status;
    bool installed;
  };
  // The last of the three words decides: installed and the two triggers states count, whatever the
  // selection in front. A lone "installed" is not a full status and is refused.
  for (const StatusCaseT& c :
       std::initializer_list<StatusCaseT>{{"install ok installed", true},
                                          {"hold ok installed", true},
                                          {"install ok triggers-pending", true},
                                          {"install ok triggers-awaited", true},
                                          {"install ok unpacked", false},
                                          {"install ok half-configured", false},
                                          {"install reinstreq half-installed", false},
                                          {"deinstall ok config-files", false},
                                          {"purge ok not-installed", false},
                                          {"installed", false},
                                          {"", false}}) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(DpkgStatusIsInstalled(c.status), c.installed);
  }
  struct PublisherCaseT {
    const char* maintainer;
    const char* publisher;
  };
  // The publisher is the text before the address, without the blank between them. With no address
  // it is the whole text, and with nothing but an address it is empty.
  for (const PublisherCaseT& c :
       std::initializer_list<PublisherCaseT>{{"Matthias Klose <doko@debian.org>", "Matthias Klose"},
                                             {"Ana Muñoz <ana@example.org>", "Ana Muñoz"},
                                             {"Debian QA Group", "Debian QA Group"},
                                             {"<nobody@example.org>", ""},
                                             {"", ""}}) {
    SCOPED_TRACE(c.maintainer);
    EXPECT_EQ(DpkgPublisher(c.maintainer), c.publisher);
  }
  struct NameCaseT {
    const char* architecture;
    bool multiArchSame;
    const char* native;
    const char* name;
  };
  // A foreign architecture is always appended, the native one only for "Multi-Arch: same". "all"
  // and a missing architecture never are, and with the native one unknown i386 stays bare as well.
  for (const NameCaseT& c : std::initializer_list<NameCaseT>{{"amd64", false, "amd64", "pkg"},
                                                             {"amd64", true, "amd64", "pkg:amd64"},
                                                             {"i386", true, "amd64", "pkg:i386"},
                                                             {"i386", false, "amd64", "pkg:i386"},
                                                             {"all", false, "amd64", "pkg"},
                                                             {"all", true, "amd64", "pkg"},
                                                             {"", false, "amd64", "pkg"},
                                                             {"i386", false, "", "pkg"}}) {
    SCOPED_TRACE(std::string(c.architecture) + " native " + c.native);
    DpkgRecordT record;
    record.package = "pkg";
    record.architecture = c.architecture;
    record.multiArchSame = c.multiArchSame;
    EXPECT_EQ(DpkgBinaryName(record, c.native), c.name);
  }
}

TEST(DpkgStatusTest, MachinePackagesCarryTheirFactsAndDatesAndTraceTheDamage) {
  TempMachineFolderC folder("debian12-server");
  // Git keeps no times: the dates are the ones set here.
  const time_t listed = 1700000000;  // 2023-11-14 in every time zone but the far east
  const std::string info = folder.Path() + "/var/lib/dpkg/info/";
  for (const char* list : {"bash.list", "libc6:i386.list", "tzdata.list"}) {
    // utimensat takes the access time first and the modification time second; both are set alike.
    struct timespec times[2] = {{listed, 0}, {listed, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (info + list).c_str(), times, 0), 0) << list;
  }
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
  // In place before the packages are read, since the trace line is expected from that call.
  LineCaptureT capture;
  std::vector<InstalledPackageT> packages = ReadDpkgPackages(*machine);
  std::string names;
  for (const InstalledPackageT& package : packages) names += package.keyName + ",";
  // libc6 is there twice, once for each architecture, and its native entry is qualified too, so
  // the two keys differ. Each name is followed by a comma, the last one included.
  EXPECT_EQ(names, "bash,libc6:amd64,libc6:i386,steam-launcher:i386,nano,tzdata,man-db,dpkg,");
  // An ASSERT, because the lines below index into the vector and must not run on a shorter one.
  ASSERT_EQ(packages.size(), 8u);
  const InstalledPackageT& bash = packages[0];
  EXPECT_EQ(bash.displayName, "bash");
  EXPECT_EQ(bash.displayVersion, "5.2.15-2+b7");
  EXPECT_EQ(bash.publisher, "Matthias Klose");
  EXPECT_EQ(bash.comments, "GNU Bourne Again SHell");
  EXPECT_EQ(bash.urlInfoAbout, "https://tiswww.case.edu/php/chet/bash/bashtop.html");
  EXPECT_EQ(bash.installSource, "dpkg");
  EXPECT_EQ(bash.estimatedSizeKb, std::optional<uint32_t>(7164));
  // The expected day comes from the same conversion, so the check holds in whatever time zone the
  // test runs.
  EXPECT_EQ(bash.installDate, InstallDateText(listed));
  EXPECT_EQ(packages[2].installDate, InstallDateText(listed));  // libc6:i386.list
  EXPECT_EQ(packages[3].installDate, "");                       // no list file
  // No size at all, which is kept apart from a size of 0.
  EXPECT_EQ(packages[5].estimatedSizeKb, std::nullopt);         // tzdata
  // The cut last stanza is told in one trace line naming the file.
  ASSERT_EQ(LineCaptureT::Lines().size(), 1u);
  // Only the path and the count 1 are checked, so the wording after them may change.
  EXPECT_NE(LineCaptureT::Lines()[0].find("trace: " + folder.Path() + "/var/lib/dpkg/status: 1 "),
            std::string::npos)
      << LineCaptureT::Lines()[0];
}

TEST(DpkgStatusTest, InstallDatesAreLocalCalendarDays) {
  struct tm day {};
  // struct tm counts years from 1900 and months from 0, so 124 and 1 stand for February 2024, a
  // leap year that has a 29th.
  day.tm_year = 2024 - 1900;
  day.tm_mon = 1;
  day.tm_mday = 29;
  // Noon is far enough from midnight that an hour's shift of the clock cannot change the day.
  day.tm_hour = 12;
  // A negative value lets mktime find out by itself whether summer time applies.
  day.tm_isdst = -1;
  // mktime reads the fields as local time, so the same day must come back in any zone, with the
  // month padded to two digits.
  EXPECT_EQ(InstallDateText(mktime(&day)), "20240229");
}
