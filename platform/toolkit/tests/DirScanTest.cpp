// The toolkit's directory scan, directory and version functions, error
// report, installer questions (over a stand-in "msi.dll" and a host
// channel) and help display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/context/HostChannelI.h"
#include "foundation/context/WYContextC.h"
#include "foundation/errors/ErrorPosting.h"
#include "os/libraries/Libraries.h"
#include "os/status/StatusCodes.h"
#include "platform/tests/FileTree.h"
#include "platform/toolkit/wyk_DirScan.h"
#include "platform/toolkit/wyk_HtmlHelp.h"
#include "platform/toolkit/wyk_Installer.h"

namespace {

// Exercises the toolkit against temporary file trees, and against function tables registered under
// a library's name in place of the real installer and help viewer. Text takes over a returned C
// string: it copies it, frees it, and shows a null pointer as "(null)", so that one comparison
// covers both outcomes. Scan reduces a directory walk to a set of strings. Tests that register a
// library table end with RestoreLibraryStandIns, since the tables outlive a single test.
std::string Text(char* copy) {
  std::string text = copy != nullptr ? copy : "(null)";
  std::free(copy);
  return text;
}

// Every entry of a scan as "D <path>" or "F <path> | <name>".
std::set<std::string> Scan(const std::string& directory, bool recurse) {
  // A set, because the order in which a directory lists its entries is not fixed.
  std::set<std::string> entries;
  wyk_DirScanC scan(directory.c_str(), recurse, false);
  // AtEnd comes before the first GetState: a new scan is still kNotStarted until AtEnd has looked
  // for an entry.
  for (; !scan.AtEnd(); scan.Next()) {
    if (scan.GetState() == wyk_DirScanC::kDirectory) {
      // A directory entry carries its full path and no name, while a file entry has its folder as
      // the path and its name apart.
      EXPECT_EQ(scan.GetName(), nullptr);
      entries.insert(std::string("D ") + scan.GetPath());
    } else {
      entries.insert(std::string("F ") + scan.GetPath() + " | " + scan.GetName());
    }
  }
  EXPECT_EQ(scan.GetPath(), nullptr);
  return entries;
}

// Scans report paths with backslashes even when started from a path with slashes, so expected
// paths go through here.
std::string Windows(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

TEST(DirScanTest, WalksADirectoryWithAndWithoutItsSubdirectories) {
  FileTreeC tree;
  ASSERT_TRUE(tree.Valid());
  tree.WriteFile("a.txt", "a");
  std::filesystem::create_directory(tree.Path("sub"));
  tree.WriteFile("sub/libtool.so", "b");
  const std::string root = Windows(tree.Root());

  // Without recursion the subdirectory itself is still reported; only the file inside it is left
  // out.
  EXPECT_EQ(Scan(tree.Root(), false),
            (std::set<std::string>{"F " + root + " | a.txt", "D " + root + "\\sub"}));
  EXPECT_EQ(Scan(tree.Root(), true),
            (std::set<std::string>{"F " + root + " | a.txt", "D " + root + "\\sub",
                                   "F " + root + "\\sub | libtool.so"}));

  // An empty directory, a missing one and a plain file all give a scan that ends at once, without
  // a separate error state.
  std::filesystem::create_directory(tree.Path("empty"));
  for (const std::string& directory :
       {tree.Path("empty"), tree.Path("missing"), tree.Path("a.txt")}) {
    SCOPED_TRACE(directory);
    wyk_DirScanC scan(directory.c_str(), true, false);
    EXPECT_EQ(scan.GetState(), wyk_DirScanC::kNotStarted);
    EXPECT_TRUE(scan.AtEnd());
    EXPECT_EQ(scan.GetState(), wyk_DirScanC::kFinished);
    scan.Next();  // nothing once finished
    EXPECT_TRUE(scan.AtEnd());
  }
  // A scan can start again.
  wyk_DirScanC scan(tree.Root().c_str(), false, true);
  int first = 0;
  for (; !scan.AtEnd(); scan.Next()) ++first;
  scan.Start();
  int second = 0;
  for (; !scan.AtEnd(); scan.Next()) ++second;
  EXPECT_EQ(first, 3);  // a.txt, sub, empty
  EXPECT_EQ(second, 3);
}

TEST(DirScanTest, DirectoryTestsAndCreation) {
  FileTreeC tree;
  tree.WriteFile("file", "x");
  // An empty or null path counts as success, as there is nothing to create.
  EXPECT_TRUE(wyk_CreateDirectory(""));
  EXPECT_TRUE(wyk_CreateDirectory(nullptr));
  // One call creates all three levels, from a path written with backslashes.
  EXPECT_TRUE(wyk_CreateDirectory(Windows(tree.Path("one/two/three")).c_str()));
  EXPECT_TRUE(wyk_IsDirectory(tree.Path("one/two/three").c_str()));
  EXPECT_FALSE(wyk_IsDirectory(tree.Path("file").c_str()));
  EXPECT_FALSE(wyk_IsDirectory(tree.Path("nothing").c_str()));
  // "file" is a regular file, so no directory can be made below it.
  EXPECT_FALSE(wyk_CreateDirectory(tree.Path("file/below").c_str()));
}

TEST(DirScanTest, VersionTextComesFromTheVersionNote) {
  FileTreeC tree;
  tree.WriteFile("plain.txt", "no version here");
  EXPECT_EQ(Text(wyk_GetFileVersionText(WY_TEST_COMPLUGIN_PATH)), "5.2.3790.1830");
  EXPECT_EQ(Text(wyk_GetFileVersionText(Windows(WY_TEST_COMPLUGIN_PATH).c_str())), "5.2.3790.1830");
  // A file that is not a plugin, a missing file and an empty name all give a null pointer, which
  // Text shows as "(null)".
  for (const std::string& name : {tree.Path("plain.txt"), tree.Path("missing"), std::string()}) {
    EXPECT_EQ(Text(wyk_GetFileVersionText(name.c_str())), "(null)") << name;
  }
  // An ELF file without our note.
  std::filesystem::copy_file(WY_TEST_COMPLUGIN_PATH, tree.Path("stripped.so"));
  // Needs objcopy on the machine. The assertion stops the test if the section was not removed, as
  // the check below would then prove nothing.
  ASSERT_EQ(
      std::system(
          ("objcopy --remove-section=.note.tessvale.version " + tree.Path("stripped.so")).c_str()),
      0);
  EXPECT_EQ(Text(wyk_GetFileVersionText(tree.Path("stripped.so").c_str())), "(null)");
}

TEST(DirScanTest, SlashesAndErrorReports) {
  // Slashes are replaced one for one, so the double slash becomes two backslashes and is not
  // folded into one.
  EXPECT_EQ(Text(wyk_ToBackslashes("a/b\\c//d")), "a\\b\\c\\\\d");
  EXPECT_EQ(Text(wyk_ToBackslashes("")), "");
  // Compared directly, since Text would turn the null pointer into a string.
  EXPECT_EQ(wyk_ToBackslashes(nullptr), nullptr);

  ErrBufI* buffer = getErrBuf(2);
  ASSERT_NE(buffer, nullptr);
  const int32_t before = buffer->Count();
  {
    // When the mark goes out of scope the buffer returns to the count it had when the mark was
    // made, which drops the entry posted in between.
    ErrBufMarkC mark;
    PostErrorText(0xE0070031u, "dropped");
    EXPECT_EQ(buffer->Count(), before + 1);
  }
  EXPECT_EQ(buffer->Count(), before);
  EXPECT_FALSE(wyk_ReportError(0xE0070032u, "Cannot open %s", "launcher.ini"));
  // The report empties the whole buffer, not just its own entry, hence 0 and not the earlier
  // count.
  EXPECT_EQ(buffer->Count(), 0);

  // The error hook sees each report, formatted, before the buffer is emptied.
  static std::vector<std::pair<uint32_t, std::string>> seen;
  // The list is static so that the hook can reach it without a capture; it is cleared so that a
  // repeated run in the same process starts empty.
  seen.clear();
  const wyk_ErrorHookT previous = wyk_SetErrorHook(
      [](uint32_t code, const StringC& text) { seen.emplace_back(code, text.ToStdString()); });
  EXPECT_FALSE(wyk_ReportError(0xE0070032u, "Cannot open %s line %d", "launcher.ini", 7));
  EXPECT_EQ(previous, nullptr);
  // Putting the previous hook back returns the one being replaced, so a non-null result shows that
  // the test's hook was still installed.
  EXPECT_NE(wyk_SetErrorHook(previous), nullptr);
  EXPECT_EQ(buffer->Count(), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 0xE0070032u);
  EXPECT_EQ(seen[0].second, "Cannot open launcher.ini line 7");
}

// The installer stand-in: two products, the first with three patches, one
// of whose transforms do not fit.
const char* const kProducts[] = {"{AAAAAAAA-0000-0000-0000-000000000001}",
                                 "{BBBBBBBB-0000-0000-0000-000000000002}"};
const char* const kPatches[] = {"{CCCCCCCC-0000-0000-0000-000000000001}",
                                "{CCCCCCCC-0000-0000-0000-000000000002}",
                                "{CCCCCCCC-0000-0000-0000-000000000003}"};

uint32_t EnumProducts(uint32_t index, char* product) {
  if (index >= 2) return 259;  // ERROR_NO_MORE_ITEMS
  std::strcpy(product, kProducts[index]);
  return 0;
}

uint32_t EnumPatches(const char* product, uint32_t index, char* patch, char* transforms,
                     uint32_t* length) {
  // The second product has no patches, so its first question already ends the list.
  if (std::strcmp(product, kProducts[0]) != 0 || index >= 3) return 259;
  std::strcpy(patch, kPatches[index]);
  // The patch code is filled in although the call reports an error. A caller that stopped at any
  // non-zero result would never reach the third patch.
  if (index == 1) {
    *length = 5000;
    return 234;  // ERROR_MORE_DATA: the transforms do not fit
  }
  // length comes in as the buffer size and goes out as the text length: ":T1" needs 4 bytes with
  // its terminator but is reported as 3.
  if (*length < 4) return 87;
  std::strcpy(transforms, ":T1");
  *length = 3;
  return 0;
}

// A host whose reply the test sets beforehand. Send keeps the request code from the first four
// bytes and the text that follows it; Receive writes the answer code and one installed flag into
// the caller's record.
class ScriptedHostC final : public HostChannelI {
 public:
  bool Send(void* record) override {
    std::memcpy(&request, record, sizeof request);
    text = static_cast<char*>(record) + 4;
    return true;
  }
  void BeginAccountCall() override {}
  void EndAccountCall() override {}
  bool Receive(void* record) override {
    auto* bytes = static_cast<char*>(record);
    std::memcpy(bytes, &answer, sizeof answer);
    // answerAt has to be 4 or more, otherwise the flag overwrites part of the answer code just
    // written.
    bytes[answerAt] = installed;
    return true;
  }
  uint32_t request = 0;
  std::string text;
  uint32_t answer = 0;
  size_t answerAt = 0;
  char installed = 0;
};

TEST(DirScanTest, InstallerQuestionsAskTheInstallerThenTheHost) {
  const LibrarySymbolT table[] = {
      {"MsiEnumProductsA", reinterpret_cast<void*>(&EnumProducts)},
      {"MsiEnumPatchesA", reinterpret_cast<void*>(&EnumPatches)},
  };
  ASSERT_TRUE(RegisterLibraryStandIn("msi.dll", table, 2));
  // Asked in lower case while the table holds upper case: codes match without regard to case.
  EXPECT_TRUE(wyk_IsProductInstalled("{bbbbbbbb-0000-0000-0000-000000000002}"));
  EXPECT_FALSE(wyk_IsProductInstalled("{DDDDDDDD-0000-0000-0000-000000000001}"));
  // Past the patch whose transforms did not fit.
  EXPECT_TRUE(wyk_IsPatchInstalled(kProducts[0], "{cccccccc-0000-0000-0000-000000000003}"));
  EXPECT_FALSE(wyk_IsPatchInstalled(kProducts[1], kPatches[0]));

  // When the installer does not list them (the stand-in is back, over a
  // machine whose installer store lacks these codes), a hosting process
  // answers.
  ASSERT_TRUE(RemoveLibraryStandIn("msi.dll"));
  EXPECT_FALSE(wyk_IsProductInstalled(kProducts[0]));
  // Declared before the context, so it is destroyed after the context that points to it.
  ScriptedHostC host;
  WYContextC context;
  context.SetHostChannel(&host);
  // A product question goes out as request 19 and is answered by code 20 with its flag at byte 68;
  // a patch question uses 23, 24 and byte 132.
  host.answer = 20;
  host.answerAt = 68;
  host.installed = 1;
  EXPECT_TRUE(wyk_IsProductInstalled(kProducts[0]));
  EXPECT_EQ(host.request, 19u);
  EXPECT_EQ(host.text, kProducts[0]);
  // The installed flag is still 1, so the wrong answer code alone makes the result false.
  host.answer = 7;  // not the answer to this request
  EXPECT_FALSE(wyk_IsProductInstalled(kProducts[0]));
  host.answer = 24;
  host.answerAt = 132;
  EXPECT_TRUE(wyk_IsPatchInstalled(kProducts[0], kPatches[0]));
  EXPECT_EQ(host.request, 23u);
  // Now the answer code fits and the flag alone decides.
  host.installed = 0;
  EXPECT_FALSE(wyk_IsPatchInstalled(kProducts[0], kPatches[0]));
  RestoreLibraryStandIns();
}

void* g_helpWindow = nullptr;
std::string g_helpFile;
void* HtmlHelpStandIn(void* /*window*/, const char* file, uint32_t /*command*/,
                      uintptr_t /*data*/) {
  g_helpFile = file;
  return g_helpWindow;
}

TEST(DirScanTest, HelpWithoutTheViewerKeepsItsLoadError) {
  wyk_HtmlHelpLibC library;
  wyk_HtmlHelpC help(StringC("C:\\agent\\agent.chm"), &library);
  // 126 is ERROR_MOD_NOT_FOUND. The failure is remembered in the library object, which the second
  // help object below shares.
  EXPECT_EQ(help.Show(nullptr, 0, 0), 126);
  // Not tried again, even once a viewer exists.
  const LibrarySymbolT table[] = {{"HtmlHelpA", reinterpret_cast<void*>(&HtmlHelpStandIn)}};
  ASSERT_TRUE(RegisterLibraryStandIn("hhctrl.ocx", table, 1));
  wyk_HtmlHelpC again(StringC("C:\\agent\\agent.chm"), &library);
  EXPECT_EQ(again.Show(nullptr, 0, 0), 126);
  EXPECT_EQ(library.LoadError(), 126u);

  // A fresh library finds the viewer.
  wyk_HtmlHelpLibC present;
  wyk_HtmlHelpC shown(StringC("C:\\agent\\agent.chm"), &present);
  // Only its address matters, as a window handle that is not null.
  int window = 0;
  g_helpWindow = &window;
  EXPECT_EQ(shown.Show(nullptr, 0, 0), 0);
  EXPECT_EQ(g_helpFile, "C:\\agent\\agent.chm");
  g_helpWindow = nullptr;
  // The viewer was found and called but gave no window, which is reported differently from a
  // failed load.
  EXPECT_EQ(shown.Show(nullptr, 0, 0), kErrHtmlHelpNotShown);
  RestoreLibraryStandIns();
  // Takes the error buffer back to zero so that nothing posted here reaches another test.
  getErrBuf(2)->RecoverTo(0);
}

}  // namespace
