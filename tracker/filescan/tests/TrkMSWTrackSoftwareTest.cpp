// The scan over drives (a machine folder with several drives), canonical
// paths, version resources of Windows program files, tag files and the
// package registries the scan meets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/tests/ZoneForTest.h"
#include "common/time/DateTimeC.h"
#include "config/options/TrackerOptions.h"
#include "os/platform/PlatformC.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "tracker/filescan/PeVersionResource.h"
#include "tracker/filescan/TrkMSWTrackSoftwareC.h"
#include "tracker/filescan/tests/ScanTestSupport.h"
#include "tracker/installers/PackageInfoC.h"

using namespace scantest;

namespace {

const char kHelloMD5[] = "5d41402abc4b2a76b9719d911017c592";  // "hello"

// A machine with fixed drives C and D, a CD-ROM E and a network drive F,
// each holding Data\<letter>.txt and Apps\<letter>.txt.
class DrivesMachineC {
 public:
  DrivesMachineC() {
    folder_.Write("machine.ini",
                  "[drives]\nC = c\nD = d\nE = e\nE_type = cdrom\nF = f\nF_type = network\n");
    for (const char* letter : {"c", "d", "e", "f"}) {
      folder_.Write(std::string(letter) + "/Data/" + letter + ".txt", "x");
      folder_.Write(std::string(letter) + "/Apps/" + letter + "-app.txt", "x");
    }
    platform_ = std::make_unique<ScopedPlatformC>(folder_.Path());
  }

 private:
  TempMachineFolderC folder_;
  std::unique_ptr<ScopedPlatformC> platform_;
};

}  // namespace

// Roots with a drive letter are walked on their drive when it is fixed;
// roots without one on every fixed drive, and on network drives only with
// IncludeNetworkDrives; never on a CD-ROM.
TEST(TrkMSWTrackSoftware, DriveLoopWalksRootsOnQualifyingDrives) {
  struct CaseT {
    std::vector<std::string> roots;
    const char* network;
    std::vector<std::string> recorded;
    int64_t steps;
  };
  const CaseT cases[] = {
      {{"\\Data"}, "False", {"c.txt", "d.txt"}, 2},
      {{"/Data"}, "True", {"c.txt", "d.txt", "f.txt"}, 2},
      {{"D:/Apps/"}, "False", {"d-app.txt"}, 1},
      {{"E:\\Apps"}, "False", {}, 0},
      {{"F:\\Apps"}, "True", {"f-app.txt"}, 0},
      {{"d:\\Data", "\\Apps"}, "False", {"c-app.txt", "d-app.txt", "d.txt"}, 3},
  };
  DrivesMachineC machine;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.roots.front());
    const OptionsT options = {{&trk_opt::IncludeDirectory, c.roots},
                              {&trk_opt::IncludeFile, {"*"}},
                              {&trk_opt::IncludeNetworkDrives, {c.network}},
                              {&trk_opt::Recurse, {"True"}}};
    EXPECT_EQ(Names(Scan(options)), c.recorded);
    ScanEnvironmentC environment(options);
    TrkMSWTrackSoftwareC tracker;
    EXPECT_EQ(tracker.CountScanSteps(), c.steps);
  }
}

TEST(TrkMSWTrackSoftware, NormalizePathGivesCanonicalWindowsPaths) {
  struct CaseT {
    char drive;
    const char* path;
    const char* child;
    const char* expected;
  };
  const CaseT cases[] = {
      {'C', "c:", "x.txt", "C:\\x.txt"},           {'C', "C:\\", "", "C:\\"},
      {'C', "D:/Apps/", "", "D:\\Apps"},           {'E', "\\Data", "", "E:\\Data"},
      {'C', "/usr/bin", "ls", "C:\\usr\\bin\\ls"}, {'C', "C:\\a:b", "", "C:\\a\\b"},
      {'C', "C:\\dir\\", "f", "C:\\dir\\f"},
  };
  ScanEnvironmentC environment({});
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.path);
    TrkMSWTrackSoftwareC tracker;
    tracker.SetCurrentDrive(c.drive);
    EXPECT_EQ(
        tracker.NormalizePath(StringC::FromUtf8(c.path), StringC::FromUtf8(c.child)).ToStdString(),
        c.expected);
  }
}

// The extension is the last component's text after its last "."; the
// answer is the file name's, whatever the separators.
TEST(TrkMSWTrackSoftware, FileExtensionIsTheLastComponentsSuffix) {
  const char* const cases[] = {
      "C:\\dir\\f.TXT",
      "C:\\d.ir\\f",
      "C:\\dir\\f.",
      "C:\\dir\\.hidden",
      "f.tar.gz",
      "C:\\a:b.x",
      "C:/a//b.exe",
      "C:\\dir.d\\",
      "C:\\dir.d//",
      "C:",
      "",
      "\\\\host\\share\\x.y",
      "C:\\\xc3\xa9t\xc3\xa9.\xc3\xa9x",
  };
  ScanEnvironmentC environment({});
  TrkMSWTrackSoftwareC tracker;
  for (const char* path : cases) {
    SCOPED_TRACE(path);
    const StringC text = StringC::FromUtf8(path);
    EXPECT_EQ(tracker.GetFileExtension(text).ToStdString(),
              FileNameC(text).GetExtension('.').ToStdString());
  }
}

// The version properties of a Windows program file built with the mingw-w64
// binutils; an empty value gives no property.
TEST(TrkMSWTrackSoftware, VersionResourceGivesVersionProperties) {
  const TrkMSWFileVersionInfoC version(StringC::FromUtf8(FixturePath("files/pe-version.dll")));
  ASSERT_TRUE(version.IsLoaded());
  std::vector<std::string> properties;
  for (int32_t index = 0; index < 16; ++index) {
    const std::string value = version.GetPropertyValue(index).ToStdString();
    if (!value.empty()) {
      properties.push_back(TrkMSWFileVersionInfoC::GetPropertyName(index).ToStdString() + "=" +
                           value);
    }
  }
  EXPECT_EQ(properties,
            (std::vector<std::string>{
                "CompanyName=Example Tools Ltd", "LegalCopyright=Copyright \u00a9 Example",
                "OriginalFilename=fixture.dll", "ProductName=Fixture Product",
                "ProductVersion=10.0", "FileVersion=10.0.19041.1", "WinPE Version=10.0.19041.1",
                "FileDescription=Version fixture", "InternalName=fixture", "Language=1033"}));
  for (const char* other : {"files/pe-version.rc", "files/missing.dll"}) {
    EXPECT_FALSE(TrkMSWFileVersionInfoC(StringC::FromUtf8(FixturePath(other))).IsLoaded());
  }
}

// The scan reads each file once for its digest and its version resource: a
// program image gets its properties whether or not it was digested, a file
// that only looks like one (and one too short to be one) gets none.
TEST(TrkMSWTrackSoftware, ScanRecordsVersionPropertiesOfImagesOnly) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("tool.dll", ReadWholeFile(FixturePath("files/pe-version.dll")));
  tree.WriteFile("fake.exe", "MZ but nothing more");
  tree.WriteFile("m.txt", "M");
  tree.WriteFile("empty.txt", "");
  for (const char* generate : {"True", "False"}) {
    SCOPED_TRACE(generate);
    const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                             {&trk_opt::IncludeFile, {"*"}},
                             {&trk_opt::GenerateMD5, {generate}},
                             {&trk_opt::VersionInfo, {"True"}}});
    ASSERT_EQ(Names(files),
              (std::vector<std::string>{"empty.txt", "fake.exe", "m.txt", "tool.dll"}));
    EXPECT_NE(files.at("tool.dll").find("Property(Name=WinPE Version Value=10.0.19041.1)"),
              std::string::npos)
        << files.at("tool.dll");
    for (const char* other : {"empty.txt", "fake.exe", "m.txt"}) {
      EXPECT_EQ(files.at(other).find("Property("), std::string::npos) << files.at(other);
    }
  }
}

// The readers never read outside what they were given: the image cut at
// every length and with bytes changed at random still parses or is refused.
TEST(TrkMSWTrackSoftware, DamagedImagesAreReadWithinBounds) {
  const std::string image = ReadWholeFile(FixturePath("files/pe-version.dll"));
  ASSERT_FALSE(image.empty());
  const auto versionOf = [](const std::string& bytes, PeVersionInfoT* info) {
    const PeReadFn read = [&bytes](uint64_t offset, size_t count, std::string* out) {
      *out = offset <= bytes.size() ? bytes.substr(offset, count) : std::string();
      return true;
    };
    std::string block;
    return ReadPeVersionBlock(read, bytes.size(), &block) && ParsePeVersionBlock(block, info);
  };
  PeVersionInfoT whole;
  ASSERT_TRUE(versionOf(image, &whole));
  EXPECT_EQ(whole.fileVersionMS, 0x000A0000u);
  std::string block;
  const PeReadFn read = [&image](uint64_t offset, size_t count, std::string* out) {
    *out = image.substr(offset, count);
    return true;
  };
  ASSERT_TRUE(ReadPeVersionBlock(read, image.size(), &block));
  for (size_t length = 0; length < image.size(); ++length) {
    PeVersionInfoT info;
    (void)versionOf(image.substr(0, length), &info);
  }
  for (size_t length = 0; length < block.size(); ++length) {
    PeVersionInfoT info;
    (void)ParsePeVersionBlock(std::string_view(block).substr(0, length), &info);
  }
  std::mt19937 random(23);
  for (int round = 0; round < 2000; ++round) {
    std::string damaged = image;
    for (int i = 0; i < 4; ++i) {
      damaged[random() % damaged.size()] = static_cast<char>(random() & 0xFF);
    }
    PeVersionInfoT info;
    (void)versionOf(damaged, &info);
    std::string damagedBlock = block;
    damagedBlock[random() % damagedBlock.size()] = static_cast<char>(random() & 0xFF);
    (void)ParsePeVersionBlock(damagedBlock, &info);
  }
}

// Tag files give the product name and version instead of version-resource
// properties; the readers keep the last text of an element, trimmed.
TEST(TrkMSWTrackSoftware, TagFilesGiveNameAndVersion) {
  struct CaseT {
    const char* file;
    const char* text;
    const char* properties;  // the Property children, "" for none
  };
  const CaseT cases[] = {
      {"a.SWTAG", "<t><ProductName>Widget</ProductName><ProductVersion>1.2</ProductVersion></t>",
       "Property(Name=FileDescription Value=Widget)Property(Name=FileVersion Value=1.2)"},
      {"b.cmptag", "<t><ComponentName>Part</ComponentName><ComponentVersion/></t>", ""},
      {"c.swtag",
       "<t><ProductName>\n   Trimmed Name\n</ProductName>\n<ProductVersion> 3 "
       "</ProductVersion></t>",
       "Property(Name=FileDescription Value=Trimmed Name)Property(Name=FileVersion Value=3)"},
      {"d.swtag",
       "<t><ProductName>First&amp;Last</ProductName><ProductVersion>1</ProductVersion></t>",
       "Property(Name=FileDescription Value=Last)Property(Name=FileVersion Value=1)"},
      {"e.swtag",
       "<t><swid:ProductName>No</swid:ProductName><ProductVersion>1</ProductVersion></t>", ""},
      {"f.cmptag",
       "<t><componentname>Old</componentname><COMPONENTNAME>New</COMPONENTNAME>"
       "<ComponentVersion>2</ComponentVersion></t>",
       "Property(Name=FileDescription Value=New)Property(Name=FileVersion Value=2)"},
      {"g.swtag", "<t><ProductName>Cut", ""},
  };
  TempTreeC tree("wy-scan");
  for (const CaseT& c : cases) tree.WriteFile(c.file, c.text);
  const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                           {&trk_opt::IncludeFile, {"*"}},
                           {&trk_opt::VersionInfo, {"True"}}});
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string& described = files.at(c.file);
    const size_t start = described.find("Property(");
    EXPECT_EQ(
        start == std::string::npos ? "" : described.substr(start, described.size() - start - 1),
        c.properties);
  }
}

// A SWID tag file is digested and checked before it is embedded: one
// without the tag element is recorded without its content.
TEST(TrkMSWTrackSoftware, OnlyValidSwidTagsAreEmbedded) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("good.swidtag", "<swid:software_identification_tag xmlns:swid=\"urn:x\"/>");
  tree.WriteFile("later.swidtag", "<SoftwareIdentity xmlns=\"urn:y\" name=\"n\"/>");
  tree.WriteFile("bad.swidtag", "<other/>");
  tree.WriteFile("broken.swidtag", "<swid:software_identification_tag>");
  const auto files = Scan({{&trk_opt::EmbedFileContentDirectory, {tree.Root()}},
                           {&trk_opt::EmbedFileContentExtension, {"swidtag"}},
                           {&trk_opt::SwidTagExtension, {"swidtag"}}});
  ASSERT_EQ(Names(files), (std::vector<std::string>{"bad.swidtag", "broken.swidtag", "good.swidtag",
                                                    "later.swidtag"}));
  for (const auto& [name, described] : files) {
    SCOPED_TRACE(name);
    const bool valid = name == "good.swidtag" || name == "later.swidtag";
    EXPECT_EQ(described.find("Value()") != std::string::npos, valid) << described;
    EXPECT_EQ(described.find("MD5=NO_MD5"), std::string::npos);
  }
}

// Files the walk meets but must not open or read: a device node, a name
// that is not UTF-8; and registry files of other installers, recorded for
// the package tracker whatever the rules say.
TEST(TrkMSWTrackSoftware, ScanSurvivesOddFilesAndNotesPackageRegistries) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("plain.txt", "hello");
  tree.WriteFile("bad-\xff-name.txt", "hello");
  tree.WriteFile("bea/registry.xml",
                 "<bea-product-information><product name=\"Found Server\">"
                 "<release level=\"12.1\"/></product></bea-product-information>");
  // A character device (only root may make one; the walk must pass it by).
  (void)mknod((tree / "null-device").c_str(), S_IFCHR | 0600, makedev(1, 3));
  int32_t status = -1;
  const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                           {&trk_opt::IncludeFile, {"*.txt"}},
                           {&trk_opt::GenerateMD5, {"True"}},
                           {&trk_opt::Recurse, {"True"}}},
                          &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(Names(files), (std::vector<std::string>{"bad-\xef\xbf\xbd"
                                                    "FF-name.txt",
                                                    "plain.txt"}));
  EXPECT_NE(files.at("plain.txt").find(kHelloMD5), std::string::npos);

  std::unique_ptr<PackageListerC> lister = CreatePackageLister(StringC::FromUtf8("BEA"), 2);
  ASSERT_EQ(lister->Start(), 0);
  std::vector<std::string> names;
  PackageInfoC* record = nullptr;
  while (lister->Next(&record) == 0) names.push_back(record->GetName().ToStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"Found Server"}));
}

// A file's DateTime is its last-write time in local time, as a DateTimeC
// converted to local time formats it, in and out of summer time.
TEST(TrkMSWTrackSoftware, DateTimeIsTheLocalLastWriteTime) {
  ScopedZoneC zone("Europe/Berlin");
  TempTreeC tree("wy-scan");
  const int64_t times[] = {1593604800, 1609459200, 1616893200, 0};
  for (size_t i = 0; i < std::size(times); ++i) {
    const std::string file = tree.WriteFile("f" + std::to_string(i) + ".txt", "x");
    const struct timeval both[2] = {{times[i], 0}, {times[i], 0}};
    ASSERT_EQ(utimes(file.c_str(), both), 0);
  }
  for (const char* format : {"%Y%m%dT%H%M%S", "%d.%m.%Y %H:%M %Z"}) {
    SCOPED_TRACE(format);
    const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                             {&trk_opt::IncludeFile, {"*"}},
                             {&trk_opt::DateTimeFormat, {format}}});
    for (size_t i = 0; i < std::size(times); ++i) {
      DateTimeC expected;
      expected.SetFromTime(times[i]);
      expected.ConvertZone(0);
      const std::string text = expected.Strftime(StringC::FromUtf8(format)).ToStdString();
      EXPECT_NE(files.at("f" + std::to_string(i) + ".txt").find("DateTime=" + text + ")"),
                std::string::npos)
          << text;
    }
  }
}
