// FileNameC: splitting path texts and rebuilding names from the parts.
#include <gtest/gtest.h>

#include "common/files/FileNameC.h"

namespace {

// Builds path objects from plain literals and compares the parts, the rebuilt names and the cut
// endings with expected text. Tables cover the parsing and suffix rules, with the input printed on
// failure to show which row broke. Single cases then check replacing an ending and the
// independence of copies.
StringC S(const char* text) { return StringC(text); }

TEST(FileNameC, ParseSplitsUncDriveRootAndRest) {
  struct CaseT {
    const char* path;
    const char* rest;
    // Upper case whatever the input had, or 0 when the path names no drive.
    char drive;
    bool rooted;
    bool unc;
    const char* name;  // GetName
  } const kCases[] = {
      {"\\\\server\\share\\dir", "server\\share\\dir", 0, true, true, "\\\\server\\share\\dir"},
      {"c:/first//second/", "first\\second", 'C', true, false, "C:\\first\\second"},
      {"d:name", "name", 'D', false, false, "D:name"},
      {"C:\\", "", 'C', true, false, "C:\\"},
      {"C:", "", 'C', false, false, "C:"},
      {"\\", "", 0, true, false, "\\"},
      {"//x", "x", 0, true, false, "\\x"},                        // two slashes are not UNC
      {"\\\\", "", 0, true, false, "\\"},                         // too short for UNC
      {"a/b:c\\\\d", "a\\b:c\\d", 0, false, false, "a\\b:c\\d"},  // ":" is a plain character
      {"/tmp/a:b", "tmp\\a:b", 0, true, false, "\\tmp\\a:b"},
      {"rel\\", "rel", 0, false, false, "rel"},
      {"", "", 0, false, false, ""},
      {":x", ":x", 0, false, false, ":x"},  // ":" first is neither drive nor separator
      {"\xC3\xA9:x", "\xC3\xA9:x", 0, false, false, "\xC3\xA9:x"},  // no drive above 127
      {"\\\\srv\\C:\\x", "srv\\C:\\x", 0, true, true, "\\\\srv\\C:\\x"},
      {"\\\\C:x", "x", 'C', true, true, "\\\\x"},  // a UNC name keeps a drive it names
  };
  for (const CaseT& c : kCases) {
    // One parse feeds all five checks. For "c:/first//second/" the drive becomes 'C', the root
    // slash sets the rooted flag, and the rest loses its doubled and final slashes; GetName then
    // joins them as "C:\first\second".
    FileNameC name(S(c.path));
    EXPECT_EQ(name.GetRest().ToStdString(), c.rest) << c.path;
    EXPECT_EQ(name.GetDriveLetter(), c.drive) << c.path;
    EXPECT_EQ(name.IsRooted(), c.rooted) << c.path;
    EXPECT_EQ(name.IsUnc(), c.unc) << c.path;
    EXPECT_EQ(name.GetName().ToStdString(), c.name) << c.path;
  }
}

TEST(FileNameC, GetPathTextOfAUncNameIgnoresDriveAndRoot) {
  FileNameC unc(S("\\\\srv\\share"));
  // The given text takes the place of the whole rest, so "srv\share" is gone and just the two UNC
  // backslashes stay in front.
  EXPECT_EQ(unc.GetPathText(S("tail")).ToStdString(), "\\\\tail");
  FileNameC drive(S("c:\\x"));
  // Here the drive and the root backslash of the object are put before the text; the relative path
  // below adds nothing.
  EXPECT_EQ(drive.GetPathText(S("y\\z")).ToStdString(), "C:\\y\\z");
  FileNameC relative(S("x"));
  EXPECT_EQ(relative.GetPathText(S("t")).ToStdString(), "t");
}

TEST(FileNameC, GetBaseNameCutsTheEndingIgnoringCase) {
  struct CaseT {
    const char* path;
    const char* ending;
    const char* base;
  } const kCases[] = {
      {"C:\\Windows\\System32\\netapi32.dll", ".DLL", "netapi32"},
      {"C:\\dir\\file.txt", ".dll", "file.txt"},
      {"file.dll", "", "file.dll"},
      {"C:\\a\\.dll", ".dll", ""},
      {"C:\\dir.dll\\x", ".dll", "x"},
      {"dll", "file.dll", "dll"},  // an ending longer than the text is not cut
  };
  for (const CaseT& c : kCases) {
    // The ending is cut from the last component alone, so ".dll" in the directory name of
    // "C:\dir.dll\x" has no effect. A name that is nothing but the ending gives an empty base.
    EXPECT_EQ(FileNameC(S(c.path)).GetBaseName(S(c.ending)).ToStdString(), c.base) << c.path;
  }
}

TEST(FileNameC, ReplaceSuffixSwapsEndings) {
  FileNameC log(S("C:\\Logs\\tracker.LOG"));
  // The new ending comes first and the one to replace second. ".log" matches ".LOG" because case
  // is ignored.
  FileNameC old = log.ReplaceSuffix(S(".old"), S(".log"));
  EXPECT_EQ(old.GetName().ToStdString(), "C:\\Logs\\tracker.old");
  EXPECT_EQ(old.GetDriveLetter(), 'C');
  // When the old ending isn't there, nothing is cut and the new one is appended after ".LOG".
  FileNameC appended = log.ReplaceSuffix(S(".bak"), S(".txt"));
  EXPECT_EQ(appended.GetName().ToStdString(), "C:\\Logs\\tracker.LOG.bak");
}

TEST(RemoveSuffix, CutsOnlyAMatchingNonEmptyEnding) {
  struct CaseT {
    const char* text;
    const char* ending;
    const char* result;
  } const kCases[] = {
      {"uploader.DLL", ".dll", "uploader"},
      {"uploader", ".dll", "uploader"},
      {".dll", ".DLL", ""},
      {"a", "", "a"},
      {"", ".dll", ""},
      {"x.dllx", ".dll", "x.dllx"},
  };
  for (const CaseT& c : kCases) {
    // RemoveSuffix changes its argument in place, so each row works on a string of its own.
    StringC text = S(c.text);
    RemoveSuffix(text, S(c.ending));
    EXPECT_EQ(text.ToStdString(), c.result) << c.text << " - " << c.ending;
  }
}

TEST(FileNameC, CopiesAreIndependentValues) {
  FileNameC a(S("C:\\one"));
  FileNameC b = a;
  // Parsing again replaces the drive and root of the first path as well as its rest, while the
  // copy made before keeps "C:\one".
  a.Parse(S("\\\\srv\\two"));
  EXPECT_EQ(b.GetName().ToStdString(), "C:\\one");
  EXPECT_EQ(a.GetName().ToStdString(), "\\\\srv\\two");
  FileNameC empty;
  EXPECT_EQ(empty.GetName().ToStdString(), "");
}

}  // namespace
