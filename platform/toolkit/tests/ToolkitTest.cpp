// The toolkit: registry values by text path on a machine folder's
// registry, variable expansion and child environments, truncators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/machine/Machine.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryAnsi.h"
#include "os/registry/RegistryC.h"
#include "platform/toolkit/wyk_ListC.h"
#include "platform/toolkit/wyk_Registry.h"
#include "platform/toolkit/wyk_Truncators.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TestLogC.h"
#include "tests/support/WholeLetters.h"

namespace {

// Checks the toolkit from outside: registry reads and key creation by text path, expansion of
// variable references and building of child environments, and fitting of paths, URLs and plain
// texts to a width. The registry cases share a fixture that puts a platform scope on a temporary
// machine folder and fills one key with a value of several types before each test; the toolkit
// functions then find that registry without being handed it. The variable and truncator cases need
// no fixture and mostly run tables of inputs and expected results. The environment case changes
// the real process environment and has to undo that itself.
class ToolkitRegistryTest : public ::testing::Test {
 protected:
  // The scope has to exist before anything else, since registry_ is taken from its platform. The
  // key must exist before Set can store values under it; a failed creation leaves SetUp at the
  // ASSERT.
  void SetUp() override {
    scope_ = std::make_unique<ScopedPlatformC>(folder_.Path());
    registry_ = &scope_->Get().Registry();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(*registry_, HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale\\Values", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    uint32_t dword = 255;
    const uint8_t binary[] = {0x01, 0xAB};
    // The literal's own closing zero follows the written one, so sizeof gives 9 bytes: "one",
    // zero, "two", zero and the empty string that ends a REG_MULTI_SZ list.
    const char multi[] = "one\0two\0";
    const char text[] = "C:\\Program Files";
    Set(key, "Dword", REG_DWORD, &dword, 4);
    Set(key, "Binary", REG_BINARY, binary, 2);
    // Stores just the first byte, 0x01, of the same array, for the test of values shorter than a
    // number.
    Set(key, "OneByte", REG_BINARY, binary, 1);
    Set(key, "Multi", REG_MULTI_SZ, multi, sizeof multi);
    Set(key, "Text", REG_SZ, text, sizeof text);
    // 17 is the 16 characters of the text plus its closing zero; a changed text needs a new count.
    Set(key, "Expand", REG_EXPAND_SZ, "%ProgramFiles%\\x", 17);
    registry_->CloseKey(key);
  }
  // A failed ASSERT returns from this helper alone, so SetUp goes on to the next value while the
  // test is already marked as failed.
  void Set(HKEY key, const char* name, uint32_t type, const void* data, uint32_t size) {
    ASSERT_EQ(
        RegSetValueExA(*registry_, key, name, 0, type, static_cast<const uint8_t*>(data), size),
        ERROR_SUCCESS);
  }
  // Declared before scope_, so it is destroyed after it: the folder outlasts the platform that
  // works on it.
  TempMachineFolderC folder_;
  std::unique_ptr<ScopedPlatformC> scope_;
  // Borrowed from the platform in scope_; valid only as long as that scope lives.
  RegistryI* registry_ = nullptr;
};

// The rows fix the matching rules. Root and type names ignore case, and doubled or trailing
// backslashes in a path do no harm, but the long root name "HKEY_LOCAL_MACHINE" finds nothing. A
// null type accepts the value as it is, while a type that doesn't match gives null. REG_EXPAND_SZ
// text comes back unexpanded.
TEST_F(ToolkitRegistryTest, ReadsValuesAsTextOfTheirType) {
  struct Row {
    const char* root;
    const char* path;
    const char* name;
    const char* type;
    const char* text;  // null: no value
    const char* typeName;
  } rows[] = {
      {"HKLM", "SOFTWARE\\Tessvale\\Values", "Dword", "DWORD", "000000FF", "DWORD"},
      {"hklm", "SOFTWARE\\\\Tessvale\\Values\\", "Binary", "binary", "01AB", "BINARY"},
      {"HKLM", "SOFTWARE\\Tessvale\\Values", "Multi", "SZ", nullptr, "SZ"},
      {"HKLM", "SOFTWARE\\Tessvale\\Values", "Text", nullptr, "C:\\Program Files", "SZ"},
      {"HKLM", "SOFTWARE\\Tessvale\\Values", "Expand", "EXPAND_SZ", "%ProgramFiles%\\x",
       "EXPAND_SZ"},
      {"HKLM", "SOFTWARE\\Tessvale\\Values", "Text", "DWORD", nullptr, "SZ"},
      {"HKEY_LOCAL_MACHINE", "SOFTWARE\\Tessvale\\Values", "Text", "SZ", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.root) + " " + row.name);
    // The last argument, which can receive the value as a number, is left null here. A DWORD's
    // text has eight hexadecimal digits, so 255 reads "000000FF"; binary bytes follow in stored
    // order, so 0x01 0xAB reads "01AB".
    const char* text = wyk_RegGetValueText(row.root, row.path, row.name, row.type, nullptr);
    if (row.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, row.text);
    }
    const char* typeName = nullptr;
    // The type lookup doesn't depend on the type asked for above: the row that reads "Text" as
    // DWORD gets no text, yet its type is still "SZ". A multi-string also reports "SZ" although it
    // can't be read as one.
    EXPECT_EQ(wyk_RegGetValueType(row.root, row.path, row.name, &typeName),
              row.typeName != nullptr);
    if (row.typeName != nullptr) {
      EXPECT_STREQ(typeName, row.typeName);
    }
  }
  EXPECT_TRUE(wyk_RegKeyExists("HKLM", "SOFTWARE\\Tessvale"));
  // An empty path counts as no key, even under a root that exists.
  EXPECT_FALSE(wyk_RegKeyExists("HKLM", ""));
  EXPECT_FALSE(wyk_RegKeyExists("HKLM", "SOFTWARE\\Nothing"));
}

// A value shorter than four bytes gives its bytes and zeros, never bytes
// from past its end.
TEST_F(ToolkitRegistryTest, ShortValueFillsTheNumberWithZeros) {
  // Starts with all bits set, so any byte the call failed to write would show: the single stored
  // byte 0x01 must give 0x00000001.
  uint32_t number = 0xFFFFFFFFu;
  ASSERT_NE(wyk_RegGetValueText("HKLM", "SOFTWARE\\Tessvale\\Values", "OneByte", "BINARY", &number),
            nullptr);
  EXPECT_EQ(number, 0x01u);
  ASSERT_NE(wyk_RegGetValueText("HKLM", "SOFTWARE\\Tessvale\\Values", "Dword", "DWORD", &number),
            nullptr);
  EXPECT_EQ(number, 255u);
}

TEST_F(ToolkitRegistryTest, MissingValuesAreLogged) {
  // Must be made before the reads, so that it catches the lines they log.
  CapturedLogC log;
  EXPECT_EQ(wyk_RegGetValueText("HKLM", "SOFTWARE\\Nothing", "X", "SZ", nullptr), nullptr);
  EXPECT_EQ(wyk_RegGetValueText("HKLM", "SOFTWARE\\Tessvale\\Values", "Absent", "SZ", nullptr),
            nullptr);
  // A missing key and a missing value are logged with the same code, and both lines name the full
  // path from root to value.
  EXPECT_TRUE(log.Has(0xE0070011u, "FAILED to get registry item \"HKLM\\SOFTWARE\\Nothing\\X\""))
      << log.All();
  EXPECT_TRUE(log.Has(0xE0070011u,
                      "FAILED to get registry item \"HKLM\\SOFTWARE\\Tessvale\\Values\\Absent\""))
      << log.All();
  EXPECT_EQ(log.lines.at(0).category, 'P');
  EXPECT_EQ(log.lines.at(0).level, 1);
}

TEST_F(ToolkitRegistryTest, CreatedPathNamesTheTopmostNewKey) {
  HKEY key = nullptr;
  // Starts with a leftover text, so the checks also prove that the call replaces what was there.
  std::string created = "stale";
  ASSERT_EQ(wyk_RegOpenKeyPath(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale\\New\\Deeper",
                               KEY_ALL_ACCESS, &key, &created),
            ERROR_SUCCESS);
  // Both "New" and "Deeper" were created, but only the upper one is named; deleting that key would
  // take the whole new branch with it.
  EXPECT_EQ(created, "SOFTWARE\\Tessvale\\New");
  registry_->CloseKey(key);
  ASSERT_EQ(wyk_RegOpenKeyPath(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale\\New\\Deeper",
                               KEY_ALL_ACCESS, &key, &created),
            ERROR_SUCCESS);
  // The second open finds the full path, so nothing is created and the text is emptied.
  EXPECT_EQ(created, "");
  registry_->CloseKey(key);
  // With KEY_READ a missing key is reported, not created, unlike the KEY_ALL_ACCESS calls above.
  EXPECT_EQ(wyk_RegOpenKeyPath(HKEY_LOCAL_MACHINE, "SOFTWARE\\Absent", KEY_READ, &key, &created),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(wyk_RegOpenKeyPath(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_READ, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
}

// Takes over the buffer Expand returns and releases it with free(). Null becomes "<null>", so a
// failed expansion can't pass for an empty result.
std::string Expanded(const wyk_VariableListC& list, const char* text, bool backslashes, bool bare) {
  char* out = list.Expand(text, backslashes, bare);
  std::string result = out != nullptr ? out : "<null>";
  free(out);
  return result;
}

// Names match without regard to case, and an unknown or empty name expands to nothing. "$$", "$%",
// "%%", "%$" and "%;" each give their second character, while a "%" before other characters or at
// the end stays. "$NAME" without parentheses is expanded only with bare set. An unclosed
// "$(HOME-rest" ends its name at the "-", which is kept. With backslashes set, slashes of the text
// turn but those of an inserted value stay, and a slash in front of a drive letter is dropped.
TEST(VariableListTest, ExpandsReferences) {
  wyk_VariableListC list;
  list.Insert(new wyk_VariableC("HOME", "/home/alice", false, false));
  list.Insert(new wyk_VariableC("Tool_1", "C:/tools", false, false));
  list.Insert(new wyk_VariableC("Temp", "/tmp", false, false));
  struct Row {
    const char* text;
    bool backslashes;
    bool bare;
    const char* expanded;
  } rows[] = {
      {"$(HOME)/x", false, false, "/home/alice/x"},
      {"$(home)", false, false, "/home/alice"},
      {"$HOME/x", false, false, "$HOME/x"},
      {"$HOME/x", false, true, "/home/alice/x"},
      {"$(~Temp)", false, false, "/tmp"},
      {"[$(~HOME)]", false, false, "[]"},
      {"a$$b$%c%%d%$e%;f", false, false, "a$b%c%d$e;f"},
      {"%x and %", false, false, "%x and %"},
      {"$x", false, false, "$x"},
      {"$()tail", false, false, "tail"},
      {"$(HOME-rest", false, false, "/home/alice-rest"},
      {"$(UNSET_WY_NAME)!", false, false, "!"},
      {"/$(Tool_1)/bin", true, false, "C:/tools\\bin"},
      {"/C:/dir", true, false, "C:\\dir"},
      {"", false, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Expanded(list, row.text, row.backslashes, row.bare), row.expanded);
  }
  // Called directly, because null in must give null out and not an empty copy.
  EXPECT_EQ(list.Expand(nullptr, false, false), nullptr);
}

// Two entries clash when their names match without regard to case and their flags are equal.
// "NAME" with the flags of "Name" is refused, while "name" with a different last flag is accepted.
TEST(VariableListTest, UniqueByNameAndFlags) {
  wyk_VariableListC list;
  auto* plain = new wyk_VariableC("Name", "1", true, false);
  auto* same = new wyk_VariableC("NAME", "2", true, false);
  auto* overriding = new wyk_VariableC("name", "3", true, true);
  ASSERT_NE(list.Insert(plain), nullptr);
  EXPECT_EQ(list.Insert(same), nullptr);
  // A refused item is not taken over by the list, so the caller still has to delete it.
  delete same;
  ASSERT_NE(list.Insert(overriding), nullptr);
  EXPECT_EQ(list.Head()->item, overriding);
  // The override flag counts only together with the flag before it: false and true give an entry
  // that doesn't override.
  EXPECT_EQ(wyk_VariableC("x", nullptr, false, true).Overrides(), false);
}

// Copies the null-terminated array into strings before it frees the array, so the caller may keep
// the result. A null array gives no entries.
std::vector<std::string> Entries(char** environment) {
  std::vector<std::string> entries;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  wyk_FreeEnvironment(environment);
  return entries;
}

bool Contains(const std::vector<std::string>& entries, const std::string& entry) {
  for (const std::string& e : entries) {
    if (e == entry) return true;
  }
  return false;
}

// The last two flags decide what a child sees. With the first alone, a list value is used only
// where the process has none (KEEP stays "process", NEW is added); with both, the list wins
// (OVER). Without the first, the entry stays out of the environment (HIDE keeps the process value,
// ABSENT doesn't appear).
TEST(VariableListTest, EnvironmentHonoursSetAndOverride) {
  setenv("WY_T_KEEP", "process", 1);
  setenv("WY_T_OVER", "process", 1);
  setenv("WY_T_HIDE", "process", 1);
  // Taken after the setenv calls, so it already holds the three names; of the list's five entries
  // only WY_T_NEW adds one, hence size + 1 below.
  std::vector<std::string> before;
  for (char** entry = environ; *entry != nullptr; ++entry) before.emplace_back(*entry);

  wyk_VariableListC list;
  list.Insert(new wyk_VariableC("WY_T_KEEP", "list", true, false));
  list.Insert(new wyk_VariableC("WY_T_OVER", "list", true, true));
  list.Insert(new wyk_VariableC("WY_T_HIDE", "list", false, false));
  list.Insert(new wyk_VariableC("WY_T_NEW", "list", true, false));
  list.Insert(new wyk_VariableC("WY_T_ABSENT", "list", false, false));
  std::vector<std::string> entries = Entries(list.BuildEnvironment());
  EXPECT_TRUE(Contains(entries, "WY_T_KEEP=process"));
  EXPECT_TRUE(Contains(entries, "WY_T_OVER=list"));
  EXPECT_TRUE(Contains(entries, "WY_T_HIDE=process"));
  EXPECT_TRUE(Contains(entries, "WY_T_NEW=list"));
  EXPECT_FALSE(Contains(entries, "WY_T_ABSENT=list"));
  EXPECT_EQ(entries.size(), before.size() + 1);
  // The built environment is sorted without regard to case; equal neighbours are allowed.
  for (size_t i = 1; i < entries.size(); ++i) {
    EXPECT_LE(strcasecmp(entries[i - 1].c_str(), entries[i].c_str()), 0) << entries[i];
  }

  std::vector<std::string> after;
  for (char** entry = environ; *entry != nullptr; ++entry) after.emplace_back(*entry);
  EXPECT_EQ(after, before) << "the process environment keeps its order";
  EXPECT_STREQ(list.Lookup("WY_T_KEEP"), "process");
  // The process environment has no "wy_t_keep", so the search falls through to the list, which
  // ignores case.
  EXPECT_STREQ(list.Lookup("wy_t_keep"), "list") << "the process environment keeps its case";
  EXPECT_STREQ(list.Lookup("WY_T_OVER"), "list");
  // Lookup finds the list's value even though the entry is kept out of the child environment
  // above.
  EXPECT_STREQ(list.Lookup("WY_T_HIDE"), "list");
  // The variables belong to the whole process and would otherwise reach later tests.
  unsetenv("WY_T_KEEP");
  unsetenv("WY_T_OVER");
  unsetenv("WY_T_HIDE");
}

// Folders go first, from the left, then the file name is shortened, and at last the text is cut
// from its end. The 25-character path fits 25; at 24 dropping "one" and "two" leaves 21
// characters, and at 20 dropping "three" leaves 15. A URL with at most one part after its host
// comes back whole even when wider than asked, as does a simple text at width 2, too narrow for
// the dots and a letter on each side.
TEST(TruncatorTest, FitsPathsUrlsAndTexts) {
  wyk_FilePathTruncatorC path;
  wyk_URLTruncatorC url;
  wyk_SimpleStringTruncatorC simple;
  struct Row {
    wyk_StringTruncatorI* truncator;
    const char* source;
    int32_t width;
    const char* result;
  } rows[] = {
      {&path, "C:\\one\\two\\three\\file.txt", 25, "C:\\one\\two\\three\\file.txt"},
      {&path, "C:\\one\\two\\three\\file.txt", 24, "C:\\...\\three\\file.txt"},
      {&path, "C:\\one\\two\\three\\file.txt", 21, "C:\\...\\three\\file.txt"},
      {&path, "C:\\one\\two\\three\\file.txt", 20, "C:\\...\\file.txt"},
      {&path, "C:\\one\\two\\three\\file.txt", 15, "C:\\...\\file.txt"},
      {&path, "C:\\one\\two\\three\\file.txt", 12, "C:\\one\\tw..."},
      {&path, "C:\\one\\two\\three\\file.txt", 2, ".."},
      {&path, "C:\\one\\two\\three\\file.txt", -5, ""},
      {&path, "C:\\verylongfilename.txt", 15, "C:...\\ve....txt"},
      {&path, "verylongfilename.txt", 12, "veryl....txt"},
      {&simple, "abcdefghij", 7, "ab...ij"},
      {&simple, "abcdefghij", 2, "abcdefghij"},
      {&simple, "abcdefghij", 10, "abcdefghij"},
      {&url, "http://host.example", 5, "http://host.example"},
      {&url, "http://host.example/", 5, "http://host.example/"},
      {&url, "http://host.example/file.html", 5, "http://host.example/file.html"},
      {&url, "http://h.example/one/two/three/page.html", 31, "http://h.example/.../page.html"},
      {&url, "http://h.example/one/two/three/page.html", 36,
       "http://h.example/.../three/page.html"},
      {&url, "http://h.example/one/two/three/verylongpage.html", 35,
       "http://h.example/.../veryl....html"},
      {&url, "http://h.example/one/two/three/verylongpage.html", 30,
       "http://h.exam.../.../....html"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.source) + " @" + std::to_string(row.width));
    // Filled with '#' and not zeros, so a result without its closing zero fails the comparison.
    std::vector<char> out(std::strlen(row.source) + 64, '#');
    row.truncator->Truncate(row.source, out.data(), row.width);
    EXPECT_STREQ(out.data(), row.result);
  }
  // A null source must leave the output as it was.
  char untouched[4] = "abc";
  path.Truncate(nullptr, untouched, 3);
  EXPECT_STREQ(untouched, "abc");
}

// Names in Japanese and beyond the Basic Multilingual Plane are fitted by
// their letters: a width counts letters, and a name is cut only between
// them, never inside the bytes of one (which the screen draws as a
// replacement mark).
TEST(TruncatorTest, WidthsCountLettersAndCutsFallBetweenThem) {
  wyk_FilePathTruncatorC path;
  wyk_URLTruncatorC url;
  wyk_SimpleStringTruncatorC simple;
  const std::string report = "D:\\FY2025年度末決算\\年度末決算報告書の最終版.xlsx";
  const std::string emoji = "😀😁😂😃😄😅😆😇";
  struct Row {
    wyk_StringTruncatorI* truncator;
    std::string source;
    int32_t width;
    const char* result;
  } rows[] = {
      {&path, report, 32, "D:\\FY2025年度末決算\\年度末決算報告書の最終版.xlsx"},
      {&path, report, 30, "D:\\...\\年度末決算報告書の最終版.xlsx"},
      {&path, report, 22, "D:...\\年度末決算報告書....xlsx"},
      {&path, report, 18, "D:...\\年度末決....xlsx"},
      {&path, report, 13, "D:\\FY2025年..."},
      {&path, "C:\\決算\\年度末決算報告書.xlsx", 14, "C:\\決算\\年度末決算..."},
      {&path, "年度末決算報告書の最終版.xlsx", 12, "年度末決....xlsx"},
      {&simple, emoji, 8, "😀😁😂😃😄😅😆😇"},
      {&simple, emoji, 7, "😀😁...😆😇"},
      {&simple, emoji, 5, "😀...😇"},
      {&url, "http://h/a/年度末決算報告書の最終版.html", 28,
       "http://h/a/年度末決算報告書の最終版.html"},
      {&url, "http://h/a/年度末決算報告書の最終版.html", 26, "http://h/.../年度末決....html"},
      {&url, "http://h/資料/年度/決算報告書.html", 24, "http://h/.../決算報告書.html"},
      {&url, "http://例え.example/資料/年度/決算報告書.html", 26, "http://例え.../.../....html"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source + " @" + std::to_string(row.width));
    // Sized in bytes, not letters, since one letter may take up to four bytes.
    std::vector<char> out(row.source.size() + 64, '#');
    row.truncator->Truncate(row.source.c_str(), out.data(), row.width);
    EXPECT_STREQ(out.data(), row.result);
  }
  // At every width the result is whole letters and no longer than the
  // source, which is all the room the callers give it.
  const std::pair<wyk_StringTruncatorI*, std::string> names[] = {
      {&path, report},
      {&path, "C:\\決算\\年度末決算報告書.xlsx"},
      {&path, "E:\\Ünïcödé\\😀 Bilder\\Urlaub 😀😁.jpg"},
      {&simple, emoji},
      {&simple, "Bericht 年度末決算 😀 Ende"},
      {&url, "http://例え.example/資料/年度/決算報告書.html"},
      {&url, "https://h.example/😀/年度/😁😂😃😄😅.html"},
  };
  for (const auto& [truncator, source] : names) {
    // Runs to the byte length, so it also covers widths beyond the letter count: the eight emoji
    // are tried up to 32.
    for (int32_t width = 0; width <= static_cast<int32_t>(source.size()); ++width) {
      std::vector<char> out(source.size() + 1, '\0');
      truncator->Truncate(source.c_str(), out.data(), width);
      const std::string result(out.data());
      EXPECT_TRUE(WholeUtf8(result)) << source << " @" << width << ": " << result;
      EXPECT_LE(result.size(), source.size()) << source << " @" << width;
    }
  }
}

}  // namespace
