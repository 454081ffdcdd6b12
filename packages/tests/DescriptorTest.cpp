// Launcher descriptors: the header and body sections of a fixture with
// every kind of line and each report its lines make, the four line-end
// forms, lines around the reader's 511-byte pieces, a line past the cap,
// descriptors that are no regular file, the self-update marks and the
// AppDir rule, whose expansion never reaches a secret.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/env/tests/EnvTestSupport.h"
#include "os/status/StatusCodes.h"
#include "packages/launcher/WebAppC.h"
#include "packages/launcher/lki_Keywords.h"
#include "packages/tests/PackageTestSupport.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempTreeC.h"

namespace {

std::string FixtureFolder() { return FixturePath("files/packages"); }

// The longest result is 0x and eight digits, eleven bytes with the terminator, so the buffer never
// cuts it. Digits are upper case without leading zeros: 4097 gives 0x1001, the form the expected
// strings use.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// One line of text for a line object.
std::string Describe(const WebLineC& line) {
  // The kind decides the cast: blank and comment lines are read through the base class, conditions
  // as WebCondC, and every other kind is taken for a WebHdrC without a check. A kind that does not
  // derive from WebHdrC needs its own case here before a test describes it.
  switch (line.GetKind()) {
    case kWebBlank:
      return "blank";
    case kWebComment:
      return "comment:" + line.GetComment();
    case kWebCondition: {
      const auto& condition = static_cast<const WebCondC&>(line);
      // Platform and family are printed for a condition without an expression too; in the
      // fixture's test they match what WebAppC gives for the OS and OSVERSION that SetUp puts.
      return "cond" + std::to_string(condition.GetDirective()) + ":" + condition.GetExpression() +
             " [" + condition.GetPlatform() + "/" + condition.GetFamily() + "]";
    }
    default:
      break;
  }
  const auto& tag = static_cast<const WebHdrC&>(line);
  // A tag can stand without a value, which is a null pointer and not an empty string. Adding null
  // to a std::string is undefined, so it is printed as "(null)".
  std::string out = std::to_string(line.GetKind()) + " " + tag.GetTag() + "=" +
                    (tag.GetValue() != nullptr ? tag.GetValue() : "(null)");
  for (const WebHdrC::AttributeT& attribute : tag.GetAttributes()) {
    out += "; " + attribute.name + "=" + attribute.value;
  }
  // Length and the expanded mark are printed only when set, so an expected string without them
  // also asserts their absence. "8 Group=Reports; length=" means an empty attribute and a length
  // of 0; with 456 the number shows twice, once as attribute text and once as the parsed value.
  if (line.GetLength() != 0) out += " length:" + std::to_string(line.GetLength());
  if ((line.GetFlags() & kWebLineExpanded) != 0) out += " expanded";
  // File, SAFile, InstFile and Font lines share kind 6, so the object's type, not its kind, tells
  // whether the file fields exist. "owned" says only that the line points to some application; it
  // does not compare which one.
  if (const auto* file = dynamic_cast<const WebFileC*>(&line)) {
    out += " {category " + std::to_string(file->GetFileCategory()) + " flags " +
           Hex(file->GetFileFlags()) + " size " + std::to_string(file->GetSize()) + " xfer " +
           std::to_string(file->GetTransferSize()) + " block " +
           std::to_string(file->GetBlockSize()) + " md5 " + file->GetMD5() + " href " +
           file->GetHref() + (file->GetApp() != nullptr ? " owned" : "") + "}";
  }
  return out;
}

// Keeps the order of the lines, so comparing the whole vector catches a missing, extra or
// misplaced line in one expectation.
std::vector<std::string> Describe(const std::vector<std::unique_ptr<WebLineC>>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(Describe(*line));
  return out;
}

// The environment a run gives the reader: the default builder's OS and
// OSVERSION, and a folder the descriptors refer to.
class DescriptorTest : public ::testing::Test {
 protected:
  // Runs before each test, after the members below are built. Tests that need another OS put their
  // own values over these before they create a WebAppC.
  void SetUp() override {
    envtest::Put(context_.Environment(), "OS", "WinNT");
    envtest::Put(context_.Environment(), "OSVERSION", "10,0,0,0");
    envtest::Put(context_.Environment(), "InstallRoot", "C:\\Apps");
    // The secret of the AppDir test: were a reference to it expanded, hunter2 would show up in the
    // directory or in the line's text.
    envtest::Put(context_.Environment(), "UploadPassword", "hunter2");
  }

  // Order matters here: context_ takes the address of outer_, so outer_ must be declared first,
  // and it is then also destroyed after context_.
  env_EnvironmentC outer_;
  envtest::ScopedContextC context_{&outer_};
  pkgtest::ReportsC reports_;
};

TEST_F(DescriptorTest, HeaderAndBodyOfEveryKindOfLine) {
  WebAppC app;
  // Read takes the folder that holds the applications, the application's own folder name and the
  // descriptor's file name. The later tests compare the same result with a plain 1.
  EXPECT_EQ(app.Read(FixtureFolder().c_str(), "reports", kLkiDescriptorName), kWebReadWhole);
  // The flag comes from the header line SelfPatch=Yes. The whole flag word is compared, so a stray
  // self-update mark would fail here too.
  EXPECT_EQ(app.GetFlags(), kWebAppSelfPatch);
  EXPECT_EQ(app.GetAppDirectory(), FixtureFolder() + "/reports");
  // Application keeps its full dotted value here, whereas the self-update descriptor is expected
  // to hold only the last part.
  EXPECT_EQ(Describe(app.GetHeader()), (std::vector<std::string>{
                                           "3 Title=Inventory Reports",
                                           "3 Version=4.2",
                                           "3 Copyright=\"Tessvale\" Corp\t2024",
                                           "3 SelfPatch=Yes",
                                           "3 Application=com.tessvale.Reports",
                                       }));
  // The header spells this tag "Title", so the lookup ignores case. A tag that is absent gives
  // null, not an empty string.
  EXPECT_STREQ(app.GetHeaderValue("title"), "Inventory Reports");
  EXPECT_EQ(app.GetHeaderValue("Comment"), nullptr);
  // Lines with a faulty attribute are still kept: setup.msi and reports.ttf stand in the body
  // although each makes a report. The attributes show the text as read while the braces show what
  // was derived, so empty.txt lists xfersize=20 and still has a transfer size of 0. Only the
  // AppDir line is expanded; the Registry value keeps $(InstallRoot) as written.
  EXPECT_EQ(Describe(app.GetBody()),
            (std::vector<std::string>{
                "4 Execute=C:/Reports/setup.exe /quiet; directory=C:\\Temp",
                "12 AppDir=set; directory=C:\\Apps\\Reports expanded",
                "comment:the files",
                "6 File=bin\\reports.exe; size=1024; MD5=0123456789abcdef0123456789ABCDEF;"
                " version=4.2 {category 0 flags 0x9 size 1024 xfer 0 block 0"
                " md5 0123456789abcdef0123456789ABCDEF href  owned}",
                // An empty file with the digest of empty content has nothing to fetch.
                "6 File=empty.txt; size=0; href=http://updates.example.test/empty.txt;"
                " encoding=gzip; xfersize=20; MD5=D41D8CD98F00B204E9800998ECF8427E"
                " {category 0 flags 0x9 size 0 xfer 0 block 0"
                " md5 D41D8CD98F00B204E9800998ECF8427E href http://updates.example.test/empty.txt"
                " owned}",
                "6 SAFile=agent.dll; version=1; versionMethod=FreeForm; redundant="
                " {category 1 flags 0x1 size 0 xfer 0 block 0 md5  href  owned}",
                "6 InstFile=setup.msi; version=7; blocksize=4096; action=authenticode;"
                " updateHref=http://u {category 2 flags 0x1001 size 0 xfer 0 block 4096 md5 "
                " href  owned}",
                "6 Font=reports.ttf; version=1.x; encoding=zip"
                " {category 0 flags 0x9 size 0 xfer 0 block 0 md5  href  owned}",
                "7 Icon=Reports; group=; command=bin\\reports.exe",
                "7 Icon=(null); group=Tools",
                "10 Registry=HKLM\\Software\\Reports; name=Path; value=$(InstallRoot)",
                "cond0:msw2000 [msw2000/msw95]",
                "5 Preference=reports.ini; section=Main; key=Root; value=x",
                "cond2: [msw2000/msw95]",
                "cond3: [msw2000/msw95]",
                "8 Group=Reports; length=",
                "8 Group=Reports; length=456 length:456",
                "3 Reboot=now",
            }));
  // Text and order are both compared. Version 7 of setup.msi ends before a minor part, hence the
  // empty character, and 1.x fails at the x. The version 1 of agent.dll has no minor part either
  // but makes no report, its versionMethod being FreeForm. FourLineEndFormsReadAlike counts on
  // these being eight reports.
  EXPECT_EQ(reports_.Lines(),
            "E05B000A Invalid character '' in Major.Minor version of file \"setup.msi\"\n"
            "E05B000A Invalid character 'x' in Major.Minor version of file \"reports.ttf\"\n"
            "E05B000B Cannot read encoding of item \"reports.ttf\"\n"
            "E05B0009 An item in the implementation package has no name\n"
            "E05B000B Cannot read group of item \"Reports\"\n"
            "E05B0009 An item in the implementation package has no name\n"
            "E05B000C Cannot parse tag \"bad\"\n"
            "E05B000B Cannot read length of item \"Group\"\n");
}

// The same descriptor in each line-end form reads alike.
TEST_F(DescriptorTest, FourLineEndFormsReadAlike) {
  // The conversion below replaces each line feed, so the fixture has to be stored with bare line
  // feeds; with carriage returns in it the four forms would be mixed.
  const std::string text = ReadWholeFile(FixtureFolder() + "/reports/contents.wyc");
  ASSERT_FALSE(text.empty());
  WebAppC reference;
  ASSERT_EQ(reference.Read(FixtureFolder().c_str(), "reports", kLkiDescriptorName), 1);
  // Drops the eight reports of the reference read, so that the count inside the loop covers one
  // read at a time.
  reports_.Clear();
  TempTreeC tree("wy-wyc");
  // The pairs are the hard cases: a reader that took each of their two characters for a line end
  // would see a blank line after the first tag and end the header there. The last form leaves the
  // text as it is.
  for (const char* end : {"\r\n", "\r", "\n\r", "\n"}) {
    std::string converted;
    for (char c : text) {
      if (c == '\n') {
        converted += end;
      } else {
        converted += c;
      }
    }
    tree.WriteFile("app/contents.wyc", converted);
    WebAppC app;
    // The first character alone would not tell the forms apart: 0xD is a lone carriage return and
    // "0xD pair" is carriage return with line feed.
    SCOPED_TRACE(Hex(static_cast<unsigned char>(end[0])) + (end[1] != 0 ? " pair" : ""));
    EXPECT_EQ(app.Read(tree.Root().c_str(), "app", kLkiDescriptorName), 1);
    EXPECT_EQ(Describe(app.GetHeader()), Describe(reference.GetHeader()));
    // The owner's folder differs; the lines do not.
    std::vector<std::string> body = Describe(app.GetBody());
    std::vector<std::string> expected = Describe(reference.GetBody());
    EXPECT_EQ(body, expected);
    // The same eight reports as for the reference, so no line end adds one or hides one. They are
    // cleared for the next form.
    EXPECT_EQ(reports_.All().size(), 8u);
    reports_.Clear();
  }
}

// Lines around the reader's pieces of 511 bytes, with each line end, and a
// continued line whose backslash stands at a piece's end.
TEST_F(DescriptorTest, LinesAroundThePieceSizeReadWhole) {
  TempTreeC tree("wy-wyc");
  // One below, at and one above a single piece, then exactly two pieces (1022) and one and two
  // bytes more. At 510 a two-character line end is itself split: its first half is byte 511 and
  // its second half opens the next piece.
  for (size_t length : {510u, 511u, 512u, 1022u, 1023u, 1024u}) {
    for (const char* end : {"\n", "\r\n", "\r", "\n\r"}) {
      SCOPED_TRACE(std::to_string(length) + " " + Hex(static_cast<unsigned char>(end[0])));
      // "Title: " takes 7 bytes, so 504 letters make a line of 511.
      const std::string title = "Title: " + std::string(length - 7, 'a');
      ASSERT_EQ(title.size(), length);
      // The doubled line end is the blank line that closes the header. If a split pair counted as
      // two ends, the header would close right after the title and Version would not be found in
      // it.
      tree.WriteFile("app/contents.wyc",
                     title + end + "Version: 1.0" + end + end + "Group: g" + end);
      WebAppC app;
      EXPECT_EQ(app.Read(tree.Root().c_str(), "app", kLkiDescriptorName), 1);
      EXPECT_EQ(std::string(app.GetHeaderValue("Title")), std::string(length - 7, 'a'));
      EXPECT_STREQ(app.GetHeaderValue("Version"), "1.0");
      EXPECT_EQ(Describe(app.GetBody()), std::vector<std::string>{"8 Group=g"});
    }
  }
  // A backslash at the end of a full piece is text; one before the line
  // end joins the next line.
  const std::string first = "Title: " + std::string(503, 'b') + "\\";
  // 7 bytes of tag, 503 letters and the backslash make 511, which puts the backslash on the last
  // byte of the first piece.
  ASSERT_EQ(first.size(), 511u);
  // After the full piece come "cd", a backslash before a real line end, and "ef". The first
  // backslash stays in the value; the second goes together with its line end, and nothing is put
  // between the joined parts, which gives "\cdef".
  tree.WriteFile("app/contents.wyc", first + "cd\\\nef\nVersion: 2\n");
  WebAppC app;
  EXPECT_EQ(app.Read(tree.Root().c_str(), "app", kLkiDescriptorName), 1);
  EXPECT_EQ(std::string(app.GetHeaderValue("Title")), std::string(503, 'b') + "\\cdef");
  EXPECT_STREQ(app.GetHeaderValue("Version"), "2");
  EXPECT_TRUE(reports_.All().empty()) << reports_.Lines();
}

// A logical line past the cap is skipped with its report, and reading goes
// on with the next line; the file's last line may be one too.
TEST_F(DescriptorTest, ALineOfAHundredMegabytesStopsAtTheCap) {
  TempTreeC tree("wy-wyc");
  std::string text = "Title: Long\nComment: ";
  text.append(100u * 1024 * 1024, 'x');
  // The last line is two physical lines joined by a backslash. The second one is just the cap in
  // length, so only the "Group: " before it takes the logical line over. No line end follows, so
  // the skip also has to stop at the end of the file.
  text += "\nVersion: 3\n\nGroup: after\nGroup: \\\n" + std::string(kWebMaxLineBytes, 'y');
  const std::string path = tree.WriteFile("app/contents.wyc", text);
  // Gives the hundred megabytes back before the read; clear() need not release the memory.
  std::string().swap(text);
  WebAppC app;
  EXPECT_EQ(app.Read(tree.Root().c_str(), "app", kLkiDescriptorName), 1);
  EXPECT_STREQ(app.GetHeaderValue("Title"), "Long");
  // The long line leaves no shortened value behind, and skipping it does not end the header, since
  // Version after it is still found there.
  EXPECT_EQ(app.GetHeaderValue("Comment"), nullptr);
  EXPECT_STREQ(app.GetHeaderValue("Version"), "3");
  EXPECT_EQ(Describe(app.GetBody()), std::vector<std::string>{"8 Group=after"});
  EXPECT_EQ(reports_.Lines(), "E05B000D Line 2 of \"" + path +
                                  "\" is longer than 1048576 bytes and is skipped\n"
                                  "E05B000D Line 6 of \"" +
                                  path + "\" is longer than 1048576 bytes and is skipped\n");
}

// A descriptor that is a FIFO or a link reads as one that cannot be
// opened, without waiting for a writer.
TEST_F(DescriptorTest, DescriptorsThatAreNoRegularFileReadAsEmpty) {
  TempTreeC tree("wy-wyc");
  const std::string real = tree.WriteFile("real/contents.wyc", "Title: Real\n");
  tree.MakeDirectory("fifo");
  // Opening a FIFO for reading normally blocks until a writer comes, and this test has none, so a
  // plain open in the reader would hang here instead of failing.
  ASSERT_TRUE(pkgtest::MakeFifo(tree.Path("fifo/contents.wyc")));
  tree.MakeDirectory("link");
  // The link leads to a good descriptor, which the last lines of the test read directly. The
  // refusal is therefore for the link itself and not for what it leads to.
  ASSERT_EQ(symlink(real.c_str(), tree.Path("link/contents.wyc").c_str()), 0);
  tree.MakeDirectory("folder/contents.wyc");
  for (const char* application : {"fifo", "link", "folder", "missing"}) {
    SCOPED_TRACE(application);
    WebAppC app;
    // The return value and the flag both carry the failure, so a caller that keeps only the object
    // can still tell an unreadable descriptor from an empty one.
    EXPECT_EQ(app.Read(tree.Root().c_str(), application, kLkiDescriptorName), kWebReadCannotOpen);
    EXPECT_EQ(app.GetFlags(), kWebAppCannotOpen);
    EXPECT_TRUE(app.GetHeader().empty());
    EXPECT_TRUE(app.GetBody().empty());
  }
  WebAppC app;
  EXPECT_EQ(app.Read(tree.Root().c_str(), "real", kLkiDescriptorName), kWebReadWhole);
  EXPECT_EQ(app.GetFlags(), 0u);
}

TEST_F(DescriptorTest, SelfUpdateByItsCommentAndTitle) {
  WebAppC app;
  EXPECT_EQ(app.Read(FixtureFolder().c_str(), "launcher", kLkiDescriptorName), 1);
  // Both marks match without regard to case: the comment only has to begin with Self-Update, while
  // the title has to match in full.
  EXPECT_EQ(app.GetFlags(), kWebAppSelfUpdate);
  // Each "Application" value cut to its last dotted part.
  EXPECT_EQ(
      Describe(app.GetHeader()),
      (std::vector<std::string>{"3 Comment=SELF-UPDATE of the launcher",
                                "3 Title=wendmoor launcher", "3 Application=Launcher",
                                "3 Application=Plain", "3 Application=(null)", "3 Application=b"}));

  // Either SelfUpdate: yes or the pair of comment and title sets the mark. The last three rows
  // each miss by one thing: a comment one letter short, a title with more text after it, and a
  // title without the comment. SelfPatch accepts TRUE here as it accepts Yes in the fixture.
  const struct {
    const char* text;
    uint32_t flags;
  } kCases[] = {
      {"SelfUpdate: yes\nApplication: a.b\n", kWebAppSelfUpdate},
      {"SelfUpdate: no\nSelfPatch: TRUE\n", kWebAppSelfPatch},
      {"Comment: Self-Updat\nTitle: Wendmoor Launcher\n", 0},
      {"Comment: Self-Update\nTitle: Wendmoor Launcher 2\n", 0},
      {"Title: Wendmoor Launcher\n", 0},
  };
  TempTreeC tree("wy-wyc");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    tree.WriteFile("app/contents.wyc", c.text);
    WebAppC other;
    EXPECT_EQ(other.Read(tree.Root().c_str(), "app", kLkiDescriptorName), 1);
    EXPECT_EQ(other.GetFlags(), c.flags);
  }
}

// The header ends at its first blank line, at a line that is not a tag
// line, and at a file line without a name; that line is not kept.
TEST_F(DescriptorTest, WhereTheHeaderEnds) {
  // An empty "Title:" ends the header, but "Title: ;" is kept with a null value. A leading comment
  // is dropped without ending it, and a line of spaces counts as blank. In the last row Installer,
  // InstExecute and Reboot go to the body while the header stays open for the Title after them, so
  // the tag decides the place and not the kind: Reboot and Title are both kind 3.
  const struct {
    const char* text;
    std::vector<std::string> header;
    std::vector<std::string> body;
  } kCases[] = {
      {"; first\nTitle: T\n\nFile: a.exe; size = 5\n",
       {"3 Title=T"},
       {"6 File=a.exe; size=5 {category 0 flags 0x9 size 5 xfer 0 block 0 md5  href  owned}"}},
      {"Title: T\nTitle:\nGroup: g\n", {"3 Title=T"}, {"8 Group=g"}},
      {"Title: T\nFile: ;x\nGroup: g\n", {"3 Title=T"}, {"8 Group=g"}},
      {"Title: ;\nno tag here\nGroup: g\n", {"3 Title=(null)"}, {"8 Group=g"}},
      {"Title: T\n   \nGroup: g\n", {"3 Title=T"}, {"8 Group=g"}},
      {"Installer: i\nInstExecute: x\nReboot: r\nTitle: T",
       {"3 Title=T"},
       {"13 Installer=i", "14 InstExecute=x", "3 Reboot=r"}},
  };
  TempTreeC tree("wy-wyc");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    tree.WriteFile("app/contents.wyc", c.text);
    WebAppC app;
    EXPECT_EQ(app.Read(tree.Root().c_str(), "app", kLkiDescriptorName), 1);
    EXPECT_EQ(Describe(app.GetHeader()), c.header);
    EXPECT_EQ(Describe(app.GetBody()), c.body);
  }
}

// The AppDir rule expands its directory from the options, with slashes
// turned round and bare names allowed, never from a secret.
TEST_F(DescriptorTest, AppDirDirectoryExpandsWithoutSecrets) {
  // A null directory marks rows in which the line must set nothing and keep its text. In the
  // others the text is rewritten with the value quoted and its backslashes doubled, and SET
  // becomes set. References to the secret stay as written in each form, with parentheses, bare or
  // with a tilde, while the slashes around them are still turned.
  const struct {
    const char* line;
    const char* directory;
    const char* text;
  } kCases[] = {
      {"AppDir: set; directory=$InstallRoot/x", "C:\\Apps\\x",
       "AppDir: set; directory = \"C:\\\\Apps\\\\x\""},
      {"AppDir: SET; directory=C:/Apps/$(UploadPassword)", "C:\\Apps\\$(UploadPassword)",
       "AppDir: set; directory = \"C:\\\\Apps\\\\$(UploadPassword)\""},
      {"AppDir: set; directory=/$(~UploadPassword)/$UploadPassword",
       "\\$(~UploadPassword)\\$UploadPassword",
       "AppDir: set; directory = \"\\\\$(~UploadPassword)\\\\$UploadPassword\""},
      {"AppDir: get; directory=C:/x", nullptr, "AppDir: get; directory=C:/x"},
      {"AppDir: set", nullptr, "AppDir: set"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    WebAppC app;
    // CreateLine parses one line without a descriptor file, yet it acts on the application: the
    // directory is looked up in its variables afterwards. A new WebAppC for each row keeps one
    // row's directory out of the next.
    std::unique_ptr<WebLineC> line = app.CreateLine(c.line);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetKind(), kWebAppDir);
    EXPECT_EQ(line->GetText(), c.text);
    if (c.directory != nullptr) {
      ASSERT_NE(app.GetVariables().GetDirectory(), nullptr);
      EXPECT_STREQ(app.GetVariables().GetDirectory(), c.directory);
      EXPECT_NE(line->GetFlags() & kWebLineExpanded, 0u);
    } else {
      EXPECT_EQ(app.GetVariables().GetDirectory(), nullptr);
    }
  }
  // Without an AppDir line, a directory makes one in the header.
  WebAppC app;
  app.SetAppDir("D:\\Apps", nullptr);
  EXPECT_EQ(Describe(app.GetHeader()),
            std::vector<std::string>{"12 AppDir=set; directory=D:\\Apps expanded"});
  // A second call replaces the directory in the line the first one made, so the header still holds
  // a single AppDir line.
  app.SetAppDir("E:\\Other", nullptr);
  EXPECT_EQ(Describe(app.GetHeader()),
            std::vector<std::string>{"12 AppDir=set; directory=E:\\Other expanded"});
  // Covers the whole test: leaving a secret unexpanded makes no report either.
  EXPECT_EQ(reports_.Lines(), "");
}

TEST_F(DescriptorTest, PlatformNamesFollowTheOperatingSystem) {
  // The OS name matches in any case, and the version then picks the platform: under WinNT 4 gives
  // mswnt40 while 5 and 10 give msw2000, and under Win95 4,10 gives msw98 while 4,0 or no version
  // gives msw95. An unknown system keeps its own name as the platform, with the family "unknown".
  const struct {
    const char* os;
    const char* version;
    const char* platform;
    const char* family;
  } kCases[] = {
      {"WinNT", "10,0,0,0", "msw2000", "msw95"},
      {"winnt", "4,0,0,0", "mswnt40", "msw95"},
      {"WinNT", "5,0,0,0", "msw2000", "msw95"},
      {"Win95", "4,10,0,0", "msw98", "msw95"},
      {"Win95", "4,0,0,0", "msw95", "msw95"},
      {"Win95", "", "msw95", "msw95"},
      {"Win31", "", "msw31", "msw31"},
      {"Mac OS X", "", "mac", "mac"},
      {"OS/2", "", "os2", "pm"},
      {"Linux", "", "linux", "motif"},
      {"HP-UX", "", "hpux", "motif"},
      {"Plan9", "", "Plan9", "unknown"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.os) + " " + c.version);
    envtest::Put(context_.Environment(), "OS", c.os);
    envtest::Put(context_.Environment(), "OSVERSION", c.version);
    // Created after both options are put, and anew for each row, so that no platform worked out
    // for an earlier row can be seen.
    WebAppC app;
    EXPECT_EQ(app.GetPlatform(), c.platform);
    EXPECT_EQ(app.GetFamily(), c.family);
  }
}

TEST(DescriptorNamesTest, LastDottedParts) {
  // Trailing dots are passed over before the last part is taken, so "a.b." gives b. Text of
  // nothing but dots gives an empty part, and text without a dot is returned whole.
  const struct {
    const char* text;
    const char* part;
  } kCases[] = {
      {"com.tessvale.Launcher", "Launcher"},
      {"Plain", "Plain"},
      {"a.b.", "b"},
      {"...", ""},
      {"", ""},
      {".x", "x"},
  };
  for (const auto& c : kCases) EXPECT_EQ(GetLastDottedPart(c.text), c.part) << c.text;
}

}  // namespace
