// The preference file reader: the line format, storing, loading files in
// their encodings, and the optional strict and continuation modes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/prefs/PrefsC.h"
#include "tests/support/TempTreeC.h"

namespace {

std::string Value(const PrefsC& prefs, const char* section, const char* key) {
  const char* value = prefs.GetValue(section, key, nullptr);
  return value != nullptr ? value : "(default)";
}

std::vector<std::string> Keys(const PrefsC& prefs, const char* section) {
  std::vector<std::string> keys;
  for (const PrefsSectionT* s = prefs.FirstSection(); s != nullptr; s = s->next) {
    if (std::string(s->name) != section) continue;
    for (const PrefsEntryT* e = s->entries; e != nullptr; e = e->next) keys.push_back(e->key);
  }
  return keys;
}

TEST(PrefsFormatTest, ReadsSectionsAndKeysAndSkipsMalformedLines) {
  PrefsC prefs;
  ASSERT_TRUE(
      prefs.LoadText("orphan = before any header\n"
                     "  [ Main ]  trailing text\n"
                     "; a comment = not a key\n"
                     "Key = a=b\n"
                     "=no key\n"
                     "no equals sign\n"
                     "Path = C:\\dir\\\n"
                     "Next = own line\n"
                     "Repeat = first\n"
                     "[Broken\n"
                     "Repeat = second\n"
                     "[main]\n"
                     "Empty =\n"
                     "[   ]\n"
                     "Lost = after an empty header\n"
                     "[Other]\r\n"
                     "Crlf = yes\r"
                     "Cr = only\r"));
  EXPECT_EQ(Value(prefs, "MAIN", "key"), "a=b");
  EXPECT_EQ(Value(prefs, "Main", "Path"), "C:\\dir\\");
  EXPECT_EQ(Value(prefs, "Main", "Next"), "own line");
  // A repeated key keeps its place and takes the last value; the broken
  // header left the section current.
  EXPECT_EQ(Value(prefs, "Main", "Repeat"), "second");
  EXPECT_EQ(Keys(prefs, "Main"),
            (std::vector<std::string>{"Key", "Path", "Next", "Repeat", "Empty"}));
  EXPECT_EQ(Value(prefs, "Main", "Empty"), "");
  EXPECT_EQ(Value(prefs, "Main", "orphan"), "(default)");
  EXPECT_EQ(Value(prefs, "Main", "Lost"), "(default)");
  EXPECT_EQ(Value(prefs, "Main", ""), "(default)");
  EXPECT_EQ(Value(prefs, "Other", "Crlf"), "yes");
  EXPECT_EQ(Value(prefs, "Other", "Cr"), "only");
  // Sections keep the case they were first seen with.
  EXPECT_STREQ(prefs.FirstSection()->name, "Main");
}

TEST(PrefsFormatTest, StrictModeAndContinuations) {
  PrefsC strict;
  EXPECT_TRUE(strict.LoadText("[S]\nA = 1\n", true, false));
  EXPECT_FALSE(strict.LoadText("[S]\nA = 1\nno equals\n", true, false));
  EXPECT_EQ(strict.FirstSection(), nullptr);  // cleared

  PrefsC joined;
  ASSERT_TRUE(
      joined.LoadText("[S]\n"
                      "A = one \\\n"
                      "   two\\\n"
                      "three\n"
                      "B = even\\\\\n"
                      "C = c\n",
                      false, true));
  EXPECT_EQ(Value(joined, "S", "A"), "one twothree");
  EXPECT_EQ(Value(joined, "S", "B"), "even\\\\");
  EXPECT_EQ(Value(joined, "S", "C"), "c");
}

TEST(PrefsStoreTest, StoresTrimmedValuesWithTheirFlags) {
  PrefsC prefs;
  EXPECT_FALSE(prefs.SetValue(nullptr, "k", "v", false));
  EXPECT_FALSE(prefs.SetValue("", "k", "v", false));
  EXPECT_FALSE(prefs.SetValue("S", "", "v", false));
  EXPECT_FALSE(prefs.SetSectionValue("", "v", false));
  ASSERT_TRUE(prefs.SetValue("S", "k", " \t value \t\r\n", true));
  EXPECT_EQ(Value(prefs, "s", "K"), "value");
  ASSERT_TRUE(prefs.SetValue("S", "k2", nullptr, false));
  EXPECT_EQ(Value(prefs, "S", "k2"), "");
  ASSERT_TRUE(prefs.SetSectionValue("S", "whole", false));
  const PrefsSectionT* section = prefs.FirstSection();
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->state, 1);  // added by a store
  EXPECT_EQ(section->entries->state, 1);
  EXPECT_STREQ(section->lastEntry->key, "");
  EXPECT_STREQ(section->lastEntry->value, "whole");
  // A stored value's text stays put until replaced.
  const char* before = prefs.GetValue("S", "k", nullptr);
  prefs.SetValue("T", "x", "y", false);
  EXPECT_EQ(prefs.GetValue("S", "k", nullptr), before);
}

TEST(PrefsLoadTest, LoadsFilesByTheirByteOrderMark) {
  TempTreeC dir;
  const std::string utf16le =
      std::string("\xFF\xFE", 2) + std::string("[\0U\0]\0\n\0K\0=\0\xE9\0\n\0", 16);
  const std::string utf16be =
      std::string("\xFE\xFF", 2) + std::string("\0[\0U\0]\0\n\0K\0=\0\xE9\0\n", 16);
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"plain.ini", "[U]\nK=\xC3\xA9\n"},
      {"bom8.ini", "\xEF\xBB\xBF[U]\nK=\xC3\xA9\n"},
      {"le.ini", utf16le},
      {"be.ini", utf16be},
  };
  for (const auto& f : files) {
    PrefsC prefs;
    std::string path = dir.WriteFile(f.name, f.bytes);
    ASSERT_TRUE(prefs.Load(path.c_str())) << f.name;
    EXPECT_EQ(Value(prefs, "U", "K"), "\xC3\xA9") << f.name;
    EXPECT_EQ(std::string(prefs.GetPath()), path);
  }
}

TEST(PrefsLoadTest, FailedLoadsKeepTheContentsAndLeaveNoErrors) {
  TempTreeC dir;
  PrefsC prefs;
  ASSERT_TRUE(prefs.Load(dir.WriteFile("a.ini", "[S]\nK = v\n").c_str()));
  ErrBufI* buffer = getErrBuf(2);
  const int32_t entries = buffer->Count();

  std::string fifo = dir.Root() + "/fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string failing[] = {"", dir.Root() + "/missing.ini", dir.Root(), fifo};
  for (const std::string& path : failing) {
    EXPECT_FALSE(prefs.Load(path.c_str())) << path;  // a FIFO must not block
    EXPECT_EQ(Value(prefs, "S", "K"), "v");
  }
  EXPECT_FALSE(prefs.Load(nullptr));
  EXPECT_EQ(buffer->Count(), entries);

  std::string empty = dir.WriteFile("empty.ini", "");
  ASSERT_TRUE(prefs.Load(empty.c_str()));
  EXPECT_EQ(prefs.FirstSection(), nullptr);
  EXPECT_EQ(std::string(prefs.GetPath()), empty);
}

}  // namespace
