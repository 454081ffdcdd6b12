// File names: splitting path texts and rebuilding names from the parts,
// joining, normalising, components, roots, containment, extensions, the
// short-path comparison, wildcards, the owning array and the bounded
// C-string join.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/FileNameArrayC.h"
#include "platform/FileNameC.h"
#include "platform/FileNameFunctions.h"
#include "platform/tests/FileTree.h"

namespace {

StringC S(const char* text) { return StringC(text); }
// Converting to std::string lets gtest compare with the C strings of the tables by content and
// print both sides when a check fails.
std::string Text(const StringC& text) { return text.ToStdString(); }

// Each row gives a path, the parts expected from it and the name rebuilt from those parts.
// "c:/first//second/" shows the rules together: the drive letter is upper-cased, slashes become
// backslashes, a run of separators counts as one and the trailing one is dropped. That leaves
// drive 'C', the root flag and the rest "first\second", from which GetName builds
// "C:\first\second". The rest holds neither drive nor root, so "C:" and "C:\" differ only in
// IsRooted.
TEST(FileNameC, ParseSplitsUncDriveRootAndRest) {
  struct CaseT {
    const char* path;
    const char* rest;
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
    FileNameC name(S(c.path));
    EXPECT_EQ(name.GetRest().ToStdString(), c.rest) << c.path;
    EXPECT_EQ(name.GetDriveLetter(), c.drive) << c.path;
    EXPECT_EQ(name.IsRooted(), c.rooted) << c.path;
    EXPECT_EQ(name.IsUnc(), c.unc) << c.path;
    EXPECT_EQ(name.GetName().ToStdString(), c.name) << c.path;
    // NameEquals takes that text and no other.
    const std::string_view whole(c.name);
    EXPECT_TRUE(name.NameEquals(whole)) << c.path;
    EXPECT_FALSE(name.NameEquals(std::string(whole) + "x")) << c.path;
    // The empty name has no shorter text to try: substr(1) on an empty view throws
    // std::out_of_range, and size() - 1 would wrap round and yield the empty view again, which
    // does equal the name.
    if (!whole.empty()) {
      EXPECT_FALSE(name.NameEquals(whole.substr(1))) << c.path;
      EXPECT_FALSE(name.NameEquals(whole.substr(0, whole.size() - 1))) << c.path;
    }
  }
}

// GetPathText puts the prefix of the name in front of the given text and leaves out the rest of
// the name itself, so "c:\x" with "y\z" gives "C:\y\z". A UNC name also reports IsRooted, yet its
// prefix stays at two backslashes with no third one for the root.
TEST(FileNameC, GetPathTextOfAUncNameIgnoresDriveAndRoot) {
  FileNameC unc(S("\\\\srv\\share"));
  EXPECT_EQ(unc.GetPathText(S("tail")).ToStdString(), "\\\\tail");
  FileNameC drive(S("c:\\x"));
  EXPECT_EQ(drive.GetPathText(S("y\\z")).ToStdString(), "C:\\y\\z");
  FileNameC relative(S("x"));
  EXPECT_EQ(relative.GetPathText(S("t")).ToStdString(), "t");
}

// The base name is the last component with the given ending cut off. An ending on a directory, as
// in "C:\dir.dll\x", plays no part, and a component that consists of the ending alone becomes
// empty.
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
    EXPECT_EQ(FileNameC(S(c.path)).GetBaseName(S(c.ending)).ToStdString(), c.base) << c.path;
  }
}

// The new ending comes first and the one to be replaced second. When the old ending does not
// match, nothing is cut and the new one is still appended, hence "tracker.LOG.bak". The result is
// a new name; the second call starts from the unchanged "tracker.LOG".
TEST(FileNameC, ReplaceSuffixSwapsEndings) {
  FileNameC log(S("C:\\Logs\\tracker.LOG"));
  FileNameC old = log.ReplaceSuffix(S(".old"), S(".log"));
  EXPECT_EQ(old.GetName().ToStdString(), "C:\\Logs\\tracker.old");
  EXPECT_EQ(old.GetDriveLetter(), 'C');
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
    // RemoveSuffix edits its argument in place, so it needs a named string, and the result is read
    // back from that same variable.
    StringC text = S(c.text);
    RemoveSuffix(text, S(c.ending));
    EXPECT_EQ(text.ToStdString(), c.result) << c.text << " - " << c.ending;
  }
}

TEST(FileNameC, CopiesAreIndependentValues) {
  FileNameC a(S("C:\\one"));
  FileNameC b = a;
  // Parsing again replaces the drive, root and UNC state along with the text: no 'C' is left over
  // in the UNC name, and the copy in b keeps its own parts.
  a.Parse(S("\\\\srv\\two"));
  EXPECT_EQ(b.GetName().ToStdString(), "C:\\one");
  EXPECT_EQ(a.GetName().ToStdString(), "\\\\srv\\two");
  FileNameC empty;
  EXPECT_EQ(empty.GetName().ToStdString(), "");
}

// A separator goes between the parts unless the directory ends in one or the name starts with one.
// A bare drive gets none, because "C:x" is relative to the drive while "C:\x" is not. The
// directory "." vanishes together with the name's leading backslash, giving the relative "x",
// whereas an empty directory leaves "\x" rooted.
TEST(FileNameJoin, PlacesNameInDirectory) {
  struct CaseT {
    const char* directory;
    const char* name;
    const char* full;
    char drive;
    bool rooted;
  } const kCases[] = {
      {"C:\\dir", "x.txt", "C:\\dir\\x.txt", 'C', true},
      {"C:\\dir", "\\x.txt", "C:\\dir\\x.txt", 'C', true},
      {"C:\\dir\\", "x", "C:\\dir\\x", 'C', true},
      {"C:", "x", "C:x", 'C', false},
      {".", "\\x", "x", 0, false},
      {"", "\\x", "\\x", 0, true},
      {"", "x", "x", 0, false},
      {"\\\\srv\\share", "f", "\\\\srv\\share\\f", 0, true},
  };
  for (const CaseT& c : kCases) {
    FileNameC name(S(c.directory), S(c.name));
    EXPECT_EQ(Text(name.GetName()), c.full) << c.directory << " + " << c.name;
    EXPECT_EQ(name.GetDriveLetter(), c.drive) << c.directory << " + " << c.name;
    EXPECT_EQ(name.IsRooted(), c.rooted) << c.directory << " + " << c.name;
  }
  FileNameC temp(S("C:\\Temp"), S("a.txt"));
  EXPECT_EQ(Text(temp.GetRest()), "Temp\\a.txt");

  FileNameC directory(S("C:\\base"));
  EXPECT_EQ(Text(FileNameC(&directory, S("f")).GetName()), "C:\\base\\f");
  // A null directory makes the whole result empty: "f" is dropped as well, not kept as a relative
  // name.
  FileNameC none(static_cast<const FileNameC*>(nullptr), S("f"));
  EXPECT_TRUE(none.GetName().IsEmpty());
  EXPECT_FALSE(none.IsRooted() || none.IsUnc() || none.GetDriveLetter() != 0);
}

// A ".." cancels the component before it, and one with nothing left to cancel stays if the name is
// relative. In "a\..\..\x" the first ".." removes "a" and the second remains, giving "..\x". A
// drive root reached through ".." keeps a dot, so "C:\x\.." becomes "C:\." and not "C:\". In the
// code point case, "é\" counts as two although it takes three bytes.
TEST(FileNameNormalize, ResolvesDotsWhereTheTextAllows) {
  struct CaseT {
    const char* name;
    const char* normalized;
  } const kCases[] = {
      {"C:\\a\\b\\..\\c", "C:\\a\\c"},
      {"C:\\a\\.\\b", "C:\\a\\b"},
      {"..\\..\\x", "..\\..\\x"},
      {"a\\..\\..\\x", "..\\x"},
      {"C:\\x\\..", "C:\\."},
      {".", ""},
      {"C:\\ab\\.", "C:\\ab"},
      {"C:\\a\\.", "C:\\a\\"},                // two code points keep their backslash
      {"C:\\\xC3\xA9\\.", "C:\\\xC3\xA9\\"},  // counted in code points, not bytes
      {"\\\\srv\\share\\d\\..\\f", "\\\\srv\\share\\f"},
      {"/tmp/dir/./sub/../file", "\\tmp\\dir\\file"},
      {"C:\\", "C:\\"},
  };
  for (const CaseT& c : kCases) {
    EXPECT_EQ(Text(FileNameC(S(c.name)).GetNormalizedName()), c.normalized) << c.name;
  }
}

// Drive and root are not components, so "C:\a" has one, while the server of a UNC name counts like
// a directory. A root is its own directory, so a loop that climbs through GetParent has to stop at
// IsRoot and can't wait for an empty name. A relative name of one component does have the empty
// directory.
TEST(FileNameParts, DirectoryParentComponentsAndRoots) {
  struct CaseT {
    const char* name;
    const char* directory;
    int count;
    bool root;
  } const kCases[] = {
      {"C:\\a\\b", "C:\\a", 2, false},
      {"C:\\a", "C:\\", 1, false},
      {"C:\\", "C:\\", 0, true},
      {"C:", "C:", 0, true},
      {"a", "", 1, false},
      {"\\", "\\", 0, true},
      {"\\\\srv\\share\\x", "\\\\srv\\share", 3, false},
      {"\\\\srv\\share", "\\\\srv", 2, false},
  };
  for (const CaseT& c : kCases) {
    FileNameC name(S(c.name));
    EXPECT_EQ(Text(name.GetDirectory()), c.directory) << c.name;
    EXPECT_EQ(Text(name.GetParent().GetName()), c.directory) << c.name;
    EXPECT_EQ(name.GetComponentCount(), c.count) << c.name;
    EXPECT_EQ(name.IsRoot(), c.root) << c.name;
  }
  EXPECT_TRUE(FileNameC(S("\\\\srv")).IsRoot()) << "a UNC server alone";
  // Component indexes start at zero, and an index outside the range, on either side, gives an
  // empty text.
  FileNameC path(S("C:\\a\\b\\c"));
  EXPECT_EQ(Text(path.GetComponent(0)), "a");
  EXPECT_EQ(Text(path.GetComponent(1)), "b");
  EXPECT_EQ(Text(path.GetComponent(2)), "c");
  EXPECT_TRUE(path.GetComponent(3).IsEmpty());
  EXPECT_TRUE(path.GetComponent(-1).IsEmpty());
}

// Whole components are compared, not text prefixes: "C:\Data2" starts with "C:\Data" but lies
// outside it. A directory lies within itself, and a relative name is not taken to be inside a
// directory on a drive.
TEST(FileNameParts, WithinComparesComponentsIgnoringCase) {
  struct CaseT {
    const char* name;
    const char* directory;
    bool within;
  } const kCases[] = {
      {"C:\\Data\\Sub\\f.txt", "c:\\data", true},
      {"C:\\Data", "C:\\Data", true},
      {"C:\\Data2", "C:\\Data", false},
      {"D:\\Data\\x", "C:\\Data", false},
      {"C:\\Data", "C:\\Data\\Sub", false},
      {"C:\\anything", "C:\\", true},
      {"Data\\x", "C:\\Data", false},
      {"\\\\srv\\share\\x", "\\\\SRV\\Share", true},
  };
  for (const CaseT& c : kCases) {
    EXPECT_EQ(FileNameC(S(c.name)).IsWithin(FileNameC(S(c.directory))), c.within)
        << c.name << " in " << c.directory;
  }
}

// The extension is what follows the last dot of the last component, without the dot and in its
// original case. "file" and "file." both give an empty text, so the result can't tell them apart.
TEST(FileNameParts, ExtensionOfTheLastComponent) {
  struct CaseT {
    const char* name;
    const char* extension;
  } const kCases[] = {
      {"C:\\dir\\file.tar.gz", "gz"}, {"C:\\dir.x\\file", ""}, {"C:\\dir\\file", ""},
      {"C:\\dir\\file.", ""},         {"lib.DLL", "DLL"},
  };
  for (const CaseT& c : kCases) {
    EXPECT_EQ(Text(FileNameC(S(c.name)).GetExtension('.')), c.extension) << c.name;
  }
}

TEST(FileNameShortPath, SameFileByDeviceAndInode) {
  FileTreeC tree;
  tree.WriteFile("f", "data");
  tree.WriteFile("F", "other");
  // A hard link gives the same inode a second name, so equality here can't come from comparing the
  // texts.
  ASSERT_EQ(link(tree.Path("f").c_str(), tree.Path("hard").c_str()), 0);
  FileNameC direct(S(tree.Path("f").c_str()));
  FileNameC roundabout(S((tree.Root() + "/sub/../f").c_str()));
  // Linux resolves "sub/.." only while "sub" exists, so the directory has to be made before the
  // first comparison. Building the name above doesn't need it.
  tree.MakeDirectory("sub");
  EXPECT_EQ(direct.CompareByShortPath(roundabout), 0);
  EXPECT_EQ(direct.CompareByShortPath(FileNameC(S(tree.Path("hard").c_str()))), 0);
  // Names that differ only in case are two files on Linux.
  EXPECT_NE(direct.CompareByShortPath(FileNameC(S(tree.Path("F").c_str()))), 0);
  // Names of nothing compare as texts, ignoring case.
  EXPECT_EQ(FileNameC(S("c:\\nowhere\\A")).CompareByShortPath(FileNameC(S("C:\\NOWHERE\\a"))), 0);
  EXPECT_LT(FileNameC(S("c:\\A\\x")).CompareByShortPath(FileNameC(S("C:\\b"))), 0);
}

// A star matches any run, even an empty one, and a question mark takes exactly one code point, so
// "*?*?" needs two characters and fails on "a". In "setup*.*.exe" the dots are literal, and
// "setup.exe" has one too few. The last row has many stars and a final "b" that the text lacks: a
// matcher that tried every split between the stars would take far too long to finish.
TEST(Wildcard, MatchesStarsAndQuestionMarks) {
  struct CaseT {
    const char* text;
    const char* pattern;
    bool caseSensitive;
    bool match;
  } const kCases[] = {
      {"report.TXT", "*.txt", false, true},
      {"report.TXT", "*.txt", true, false},
      {"ab", "a*b*", true, true},
      {"ab", "a?", true, true},
      {"ab", "a**", true, true},
      {"ab", "*", true, true},
      {"abc", "a?", true, false},
      {"", "", true, true},
      {"", "*", true, true},
      {"", "***", false, true},
      {"\xC3\x89t\xC3\xA9 \xE2\x82\xAC.bin", "*", false, true},
      {"a*b", "**", true, true},
      {"ab", "*?*", true, true},
      {"a", "*?*?", true, false},
      {"", "?", true, false},
      {"setup-1.2.exe", "setup*.*.exe", true, true},
      {"setup.exe", "setup*.*.exe", true, false},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9?\xC3\xA9", false, true},  // code points, lower-cased
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", true, false},
  };
  for (const CaseT& c : kCases) {
    EXPECT_EQ(WildcardMatch(S(c.text), S(c.pattern), c.caseSensitive), c.match)
        << c.text << " ~ " << c.pattern;
  }
}

// Counts its own destruction, to tell owning arrays from borrowing ones.
class CountedNameC : public FileNameC {
 public:
  CountedNameC(const char* text, int* deaths) : FileNameC(StringC(text)), deaths_(deaths) {}
  // The array holds FileNameC pointers, so this count depends on the base destructor being
  // virtual; override makes the compiler check that.
  ~CountedNameC() override { ++*deaths_; }

 private:
  // Not owned: the counter must outlive the object, whose destructor writes to it.
  int* deaths_;
};

TEST(FileNameArray, SortsAndOwnsItsNames) {
  // Declared before kept because locals are destroyed in reverse order: the destructor of kept
  // still writes here at the end of the test.
  int deaths = 0;
  CountedNameC kept("C:\\kept", &deaths);
  {
    FileNameArrayC owning(true);
    owning.Add(new CountedNameC("C:\\b", &deaths));
    owning.Add(new CountedNameC("c:\\A\\x", &deaths));
    owning.Add(new CountedNameC("C:\\a", &deaths));
    // The order ignores case and puts a directory before what it contains, so "C:\a" comes before
    // "C:\A\x".
    owning.Sort();
    ASSERT_EQ(owning.Count(), 3u);
    EXPECT_EQ(Text(owning.GetAt(0)->GetName()), "C:\\a");
    EXPECT_EQ(Text(owning.GetAt(1)->GetName()), "C:\\A\\x");
    EXPECT_EQ(Text(owning.GetAt(2)->GetName()), "C:\\b");
    owning.DeleteElement(nullptr);  // ignored

    // The borrowing array must leave its element alone: kept lives on the stack, and deleting it
    // would be undefined behaviour.
    FileNameArrayC borrowing(false);
    borrowing.Add(&kept);
  }
  // Three for the owned names; kept is still alive and not counted yet.
  EXPECT_EQ(deaths, 3);

  FileNameArrayC reversed(true);
  reversed.Add(new FileNameC(S("a")));
  reversed.Add(new FileNameC(S("b")));
  // The comparator compares second with first, which turns the order round. It captures nothing,
  // so the counter reaches it through the context pointer. The added counts do no harm, since
  // deaths has already been checked.
  reversed.SortBy(
      [](void* context, const FileNameC* first, const FileNameC* second) {
        ++*static_cast<int*>(context);
        return second->GetName().Compare(first->GetName());
      },
      &deaths);
  EXPECT_EQ(Text(reversed.GetAt(0)->GetName()), "b");
}

// JoinPath returns the buffer it wrote, or null if the result and its NUL don't fit. With a null
// destination it joins in place, and the size is then that of the directory buffer. Trailing
// separators of the name are cut, so "sub\\//" ends as "sub".
TEST(JoinPath, JoinsCutsAndStaysWithinTheBuffer) {
  struct CaseT {
    const char* directory;
    const char* name;
    const char* joined;
  } const kCases[] = {
      {"C:\\dir", "f\\", "C:\\dir\\f"},
      {"C:", "f", "C:f"},
      {"", "f", "f"},
      {"C:\\", "\\", "C:\\\\"},  // the name's first character stays
      {"C:\\dir", "sub\\\\//", "C:\\dir\\sub"},
      {"dir", "C:\\", "dir\\C:\\"},  // a separator after ":" stays
  };
  for (const CaseT& c : kCases) {
    char destination[64];
    // Old contents show that the destination is overwritten, not appended to.
    std::strcpy(destination, "garbage");
    char directory[64];
    // The in-place join below writes into the directory, so it needs a writable copy with room for
    // the result.
    std::strcpy(directory, c.directory);
    EXPECT_STREQ(JoinPath(directory, c.name, destination, sizeof destination), c.joined)
        << c.directory << " + " << c.name;
    // This has to come before the in-place call, which changes the directory.
    EXPECT_STREQ(directory, c.directory);
    EXPECT_EQ(JoinPath(directory, c.name, nullptr, sizeof directory), directory);
    EXPECT_STREQ(directory, c.joined);
  }

  // "dir" + "\" + "name" + NUL is 9 bytes: 9 fits, 8 does not.
  char exact[9] = "dir";
  EXPECT_STREQ(JoinPath(exact, "name", nullptr, sizeof exact), "dir\\name");
  char tight[8] = "dir";
  EXPECT_EQ(JoinPath(tight, "name", nullptr, sizeof tight), nullptr);
  // A failed in-place join leaves the directory as it was.
  EXPECT_STREQ(tight, "dir");
  char small[4];
  EXPECT_EQ(JoinPath(tight, "name", small, sizeof small), nullptr);
  // With a separate destination, failure leaves an empty string there. The array starts
  // uninitialised, so the NUL must come from JoinPath.
  EXPECT_STREQ(small, "");
  // A Linux path of full length goes through a buffer of PATH_MAX.
  std::string longName(4000, 'x');
  char room[4096] = "/base";
  EXPECT_NE(JoinPath(room, longName.c_str(), nullptr, sizeof room), nullptr);
  EXPECT_EQ(std::strlen(room), 5 + 1 + longName.size());
  // The buffer now holds 4006 characters; another separator, 4000 more and the NUL would need 8007
  // bytes, so the second join is refused.
  EXPECT_EQ(JoinPath(room, longName.c_str(), nullptr, sizeof room), nullptr);
}

}  // namespace
