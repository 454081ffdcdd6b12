// The same-location check: an upload whose location is this computer's
// web or FTP virtual folder holding the upload directory sends nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/files/FileNameC.h"
#include "os/status/StatusCodes.h"
#include "uploader/UplModule.h"
#include "uploader/UplSameLocation.h"
#include "uploader/UplUploaderC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

namespace fs = std::filesystem;
using upltest::RecordingLogC;
using upltest::UplMachineC;

// The web and FTP servers' virtual folders: "/upload" is C:\srv\Uploads.
const char* const kVirtualRoots =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots]\r\n"
    "\"/Upload\"=\"C:\\\\srv\\\\Uploads,,201\"\r\n"
    "\"/short\"=\"C:\\\\srv\\\\Uploads,x\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\MSFTPSVC\\Parameters\\Virtual Roots]\r\n"
    "\"/in\"=\"C:\\\\srv\\\\Uploads, , 1\"\r\n\r\n";

// Works in folder (made below the machine's drive C:) while it lives.
class WorkingFolderC {
 public:
  explicit WorkingFolderC(const std::string& folder) {
    char here[4096] = "";
    previous_ = getcwd(here, sizeof here) != nullptr ? here : "/";
    fs::create_directories(folder);
    EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
  }
  ~WorkingFolderC() { (void)chdir(previous_.c_str()); }

 private:
  std::string previous_;
};

TEST(SameLocation, KnowsThisComputerByItsDnsName) {
  struct CaseT {
    const char* host;
    bool same;
  };
  const CaseT cases[] = {
      {"uplhost", true},           {"UPLHOST", true},   {"uplhost.example.com", true},
      {"UplHost.Example", true},   {"uplhos", false},   {"uplhost2", false},
      {"other.example.com", false}, {"example.com", false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(UplHostIsThisComputer(c.host, "uplhost.example.com"), c.same);
  }
}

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
      {"no administration script", "http://uplhost/upload/Inventories/", "srv/Uploads/Inventories",
       false, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    UplMachineC machine(kVirtualRoots);
    const std::string drive = machine.Path() + "/root/";
    if (c.script) {
      WriteWholeFile(drive + "Program Files/Tessvale/Common/adsutil.vbs", "' script\r\n");
    }
    machine.SetOption("ComputerDNSName", "uplhost.example.com");
    machine.SetOption("UploadLocation", c.location);
    WorkingFolderC here(drive + c.workingFolder);
    EXPECT_EQ(UplUploaderC::IsSourceAtLocation(), c.same);
  }
}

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
    log.lines.clear();
    EXPECT_EQ(UplUploaderC::UploadFiles(FileNameC(StringC("*.wyi"))), 0);
    EXPECT_TRUE(fs::exists(drive + "srv/Uploads/Inventories/pc.wyi"));
    bool warned = false;
    for (const RecordingLogC::LineT& line : log.lines) {
      if (line.code == kUplMsgSameLocation &&
          line.text.find("'http://uplhost:1/upload/Inventories/' and '") != std::string::npos &&
          line.text.find("point to the same location, upload aborted") != std::string::npos) {
        warned = true;
      }
    }
    EXPECT_TRUE(warned);
  }
  log_ReleaseLogManager(true);
}

}  // namespace
