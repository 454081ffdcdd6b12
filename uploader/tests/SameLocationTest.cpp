// The same-location check: an upload whose location is this computer's
// web or FTP virtual folder holding the upload directory sends nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "os/libraries/Libraries.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/UplModule.h"
#include "uploader/UplSameLocation.h"
#include "uploader/UplUploaderC.h"
#include "uploader/net/url/NetLocationC.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

namespace fs = std::filesystem;
using upltest::RecordingLogC;
using upltest::S;
using upltest::UplMachineC;

// The web and FTP servers' virtual folders: "/upload" is C:\srv\Uploads.
const char* const kVirtualRoots =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual "
    "Roots]\r\n"
    "\"/Upload\"=\"C:\\\\srv\\\\Uploads,,201\"\r\n"
    "\"/short\"=\"C:\\\\srv\\\\Uploads,x\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\MSFTPSVC\\Parameters\\Virtual "
    "Roots]\r\n"
    "\"/in\"=\"C:\\\\srv\\\\Uploads, , 1\"\r\n\r\n";

// A multi-string registry value of .reg text: hex(7) bytes of UTF-16LE.
std::string MultiString(const std::vector<std::string>& entries) {
  // Each character becomes one UTF-16LE unit, low byte first, so "T" (0x54) is written as "54,00".
  // The entries must be plain ASCII, since a multi-byte character would be split into one unit per
  // byte.
  std::string bytes;
  auto add = [&bytes](unsigned value) {
    static const char* digits = "0123456789abcdef";
    if (!bytes.empty()) bytes += ',';
    bytes += digits[value >> 4];
    bytes += digits[value & 15];
  };
  for (const std::string& entry : entries) {
    for (unsigned char c : entry) {
      add(c);
      add(0);
    }
    // A zero unit ends each entry. Without it, "Type=0" would run on into the entry after it.
    add(0);
    add(0);
  }
  // One more zero unit closes the whole list, because a multi-string value ends at an empty
  // string.
  add(0);
  add(0);
  return "hex(7):" + bytes;
}

// The shares: "Uploads" is C:\srv\Uploads; "NoPath" names no folder.
const std::string kShares =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares]\r\n"
    "\"Uploads\"=" +
    MultiString({"CSCFlags=0", "MaxUses=4294967295", "Path=C:\\srv\\Uploads", "Permissions=0",
                 "Remark=", "Type=0"}) +
    "\r\n"
    "\"NoPath\"=" +
    MultiString({"CSCFlags=0", "Remark=lost", "Type=0"}) + "\r\n\r\n";

// Works in folder (made below the machine's drive C:) while it lives.
class WorkingFolderC {
 public:
  // The working folder belongs to the whole process, so the old one is remembered before anything
  // changes. A failed change is reported with the folder's name but does not stop the test.
  explicit WorkingFolderC(const std::string& folder) {
    char here[4096] = "";
    // When the current folder can't be read, the destructor goes to "/" instead, so it has a
    // folder to change to in either case.
    previous_ = getcwd(here, sizeof here) != nullptr ? here : "/";
    fs::create_directories(folder);
    EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
  }
  ~WorkingFolderC() { (void)chdir(previous_.c_str()); }

 private:
  std::string previous_;
};

// A host matches when it equals the DNS name or its leading whole labels, ignoring case. So
// "uplhost" and "UplHost.Example" both match "uplhost.example.com". Part of a label ("uplhos"), a
// longer label ("uplhost2") and the domain alone ("example.com") do not.
TEST(SameLocation, KnowsThisComputerByItsDnsName) {
  struct CaseT {
    const char* host;
    bool same;
  };
  const CaseT cases[] = {
      {"uplhost", true},
      {"UPLHOST", true},
      {"uplhost.example.com", true},
      {"UplHost.Example", true},
      {"uplhos", false},
      {"uplhost2", false},
      {"other.example.com", false},
      {"example.com", false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(UplHostIsThisComputer(c.host, "uplhost.example.com"), c.same);
  }
}

// In the first row, "/upload" maps to C:\srv\Uploads, and the rest of the URL adds Inventories.
// That gives C:\srv\Uploads\Inventories, the working folder, so the locations are the same. The
// share rows take the same way through the "Path=" entry. Two slashes make "uplhost" the URL's
// host, while three make it the first part of the path, and only the latter form is expected to
// match.
TEST(SameLocation, FindsTheUploadDirectoryBehindAVirtualFolder) {
  struct CaseT {
    const char* name;
    std::string location;
    const char* workingFolder;  // below drive C:
    bool script;                // the administration script is installed
    bool same;
  };
  const CaseT cases[] = {
      {"web folder holding the upload directory", "http://UPLHOST/upload/Inventories/",
       "srv/Uploads/Inventories", true, true},
      {"https, full DNS name", "https://uplhost.example.com/Upload/x/", "srv/Uploads/Inventories",
       true, true},
      {"FTP folder holding the upload directory", "ftp://uplhost/in/Inventories/",
       "srv/Uploads/Inventories", true, true},
      {"the folder is the upload directory itself", "http://uplhost/upload/", "srv/Uploads", true,
       false},
      {"another computer", "http://otherhost/upload/Inventories/", "srv/Uploads/Inventories", true,
       false},
      {"a virtual root value of two pieces", "http://uplhost/short/Inventories/",
       "srv/Uploads/Inventories", true, false},
      {"no virtual folder of that name", "http://uplhost/none/Inventories/",
       "srv/Uploads/Inventories", true, false},
      {"a share of this computer", "file://uplhost/Uploads/Inventories/", "srv/Uploads/Inventories",
       true, false},
      {"a share holding the upload directory", "file:///uplhost/Uploads/Inventories/",
       "srv/Uploads/Inventories", true, true},
      {"a share that is the upload directory itself", "file:///uplhost/Uploads/", "srv/Uploads",
       true, false},
      {"a share without a path", "file:///uplhost/NoPath/Inventories/", "srv/Uploads/Inventories",
       true, false},
      {"no such share", "file:///uplhost/Other/Inventories/", "srv/Uploads/Inventories", true,
       false},
      {"no administration script", "http://uplhost/upload/Inventories/", "srv/Uploads/Inventories",
       false, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a machine of its own, so the script and options of an earlier row can't
    // decide a later one. The last row depends on this, as it expects no script to be there.
    UplMachineC machine(kVirtualRoots + kShares);
    const std::string drive = machine.Path() + "/root/";
    if (c.script) {
      WriteWholeFile(drive + "Program Files/Tessvale/Common/adsutil.vbs", "' script\r\n");
    }
    machine.SetOption("ComputerDNSName", "uplhost.example.com");
    machine.SetOption("UploadLocation", c.location);
    // IsSourceAtLocation is given only the location, so the upload directory has to be the
    // process's working folder. Being declared after the machine, this object is destroyed first
    // and leaves the machine's tree before the machine itself goes.
    WorkingFolderC here(drive + c.workingFolder);
    EXPECT_EQ(UplUploaderC::IsSourceAtLocation(NetLocationC(S(c.location))), c.same);
  }
}

// Runs the whole upload rather than just the check. The upload must return 0, leave the source
// file in place and log a warning, whichever way "UploadCurl" is set.
TEST(SameLocation, TheUploadSendsNothingIntoItsOwnFolder) {
  UplMachineC machine(kVirtualRoots);
  RecordingLogC log;
  (void)log_SetLogManager(&log);
  const std::string drive = machine.Path() + "/root/";
  WriteWholeFile(drive + "Program Files/Tessvale/Common/adsutil.vbs", "' script\r\n");
  WriteWholeFile(drive + "srv/Uploads/Inventories/pc.wyi", "inventory");
  machine.SetOption("ComputerDNSName", "uplhost");
  // Nothing listens there: a request would fail the upload.
  machine.SetOption("UploadLocation", "http://uplhost:1/upload/Inventories/");
  machine.SetOption("SourceFile", drive + "srv/Uploads/Inventories/*.wyi");
  machine.SetOption("NetworkSense", "false");
  for (const char* curl : {"false", "true"}) {
    SCOPED_TRACE(curl);
    machine.SetOption("UploadCurl", curl);
    WorkingFolderC here(drive + "srv/Uploads/Inventories");
    // Cleared for each pass, or the warning from the first pass would satisfy the second.
    log.lines.clear();
    // An upload stopped for this reason counts as success, so the return value alone can't tell it
    // from one that sent the file. The log lines checked below make that difference.
    EXPECT_EQ(UplUploaderC::UploadFiles(FileNameC(StringC("*.wyi")),
                                        S("http://uplhost:1/upload/Inventories/")),
              0);
    EXPECT_TRUE(fs::exists(drive + "srv/Uploads/Inventories/pc.wyi"));
    bool warned = false;
    for (const RecordingLogC::LineT& line : log.lines) {
      // The code and both pieces of text must be in the same line. The second location is not
      // compared, only the quote that opens it.
      if (line.code == kUplMsgSameLocation &&
          line.text.find("'http://uplhost:1/upload/Inventories/' and '") != std::string::npos &&
          line.text.find("point to the same location, upload aborted") != std::string::npos) {
        warned = true;
      }
    }
    EXPECT_TRUE(warned);
  }
  // The log manager was given the address of a local object, so it has to be released before this
  // function returns.
  log_ReleaseLogManager(true);
}

// Commands the service restarts start, recorded by stand-ins of "net" and
// "cscript" placed first on PATH.
class RecordingCommandsC {
 public:
  // Both spellings of each command are written, so a call is recorded with or without ".exe". The
  // folder goes in front of the old PATH, which keeps the shell and its tools reachable.
  RecordingCommandsC() : bin_("wy-commands") {
    for (const char* name : {"net", "net.exe", "cscript", "cscript.exe"}) {
      const std::string path = bin_ / name;
      // Each script appends its own name and its arguments as one line, so "cscript a b" is
      // recorded just like that. Appending keeps the earlier commands. The log path stands in
      // single quotes and so may hold spaces.
      WriteWholeFile(path, "#!/bin/sh\necho \"" + std::string(name) + " $*\" >> '" + Log() + "'\n");
      EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    }
    const char* path = getenv("PATH");
    previous_ = path != nullptr ? path : "";
    setenv("PATH", (bin_.Root() + ":" + previous_).c_str(), 1);
  }
  // This body runs before bin_ is destroyed, so PATH no longer names the folder by then.
  ~RecordingCommandsC() { setenv("PATH", previous_.c_str(), 1); }
  std::string Log() const { return bin_ / "commands.log"; }
  // The log file first appears when a command runs, so no file means that nothing was started, and
  // the result is an empty text.
  std::string Recorded() const { return fs::exists(Log()) ? ReadWholeFile(Log()) : ""; }

 private:
  TempTreeC bin_;
  std::string previous_;
};

// Fails with E_FAIL and hands out no object. SetScriptPath still succeeds once this is registered,
// so the test needs the function to be found, not to work.
int32_t AdsGetObjectStandIn(const char16_t*, const void*, void** out) {
  if (out != nullptr) *out = nullptr;
  return static_cast<int32_t>(0x80004005);
}

// Goes through the same calls twice, first without ADsGetObject and then with it registered. A new
// UplIisAccessC is made for each half, the second one after the registration.
TEST(SameLocation, ServicesAreRestartedOnlyAsAsked) {
  UplMachineC machine(kVirtualRoots);
  RecordingCommandsC commands;
  const std::string script = machine.Path() + "/root/Program Files/Tessvale/Common/adsutil.vbs";
  WriteWholeFile(script, "' script\r\n");
  const StringC scriptName("C:\\Program Files\\Tessvale\\Common\\adsutil.vbs");
  {
    // Without the administration objects: no script, and "net" is no
    // service control here.
    UplIisAccessC access;
    EXPECT_FALSE(access.SetScriptPath(scriptName));
    EXPECT_TRUE(access.RestartServices(false, false));
    EXPECT_FALSE(access.RestartServices(true, true));
    EXPECT_FALSE(access.StopService(StringC("W3SVC")));
    EXPECT_FALSE(access.RunScript(StringC("STOP_SERVER"), StringC("W3SVC/1"), StringC()));
  }
  // The recording commands were already first on PATH, so an empty record shows that the refused
  // calls started neither of them.
  EXPECT_EQ(commands.Recorded(), "");

  const LibrarySymbolT ads[] = {{"ADsGetObject", reinterpret_cast<void*>(&AdsGetObjectStandIn)}};
  ASSERT_TRUE(RegisterLibraryStandIn("activeds.dll", ads, 1));
  {
    UplIisAccessC access;
    // The library alone is not enough: a script path that names no file is still refused.
    EXPECT_FALSE(access.SetScriptPath(StringC("C:\\Program Files\\Tessvale\\Common\\none.vbs")));
    ASSERT_TRUE(access.SetScriptPath(scriptName));
    EXPECT_TRUE(access.RestartServices(false, false));
    EXPECT_EQ(commands.Recorded(), "") << "nothing asked, nothing started";
    // Only the first flag is set. The record read below ties it to MSFTPSVC, which is both stopped
    // and started.
    EXPECT_TRUE(access.RestartServices(true, false));
    EXPECT_FALSE(access.RunScript(StringC("SET"), StringC("W3SVC/1/Root/a\" /x \""), StringC()))
        << "a quote would split the argument";
  }
  RestoreLibraryStandIns();
  const std::string recorded = commands.Recorded();
  EXPECT_NE(recorded.find("STOP_SERVER MSFTPSVC/1"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("START_SERVER MSFTPSVC/1"), std::string::npos) << recorded;
  // This covers two things: the service that was not asked for stayed untouched, and the refused
  // SET call never ran, since its path would have put "W3SVC" in the record.
  EXPECT_EQ(recorded.find("W3SVC"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("net"), std::string::npos) << recorded;
}

}  // namespace
