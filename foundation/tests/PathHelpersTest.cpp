// Path helpers: Windows-shaped and Linux paths split and joined, the root's
// separators kept, and every write bounded by the caller's buffer size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/containers/ArrayGrowth.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/system/CommandLineHelpers.h"
#include "foundation/system/MessageBox.h"
#include "foundation/system/ModuleLockCount.h"
#include "foundation/text/CStringFunctions.h"
#include "foundation/time/TimeConversion.h"
#include "tests/support/TempTreeC.h"

namespace {

// Feeds tables of paths to the path helpers and compares the results as text. CombinePath,
// GetDirectoryPart and GetPathBaseName are tried both with an output buffer of their own and in
// place, where writing the result overwrites the input. A buffer too small makes the joining,
// splitting and copying helpers return nullptr instead of a shortened path. The last test moves
// the process's working directory into a temporary folder and back.
TEST(PathHelpersTest, CombinePath) {
  const struct {
    const char* directory;
    const char* name;
    const char* expected;
  } kCases[] = {
      {"C:", "x", "C:x"},
      {"C:\\dir", "x", "C:\\dir\\x"},
      {"C:\\dir\\", "x", "C:\\dir\\x"},
      {"", "x", "x"},
      {"dir", "x", "dir\\x"},
      {"/tmp", "x", "/tmp/x"},  // a Linux path stays a Linux path
      {"/tmp/", "x", "/tmp/x"},
      {"/", "x", "/x"},
      {"/tmp/a:", "x", "/tmp/a:/x"},  // ":" separates only after a drive
  };
  // A drive alone gets no separator, since C:x is relative to the drive's current folder.
  // Otherwise a directory that starts with a slash is joined with a slash, and dir with a
  // backslash.
  for (const auto& tc : kCases) {
    SCOPED_TRACE(std::string(tc.directory) + " + " + tc.name);
    char out[64];
    EXPECT_STREQ(CombinePath(tc.directory, tc.name, out, sizeof out), tc.expected);
    // In place, in the directory's own buffer.
    char inPlace[64];
    std::strcpy(inPlace, tc.directory);
    EXPECT_STREQ(CombinePath(inPlace, tc.name, inPlace, sizeof inPlace), tc.expected);
  }
  char out[8];
  EXPECT_EQ(CombinePath(nullptr, "x", out, sizeof out), nullptr);
  EXPECT_EQ(CombinePath("d", nullptr, out, sizeof out), nullptr);
  EXPECT_EQ(CombinePath("d", "x", nullptr, 8), nullptr);
}

TEST(PathHelpersTest, CombinePathFailsRatherThanCutALongLinuxPath) {
  const std::string directory = "/" + std::string(3999, 'd');  // 4000 bytes
  const struct {
    size_t nameLength;
    bool fits;
  } kCases[] = {{94, true}, {95, false}, {200, false}};  // 4000 + "/" + name + NUL
  // With 94 name bytes the path needs 4000 + 1 + 94 + 1 = 4096 bytes and fits; with 95 it needs
  // 4097 and fails, so kPathBufferSize is 4096.
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.nameLength);
    const std::string name(tc.nameLength, 'n');
    // The 16 bytes behind the stated size are marked with '#'; a changed mark means a write past
    // the end.
    std::vector<char> out(kPathBufferSize + 16, '#');
    char* result = CombinePath(directory.c_str(), name.c_str(), out.data(), kPathBufferSize);
    EXPECT_EQ(result != nullptr, tc.fits);
    EXPECT_STREQ(out.data(), tc.fits ? (directory + "/" + name).c_str() : "");
    for (size_t i = kPathBufferSize; i < out.size(); ++i) ASSERT_EQ(out[i], '#') << i;

    // Joined in place, a failure leaves the directory as it was.
    std::vector<char> inPlace(kPathBufferSize + 16, '#');
    std::memcpy(inPlace.data(), directory.c_str(), directory.size() + 1);
    result = CombinePath(inPlace.data(), name.c_str(), inPlace.data(), kPathBufferSize);
    // The buffer is also the input here, so the empty string that a separate output gets on
    // failure would wipe the directory.
    EXPECT_STREQ(inPlace.data(), tc.fits ? (directory + "/" + name).c_str() : directory.c_str());
    for (size_t i = kPathBufferSize; i < inPlace.size(); ++i) ASSERT_EQ(inPlace[i], '#') << i;
  }
}

// Null, empty, ".", ".." and names that hold a slash, a backslash or a colon are rejected; "..."
// is an ordinary name.
TEST(PathHelpersTest, SinglePathComponents) {
  const struct {
    const char* name;
    bool single;
  } kCases[] = {
      {"alice", true},  {"a.b", true}, {"...", true}, {"a b", true},    {"", false},
      {nullptr, false}, {".", false},  {"..", false}, {"..\\x", false}, {"a/b", false},
      {"\\", false},    {"/", false},  {"C:", false}, {":", false},     {"x\\", false},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name != nullptr ? tc.name : "(null)");
    EXPECT_EQ(IsSinglePathComponent(tc.name), tc.single);
  }
}

TEST(PathHelpersTest, GetDirectoryPart) {
  const struct {
    const char* path;
    const char* expected;
  } kCases[] = {
      {"C:\\a\\b\\", "C:\\a"}, {"file.txt", "."}, {"C:\\", "C:\\"},
      {"C:\\a", "C:\\"},       {"C:x", "C:"},     {"a\\\\b", "a"},
      {"/tmp/x/", "/tmp"},     {"/a", "/"},       {"/", "/"},
      {"a/b:c", "a"},          {"dir//", "."},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.path);
    char inPlace[64];
    std::strcpy(inPlace, tc.path);
    EXPECT_STREQ(GetDirectoryPart(inPlace, nullptr, 0), tc.expected);
    char path[64];
    char out[64];
    std::strcpy(path, tc.path);
    EXPECT_STREQ(GetDirectoryPart(path, out, sizeof out), tc.expected);
  }
  char empty[1] = "";
  EXPECT_EQ(GetDirectoryPart(empty, nullptr, 0), nullptr);  // no room for "."
  EXPECT_EQ(GetDirectoryPart(nullptr, nullptr, 0), nullptr);
  char path[] = "/long/dir/x";
  char small[5] = "####";
  EXPECT_EQ(GetDirectoryPart(path, small, sizeof small), nullptr);
  EXPECT_STREQ(small, "");
}

TEST(PathHelpersTest, BaseNames) {
  const struct {
    const char* path;
    const char* suffix;
    const char* expected;
  } kCases[] = {
      {"C:\\x\\Prog.EXE", ".exe", "Prog"},
      {"C:\\x\\Prog.EXE", nullptr, "Prog.EXE"},
      {"C:Prog.exe", ".EXE", "Prog"},
      {"/usr/bin/tool", ".exe", "tool"},
      {"/tmp/a:b", nullptr, "a:b"},
      {"dir/", nullptr, ""},
      {".exe", ".exe", ""},
      {"x", "longer", "x"},
  };
  // The suffix is matched without regard to case, and what remains keeps its own case. A colon
  // separates after the drive letter in C:Prog.exe but not in /tmp/a:b, which yields a:b.
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.path);
    char out[64];
    EXPECT_STREQ(GetPathBaseName(tc.path, out, sizeof out, tc.suffix), tc.expected);
    char inPlace[64];
    std::strcpy(inPlace, tc.path);
    EXPECT_STREQ(GetPathBaseName(inPlace, nullptr, 0, tc.suffix), tc.expected);
  }
  char out[4];
  EXPECT_EQ(GetPathBaseName("/x/toolong", out, sizeof out, nullptr), nullptr);
  EXPECT_STREQ(GetBaseNamePointer("a\\b/c"), "c");
  EXPECT_STREQ(FindLastOfChars("a.b.c", "."), ".c");
  EXPECT_EQ(FindLastOfChars("abc", "."), nullptr);
  EXPECT_EQ(CopyPath("/abc", out, sizeof out), nullptr);
  EXPECT_STREQ(CopyPath("/ab", out, sizeof out), "/ab");
}

TEST(PathHelpersTest, BackslashCollapsing) {
  const struct {
    const char* path;
    const char* normalized;
    const char* collapsed;
  } kCases[] = {
      {"C:\\\\a\\\\\\b\\\\", "C:\\a\\b", "C:\\a\\b\\"},
      {"\\\\\\\\server", "\\\\server", "\\\\server"},
      {"C:\\", "C:\\", "C:\\"},
      {"\\", "\\", "\\"},
      {"/tmp//x/", "/tmp//x/", "/tmp//x/"},  // only backslashes collapse
      {"", "", ""},
  };
  // Both functions keep two backslashes in front of a server name, so four become two. They differ
  // at the end, where NormalizeBackslashes drops the last one unless it is the root's.
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.path);
    char* normalized = NormalizeBackslashes(tc.path);
    EXPECT_STREQ(normalized, tc.normalized);
    // Each function has its own release call: FreeObject for this result, std::free for the one
    // below.
    FreeObject(normalized);
    char* collapsed = CopyCollapsingBackslashes(tc.path);
    EXPECT_STREQ(collapsed, tc.collapsed);
    std::free(collapsed);
  }
  EXPECT_EQ(NormalizeBackslashes(nullptr), nullptr);
}

TEST(PathHelpersTest, WorkingDirectoryAndChangeDirectory) {
  char original[kPathBufferSize];
  ASSERT_NE(getcwd(original, sizeof original), nullptr);
  TempTreeC tree("wy-path");
  ASSERT_TRUE(tree.Valid());
  const std::string folder = tree.Root();
  const std::string made = std::string(folder) + "/sub";
  ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
  char resolved[kPathBufferSize];
  ASSERT_NE(realpath(made.c_str(), resolved), nullptr);  // as getcwd will say it
  const std::string sub = resolved;

  // Backslashes and a trailing separator reach the Linux folder.
  const std::string windowsShaped = std::string(folder) + "\\\\sub\\";
  ASSERT_EQ(ChangeDirectory(windowsShaped.c_str()), 0);
  char buffer[kPathBufferSize];
  EXPECT_EQ(GetWorkingDirectory(buffer, sizeof buffer), static_cast<int>(sub.size()));
  EXPECT_EQ(buffer, sub);
  char small[8] = "keep";
  // A buffer too small is left alone and the full length still returned, so a caller compares the
  // result with its size to notice.
  EXPECT_EQ(GetWorkingDirectory(small, sizeof small), static_cast<int>(sub.size()));
  EXPECT_STREQ(small, "keep");
  EXPECT_EQ(ChangeDirectory(nullptr), -1);
  EXPECT_EQ(ChangeDirectory((std::string(folder) + "/missing").c_str()), -1);

  // The working directory belongs to the process: it is restored before tree ends, so later tests
  // do not start in its folder.
  ASSERT_EQ(chdir(original), 0);
}

}  // namespace
