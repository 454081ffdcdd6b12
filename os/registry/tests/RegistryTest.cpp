// The registry over fixture hives: values, views, roots, order, errors,
// saving, damage, hardware keys and concurrent writers.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/registry/HiveStoreC.h"
#include "os/registry/RegFileFormat.h"
#include "os/registry/RegistryC.h"
#include "os/registry/tests/RegistryTestUtil.h"
#include "tests/support/Fixtures.h"

namespace {

// With no view flag this path is answered from below SOFTWARE\WOW6432Node on the 64-bit
// workstation fixture, where "View" holds "32-bit"; with KEY_WOW64_64KEY the same path reads the
// native key, whose "View" holds "64-bit". A test that leaves the view out is therefore about the
// 32-bit copy, and a change of the default view shows up in many tests at once.
constexpr const char* kCommon32 = "SOFTWARE\\Tessvale Corp\\Tessvale\\Common";
// The fixture's original hives, as opposed to fixture.HivePath(), which names the test's own copy.
// Byte comparisons after a save need both. The trailing slash lets a file name be appended
// directly.
const std::string kFixtureDir = FixtureMachinePath("windows10-xeon-workstation") + "/registry/";

// Takes ints because a braced list of char refuses 0xef where char is signed, as a narrowing
// conversion. The bytes are pushed one at a time, so a zero stays in the string, where a C string
// literal would end at it.
std::string Bytes(std::initializer_list<int> list) {
  std::string bytes;
  for (int b : list) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Makes a file be saved again without changing what it holds.
void Touch(RegistryI& registry, HKEY root, const std::string& path, REGSAM view = 0) {
  // The ASSERT lines below leave only this helper when they fail; the calling test goes on, so a
  // later byte comparison in it can fail as a consequence of the first failure here.
  HKEY key = nullptr;
  std::u16string wide = U(path);
  // The key must exist already, since OpenKey does not create one. The view is part of the access
  // mask, so passing KEY_WOW64_64KEY decides which of the two copies of a SOFTWARE key is changed,
  // and with it possibly which hive file is saved.
  ASSERT_EQ(registry.OpenKey(root, wide.c_str(), 0, KEY_ALL_ACCESS | view, &key), ERROR_SUCCESS);
  uint32_t one = 1;
  // The value has to be one the key lacks. Setting a value to what it already holds saves nothing,
  // as HeldSavesWriteEachChangedHiveOnce shows, so the file would not be written at all.
  ASSERT_EQ(registry.SetValue(key, u"~touch", REG_DWORD, &one, 4), ERROR_SUCCESS);
  // Values keep the order of their creation, so the added one stood last and its removal leaves
  // the others in their old order. That is what lets a caller compare the saved file byte for byte
  // with the one before.
  ASSERT_EQ(registry.DeleteValue(key, u"~touch"), ERROR_SUCCESS);
  registry.CloseKey(key);
}

// Data is compared as the raw bytes a value holds, not as decoded text, so terminators, byte order
// and odd lengths count. The key is read in the default, 32-bit view.
TEST(RegistryTest, EveryValueTypeLoads) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  // The hundred bytes 0 to 99 each differ from their neighbours, so a byte lost or doubled in the
  // long hex text would shift the rest and be noticed. Written as hex pairs with commas they take
  // 299 characters, more than an export puts on one line.
  std::string longData;
  for (int i = 0; i < 100; ++i) longData.push_back(static_cast<char>(i));
  // A REG_MULTI_SZ list ends with an empty string after its last entry; in UTF-16 that is the two
  // extra zero bytes.
  std::string multi = Sz("first") + Sz("second value") + std::string(2, '\0');
  struct CaseT {
    const char* name;
    uint32_t type;
    std::string data;
  };
  // The empty name is the key's default value. The REG_QWORD bytes are little-endian: ef cd ab 89
  // 67 45 23 01 is 0x0123456789abcdef. RawString, ShortDword and Custom check that data is handed
  // back as stored: a string without a terminator is not given one, a two-byte REG_DWORD is not
  // padded to four, and a type number with no name is kept.
  const CaseT cases[] = {
      {"", REG_SZ, Sz("default text")},
      {"InstallDir", REG_SZ, Sz("C:\\Program Files (x86)\\Tessvale")},
      {"Quoted", REG_SZ, Sz("say \"hi\"")},
      {"Unicode", REG_SZ, Sz("Grüße ✓ 😀")},
      {"Empty", REG_SZ, Sz("")},
      {"Count", REG_DWORD, Dword(42)},
      {"Big", REG_QWORD, Bytes({0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01})},
      {"Blob", REG_BINARY, Bytes({0xde, 0xad, 0xbe, 0xef})},
      {"EmptyBlob", REG_BINARY, ""},
      {"Long", REG_BINARY, longData},
      {"Path", REG_EXPAND_SZ, Sz("%SystemRoot%\\System32")},
      {"List", REG_MULTI_SZ, multi},
      {"Nothing", REG_NONE, ""},
      {"Custom", 0x100, Bytes({1, 2, 3})},
      {"RawString", REG_SZ, Bytes({'A', 0})},
      {"ShortDword", REG_DWORD, Bytes({0x2a, 0})},
      {"Mixed \"Name\" \\ here", REG_SZ, Sz("ok")},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    RegValueReadT value = ReadValue(fixture.Registry(), HKEY_LOCAL_MACHINE, kCommon32, c.name);
    // A value that was not found has no type or data worth comparing, so the test stops at the
    // first one instead of reporting the rest as follow-on failures.
    ASSERT_EQ(value.status, ERROR_SUCCESS);
    EXPECT_EQ(value.type, c.type);
    EXPECT_EQ(value.data, c.data);
  }
  // The text speaks for the other hive files of the folder too, so an empty one also says that the
  // files this loop does not read from were loaded without a fault.
  EXPECT_EQ(fixture.Registry().LastLoadErrorText(), "");
}

TEST(RegistryTest, SavedHivesAreWhatAnExportWrites) {
  // The fixtures are written as an export writes them; saving them again
  // (a change and its undoing) must give the same bytes.
  RegistryFixtureC fixture("windows10-xeon-workstation");
  // Each hive is saved only when a change falls into it, so two touches are needed: the one below
  // HKEY_LOCAL_MACHINE saves HKLM.reg, the one below HKEY_CURRENT_USER saves the HKU file of the
  // acting account.
  Touch(fixture.Registry(), HKEY_LOCAL_MACHINE, kCommon32);
  Touch(fixture.Registry(), HKEY_CURRENT_USER, "Software\\Tessvale Corp\\Tessvale\\Common");
  const std::string userHive = std::string("HKU-") + kAliceSid + ".reg";
  // Both files are compared against the originals in the source tree. The copies cannot serve as
  // their own reference, since the touches above have already rewritten them.
  for (const std::string& name : {std::string("HKLM.reg"), userHive}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFileText(fixture.HivePath(name)), ReadFileText(kFixtureDir + name));
    // The copy's mode, which the saves kept.
    struct stat copied {};
    ASSERT_EQ(stat((kFixtureDir + name).c_str(), &copied), 0);
    struct stat info {};
    ASSERT_EQ(stat(fixture.HivePath(name).c_str(), &info), 0);
    // The mask leaves the permission bits and drops the file type. The expected mode is taken from
    // the original and not written as a number, so the test holds whatever mode the source tree
    // was checked out with.
    EXPECT_EQ(info.st_mode & 0777, copied.st_mode & 0777);
  }
  // And a saved file reads back to the same values.
  fixture.Reopen();
  // Reopen puts a new registry in place, so these values come from the file just saved and not
  // from memory. Registry() has to be asked for again after it; a reference taken before belongs
  // to the registry that was replaced.
  RegValueReadT value = ReadValue(fixture.Registry(), HKEY_LOCAL_MACHINE, kCommon32, "Long");
  EXPECT_EQ(value.data.size(), 100u);
  EXPECT_EQ(ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE, kCommon32, "Unicode"), "Grüße ✓ 😀");
}

// The rename below replaces the fixture's own HKLM.reg, so that hive now holds the exported keys
// alone. This matters for the end of the test: writes below HKEY_LOCAL_MACHINE are saved to
// HKLM.reg, and only under that name would the export itself be written again.
TEST(RegistryTest, UnicodeExportWithWrappedHexLoadsAndSavesAsUtf16) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  // The export as the machine's own hive, the one its writes save.
  std::filesystem::rename(fixture.HivePath("software-export.reg"), fixture.HivePath("HKLM.reg"));
  // The file was exchanged behind the registry's back; a new registry reads the folder from the
  // start and keeps nothing of the hive that was there before.
  fixture.Reopen();
  RegistryC& registry = fixture.Registry();
  const char* exported = "SOFTWARE\\Tessvale Corp\\Exported";
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, exported, "Name", KEY_WOW64_64KEY),
            "Exported from Windows");
  RegValueReadT certificate =
      ReadValue(registry, HKEY_LOCAL_MACHINE, exported, "Certificate", KEY_WOW64_64KEY);
  // The loop below indexes up to byte 179, so a shorter value must end the test here.
  ASSERT_EQ(certificate.data.size(), 180u);
  // The pattern gives 11, 48, 85 and so on. As 37 is odd, no value comes twice within 256 steps,
  // so the 180 bytes all differ and one dropped or repeated where a hex line wraps is found at its
  // index. The cast is needed because byte 4 is 159, which a signed char would hold as a negative
  // number.
  for (size_t i = 0; i < 180; ++i) {
    ASSERT_EQ(static_cast<unsigned char>(certificate.data[i]), (i * 37 + 11) % 256) << i;
  }
  RegValueReadT paths = ReadValue(registry, HKEY_LOCAL_MACHINE, exported, "Paths", KEY_WOW64_64KEY);
  EXPECT_EQ(paths.type, REG_MULTI_SZ);
  EXPECT_EQ(paths.data, Sz("C:\\Program Files\\Tessvale") + Sz("D:\\Data\\Inventories") +
                            Sz("E:\\Archive") + std::string(2, '\0'));
  RegValueReadT number = ReadValue(registry, HKEY_LOCAL_MACHINE, std::string(exported) + "\\Child",
                                   "Number", KEY_WOW64_64KEY);
  EXPECT_EQ(number.data, Dword(16));

  // Saved again, the file holds the same bytes: UTF-16LE with its
  // byte-order mark, which Windows' registry editor reads as Unicode.
  Touch(registry, HKEY_LOCAL_MACHINE, exported, KEY_WOW64_64KEY);
  EXPECT_EQ(ReadFileText(fixture.HivePath("HKLM.reg")),
            ReadFileText(kFixtureDir + "software-export.reg"));
}

// A REGEDIT4 file holds text in the ANSI code page of the machine, here named by machine.ini. In
// Windows-1252 the byte F1 is ñ and 80 is €. The hex(2) data of such a file is ANSI too: the nine
// bytes 25 to 00 spell %USER%\ñ and its terminator, and must come back widened to UTF-16.
TEST(RegistryTest, AnsiFilesReadInTheMachinesCodePageAndSaveWithoutLoss) {
  RegistryFixtureC fixture;
  fixture.Folder().Write("machine.ini", "[locale]\nansi_code_page = WINDOWS-1252\n");
  fixture.Folder().Write("registry/HKLM.reg",
                         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Owner]\r\n"
                         "\"Owner\"=\"Ana Mu\xF1oz \x80\"\r\n"
                         "\"Path\"=hex(2):25,55,53,45,52,25,5c,f1,00\r\n\r\n");
  fixture.Reopen();
  const char* key = "SOFTWARE\\Owner";
  // The first pass reads the ANSI file as it was written, then has it saved; the second reads what
  // the save made of it. The registry is fetched inside the loop because each pass ends with a
  // Reopen.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "as written" : "after a save");
    RegistryC& registry = fixture.Registry();
    EXPECT_EQ(registry.LastLoadErrorText(), "");
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, key, "Owner", KEY_WOW64_64KEY), "Ana Muñoz €");
    RegValueReadT path = ReadValue(registry, HKEY_LOCAL_MACHINE, key, "Path", KEY_WOW64_64KEY);
    EXPECT_EQ(path.type, REG_EXPAND_SZ);
    EXPECT_EQ(path.data, Sz("%USER%\\ñ"));
    // An unrelated change in the same file saves it.
    if (pass == 0) Touch(registry, HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY);
    fixture.Reopen();
  }
  // FF FE is the byte-order mark of UTF-16LE. The save changes the encoding, so the text no longer
  // depends on the code page: with another ansi_code_page later, the owner's name still reads the
  // same.
  EXPECT_EQ(ReadFileText(fixture.HivePath("HKLM.reg")).substr(0, 2), "\xFF\xFE");
}

// Each case is a whole hive file with one fault, and the expected text gives the line where it is
// reported. The same four things are asked of each: none of its values are seen, the error names
// file and line, a write is refused, and the file keeps its bytes.
TEST(RegistryTest, UndecodableOrCutFilesAreDamageNeverRewritten) {
  const std::string v5 =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n";
  std::string utf16Cut("\xFF\xFE", 2);
  for (char c : std::string("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n")) {
    utf16Cut.push_back(c);
    utf16Cut.push_back('\0');
  }
  utf16Cut.push_back('x');
  // More than a block of reading: damage far into a file fails all of it,
  // also the values before it.
  std::string filler;
  for (int i = 0; i < 30000; ++i) filler += "\"F" + std::to_string(i) + "\"=dword:1\r\n";
  const std::string good = v5 + "\"A\"=\"a\"\r\n";
  struct CaseT {
    const char* what;
    std::string ini;
    std::string file;
    std::string where;  // ":<line>: " and a word of the message
  };
  const CaseT cases[] = {
      {"Windows-1252 in a version 5 file", "", v5 + "\"Owner\"=\"Ana Mu\xF1oz\"\r\n", ":4: "},
      {"overlong slash in a key name", "", v5 + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\..\xC0\xAF..]\r\n",
       ":4: "},
      {"ANSI file on a UTF-8 machine", "",
       "REGEDIT4\r\n\r\n[HKLM\\SOFTWARE\\T]\r\n\"A\"=\"\xF1\"\r\n", ":4: "},
      {"byte the code page lacks", "[locale]\nansi_code_page = WINDOWS-1252\n",
       "REGEDIT4\r\n\r\n[HKLM\\SOFTWARE\\T]\r\n\"A\"=\"\x81\"\r\n", ":4: "},
      {"hex list cut after a comma", "", v5 + "\"x\"=hex:00,01,", ":4: "},
      {"hex list cut after a comma, wrapped", "", v5 + "\"x\"=hex:00,01,\\\r\n  02,\r\n", ":5: "},
      {"key name of 256 characters", "", v5 + "[HKLM\\SOFTWARE\\" + std::string(256, 'k') + "]\r\n",
       ":4: "},
      {"value name of 16,384 characters", "", v5 + "\"" + std::string(16384, 'v') + "\"=\"\"\r\n",
       ":4: "},
      {"UTF-16 cut in half a character", "", utf16Cut, ":3: "},
      {"unknown root after a good key", "", good + "\r\n[HKEY_NOWHERE\\X]\r\n", ":6: "},
      {"not UTF-8 far into the file", "", good + filler + "\"Z\"=\"\xFF\"\r\n", ":30005: "},
      {"a bad line, and text that is not UTF-8 after it", "",
       good + "garbage\r\n" + filler + "\"Z\"=\"\xFF\"\r\n", ":30006: "},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    RegistryFixtureC fixture;
    if (!c.ini.empty()) fixture.Folder().Write("machine.ini", c.ini);
    fixture.Folder().Write("registry/bad.reg", c.file);
    fixture.Reopen();
    RegistryC& registry = fixture.Registry();
    // ReadText gives a failed read as "<error N>"; 2 is ERROR_FILE_NOT_FOUND. A value in a hive
    // left out is thus answered like one that never existed, which is why the error text below has
    // to tell the difference.
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "A", KEY_WOW64_64KEY),
              "<error 2>");
    std::string error = registry.LastLoadErrorText();
    // A position of 0 means the error starts with the full path of the hive, followed directly by
    // the line number.
    EXPECT_EQ(error.find(fixture.HivePath("bad.reg") + c.where), 0u) << error;
    // REGEDIT4 is a valid first line. An error saying how a file must start would mean the header
    // was blamed for bytes further down.
    if (c.file.rfind("REGEDIT4", 0) == 0) {
      EXPECT_EQ(error.find("must start with"), std::string::npos) << error;
    }
    // The write names a key the bad file does not mention and is refused all the same: while one
    // hive of the folder cannot be read, nothing tells whether a change would contradict it.
    EXPECT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", "B", "b", KEY_WOW64_64KEY),
              ERROR_BADKEY);
    EXPECT_EQ(ReadFileText(fixture.HivePath("bad.reg")), c.file);
  }
  // Names at the limits still load.
  RegistryFixtureC fixture;
  // Exactly at the limits the cases above exceed by one: 255 characters for a key name and 16,383
  // for a value name.
  fixture.Folder().Write("registry/limits.reg", v5 + "[HKLM\\SOFTWARE\\" + std::string(255, 'k') +
                                                    "]\r\n\"" + std::string(16383, 'v') +
                                                    "\"=hex:00,01\r\n");
  fixture.Reopen();
  EXPECT_EQ(fixture.Registry().LastLoadErrorText(), "");
}

TEST(RegistryTest, AHiveThatIsALinkIsNotFollowed) {
  RegistryFixtureC fixture;
  fixture.Folder().Write("elsewhere.txt",
                         "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKLM\\SOFTWARE\\T]\r\n\"A\"=\"secret\"\r\n");
  // A sound hive beside the link, so the folder is not one without any hive to read; the refusal
  // below is then due to the link alone.
  fixture.Folder().Write("registry/good.reg", "Windows Registry Editor Version 5.00\r\n");
  ASSERT_EQ(symlink((fixture.Folder().Path() + "/elsewhere.txt").c_str(),
                    fixture.HivePath("link.reg").c_str()),
            0);
  fixture.Reopen();
  RegistryC& registry = fixture.Registry();
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "A", KEY_WOW64_64KEY),
            "<error 2>");
  // The message names the link and gives no line number, since the file it points to was not
  // opened for reading.
  EXPECT_NE(registry.LastLoadErrorText().find("link.reg: a symbolic link"), std::string::npos);
  EXPECT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "A", "x", KEY_WOW64_64KEY),
            ERROR_BADKEY);
  // lstat looks at the link itself, where stat would follow it and report a plain file. A save
  // that replaces a file by a new one of the same name would have turned the link into a regular
  // file; this shows that the refused write did not.
  struct stat info {};
  ASSERT_EQ(lstat(fixture.HivePath("link.reg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A hive left out must be told from a machine without those keys: the
// registry names the file, the line and the fault (the program logs them
// once its log is open), and the first write the damage refuses is a
// warning of its own.
TEST(RegistryTest, AHiveNotReadIsNamedAndSoIsTheFirstRefusedWrite) {
  const std::string v5 =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n";
  struct CaseT {
    const char* what;
    std::string file;  // empty: a link to a good hive
    std::string where;
  };
  // A hex list that ends in a backslash is reported on the line it started on, 4, because there is
  // no line after it to name. The link has a path but no line, so its expected text starts with
  // the message directly.
  const CaseT cases[] = {
      {"cut in a string", v5 + "\"A\"=\"a\"\r\n\"B\"=\"cut", ":5: string without closing quote"},
      {"cut in a hex list", v5 + "\"A\"=hex:00,01,\\",
       ":4: the hex list continues past the end of the file"},
      {"a value name of 1 MB", v5 + "\"" + std::string(1 << 20, 'v') + "\"=\"\"\r\n",
       ":4: a value name longer than 16,383 characters"},
      {"a link", "", ": a symbolic link, not followed"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    RegistryFixtureC fixture;
    if (c.file.empty()) {
      fixture.Folder().Write("good.txt", v5 + "\"A\"=\"a\"\r\n");
      // The folder has to exist before a link can be made in it, and Write creates the folders on
      // the way to a file. A hive with only a header is valid and adds no keys.
      fixture.Folder().Write("registry/empty.reg", "Windows Registry Editor Version 5.00\r\n");
      ASSERT_EQ(symlink((fixture.Folder().Path() + "/good.txt").c_str(),
                        fixture.HivePath("bad.reg").c_str()),
                0);
    } else {
      fixture.Folder().Write("registry/bad.reg", c.file);
    }
    // Declared outside the block so that the messages outlive the capture and can be checked after
    // it has ended.
    std::vector<std::pair<OsDiagnosticE, std::string>> told;
    {
      OsDiagnosticCaptureC capture;
      fixture.Reopen();
      RegistryC& registry = fixture.Registry();
      // Both the read and the refused write happen twice, while exactly one message is expected
      // below. The second round is what shows that a further refusal is silent and that reads do
      // not warn.
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "A", KEY_WOW64_64KEY),
                  "<error 2>");
        EXPECT_EQ(
            WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", "B", "b", KEY_WOW64_64KEY),
            ERROR_BADKEY);
      }
      // With one faulty file the two accounts agree: what is reported as damaged is the same text
      // as the last load error.
      EXPECT_EQ(registry.DamagedHives(), registry.LastLoadErrorText());
      EXPECT_NE(registry.DamagedHives().find(fixture.HivePath("bad.reg") + c.where),
                std::string::npos);
      told = capture.Take();
    }
    // Also an index guard for the two lines below, which look at the first message.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, OsDiagnosticE::kWarning);
    EXPECT_NE(told[0].second.find("write was refused"), std::string::npos) << told[0].second;
    EXPECT_NE(told[0].second.find(fixture.HivePath("bad.reg") + c.where), std::string::npos)
        << told[0].second;
  }
}

// The first spelling of a name is stored and returned; lookups compare without regard to case,
// beyond ASCII as well: U+00C4 and U+00E4 are the same letter here. The writes below name no view
// and land below WOW6432Node, which the last check lists through the 64-bit view.
TEST(RegistryTest, NamesIgnoreCaseAndKeepIt) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& registry = fixture.Registry();
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "software\\TESSVALE CORP\\tessvale\\COMMON",
                     "installdir"),
            "C:\\Program Files (x86)\\Tessvale");
  EXPECT_EQ(SubKeys(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\tessvale corp", KEY_WOW64_64KEY),
            "Exported,Order,Tessvale");

  ASSERT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\\u00c4rger", "Wert", "1"),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "software\\\u00e4RGER", "WERT"), "1");
  // Setting a value under another spelling keeps the first spelling.
  ASSERT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\\u00e4rger", "wert", "2"),
            ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(registry.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\\u00c4RGER", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  char16_t name[32];
  // On the way in this is the room in the buffer, on the way out the length of the name without
  // its terminator, so it must be set again before a further call.
  uint32_t chars = 32;
  ASSERT_EQ(registry.EnumValue(key, 0, name, &chars, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"Wert");
  registry.CloseKey(key);
  // The key was reached under two spellings and is listed once, as it was first written. It sorts
  // after the ASCII names.
  EXPECT_EQ(SubKeys(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node", KEY_WOW64_64KEY),
            "Microsoft,Tessvale Corp,\u00c4rger");
}

// A value tells which hive file it is read from, so a caller can judge who
// else reads it there: the first file in name order where two give it,
// none for a value no file holds yet.
TEST(RegistryTest, AValueNamesTheHiveFileItComesFrom) {
  RegistryFixtureC fixture;
  const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Site]\r\n";
  // The two files give the same key and both give the value "Both", with different data, so the
  // lookup has to choose one. HKLM.reg comes first by name here; that it also wins over a file
  // sorting before it is checked with A-site.reg further down.
  fixture.Folder().Write("registry/HKLM.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + key +
                                                  "\"Location\"=\"a\"\r\n\"Both\"=\"a\"\r\n");
  fixture.Folder().Write("registry/Site.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + key +
                                                  "\"Password\"=\"b\"\r\n\"Both\"=\"b\"\r\n");
  fixture.Reopen();
  RegistryC& registry = fixture.Registry();
  // Written through the registry and saved at once, so when its file is asked for it already
  // belongs to HKLM.reg, the file that takes writes below HKEY_LOCAL_MACHINE.
  ASSERT_EQ(
      WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Site", "Fresh", "c", KEY_WOW64_64KEY),
      ERROR_SUCCESS);
  HKEY site = nullptr;
  ASSERT_EQ(
      registry.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Site", 0, KEY_READ | KEY_WOW64_64KEY, &site),
      ERROR_SUCCESS);
  struct CaseT {
    const char16_t* name;
    std::string file;
  } const cases[] = {
      {u"Location", fixture.HivePath("HKLM.reg")},
      {u"Password", fixture.HivePath("Site.reg")},
      {u"Both", fixture.HivePath("HKLM.reg")},
      {u"Fresh", fixture.HivePath("HKLM.reg")},
      {u"Missing", ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(RegUtf8(c.name));
    // The handle carries the 64-bit view it was opened with, so ValueFile needs no view of its
    // own. A value that does not exist is answered with an empty name, not with an error.
    EXPECT_EQ(registry.ValueFile(site, c.name), c.file);
  }
  registry.CloseKey(site);
}

TEST(RegistryTest, ThirtyTwoBitViewIsTheDefaultOnASixtyFourBitMachine) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& registry = fixture.Registry();
  const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  const std::string clsid = "CLSID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  struct CaseT {
    HKEY root;
    std::string path;
    const char* value;
    REGSAM view;
    const char* expected;
  };
  // View 0 means no flag. SOFTWARE\X is then looked up as SOFTWARE\WOW6432Node\X, so LegacyApp,
  // held only there, is found without a flag and not with KEY_WOW64_64KEY, and NativeApp the other
  // way round. A path that already names WOW6432Node is not redirected a second time. Shared keys
  // skip the redirection, and below Classes it begins at CLSID.
  const CaseT cases[] = {
      {HKEY_LOCAL_MACHINE, kCommon32, "View", 0, "32-bit"},
      {HKEY_LOCAL_MACHINE, kCommon32, "View", KEY_WOW64_32KEY, "32-bit"},
      {HKEY_LOCAL_MACHINE, kCommon32, "View", KEY_WOW64_64KEY, "64-bit"},
      {HKEY_LOCAL_MACHINE, uninstall + "LegacyApp", "DisplayName", 0, "Legacy App (32-bit)"},
      {HKEY_LOCAL_MACHINE, uninstall + "LegacyApp", "DisplayName", KEY_WOW64_64KEY, "<error 2>"},
      {HKEY_LOCAL_MACHINE, uninstall + "NativeApp", "DisplayName", 0, "<error 2>"},
      {HKEY_LOCAL_MACHINE, uninstall + "NativeApp", "DisplayName", KEY_WOW64_64KEY,
       "Native App (64-bit)"},
      // Naming WOW6432Node reaches it from either view.
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common", "View",
       KEY_WOW64_64KEY, "32-bit"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common", "View", 0,
       "32-bit"},
      // Shared keys are the same in both views.
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "Shell",
       KEY_WOW64_64KEY, "explorer.exe"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.tvd", "", 0, "Tessvale.Document"},
      // Class identifiers are redirected below Classes.
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\" + clsid, "", 0, "32-bit class"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\" + clsid, "", KEY_WOW64_64KEY, "Native class"},
      {HKEY_CLASSES_ROOT, clsid, "", 0, "32-bit class"},
      {HKEY_CLASSES_ROOT, clsid, "", KEY_WOW64_64KEY, "Native class"},
      // HKCU\Software is shared.
      {HKEY_CURRENT_USER, uninstall + "UserApp", "DisplayName", 0, "User App"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.path + " view " + std::to_string(c.view));
    EXPECT_EQ(ReadText(registry, c.root, c.path, c.value, c.view), c.expected);
  }

  // A write that names no view lands in the 32-bit view.
  ASSERT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale Corp\\Fresh", "V", "x"),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Tessvale Corp\\Fresh",
                     "V", KEY_WOW64_64KEY),
            "x");
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale Corp\\Fresh", "V",
                     KEY_WOW64_64KEY),
            "<error 2>");
  // A handle keeps its view for the opens made relative to it.
  HKEY native = nullptr;
  ASSERT_EQ(registry.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tessvale Corp", 0,
                             KEY_READ | KEY_WOW64_64KEY, &native),
            ERROR_SUCCESS);
  // This read passes no view and would by default get "32-bit"; the answer "64-bit" comes from the
  // view the parent handle was opened with.
  EXPECT_EQ(ReadText(registry, native, "Tessvale\\Common", "View"), "64-bit");
  registry.CloseKey(native);
}

TEST(RegistryTest, ThirtyTwoBitMachineHasOneView) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  // This replaces the fixture's whole machine.ini, so the acting uid has to be given again beside
  // the architecture. Reopen is needed for the new machine description to take effect.
  fixture.Folder().Write("machine.ini", "[machine]\narchitecture = x86\n[identity]\nuid = 1000\n");
  fixture.Reopen();
  // With no WOW6432Node view the native keys answer whatever the flags say.
  EXPECT_EQ(ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE, kCommon32, "View"), "64-bit");
  EXPECT_EQ(ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE, kCommon32, "View", KEY_WOW64_32KEY),
            "64-bit");
  std::string identifier =
      ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE,
               "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "Identifier");
  // Family, model and stepping are those of the 64-bit machine in
  // HardwareKeysComeFromTheMachineAndAreReadOnly; only the leading word follows the architecture,
  // "x86" here and "Intel64" there.
  EXPECT_EQ(identifier, "x86 Family 6 Model 85 Stepping 7");
}

TEST(RegistryTest, CurrentUserIsTheHiveOfTheActingAccount) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& registry = fixture.Registry();
  const char* common = "Software\\Tessvale Corp\\Tessvale\\Common";
  // The same value is read twice, through HKEY_CURRENT_USER and through HKEY_USERS with the
  // account's SID, to show that the first is only another way to the second.
  EXPECT_EQ(ReadText(registry, HKEY_CURRENT_USER, common, "UserAlternateRegistryHive"), "UserHive");
  EXPECT_EQ(ReadText(registry, HKEY_USERS, std::string(kAliceSid) + "\\" + common,
                     "UserAlternateRegistryHive"),
            "UserHive");

  // A new key of alice's goes into her hive's file.
  ASSERT_EQ(WriteText(registry, HKEY_CURRENT_USER, "Software\\Fresh", "V", "alice"), ERROR_SUCCESS);
  // The file is read directly, without Reopen: a write outside a save group is on disk when the
  // call returns.
  std::string aliceHive = ReadFileText(fixture.HivePath(std::string("HKU-") + kAliceSid + ".reg"));
  EXPECT_NE(aliceHive.find("[HKEY_USERS\\" + std::string(kAliceSid) +
                           "\\Software\\Fresh]\r\n"
                           "\"V\"=\"alice\"\r\n"),
            std::string::npos);

  // LocalSystem's hive is S-1-5-18, in a file of its own.
  fixture.Machine().SetEffectiveUid(0);
  EXPECT_EQ(ReadText(registry, HKEY_CURRENT_USER, common, "UserAlternateRegistryHive"),
            "<error 2>");
  ASSERT_EQ(WriteText(registry, HKEY_CURRENT_USER, "Software\\Fresh", "V", "system"),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadText(registry, HKEY_USERS, "S-1-5-18\\Software\\Fresh", "V"), "system");
  // The hive did not exist before; the first write for the account creates its file, named HKU-
  // and the SID.
  EXPECT_NE(ReadFileText(fixture.HivePath("HKU-S-1-5-18.reg"))
                .find("[HKEY_USERS\\S-1-5-18\\Software\\Fresh]"),
            std::string::npos);

  // Going back shows that the two "Fresh" keys are separate and that neither write touched the
  // other's hive.
  fixture.Machine().SetEffectiveUid(1000);
  EXPECT_EQ(ReadText(registry, HKEY_CURRENT_USER, "Software\\Fresh", "V"), "alice");
}

TEST(RegistryTest, ClassesRootMergesUserOverMachine) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& registry = fixture.Registry();
  // Both hives define this class; the user's text wins. The next two reads cover a class found in
  // one place only: the machine's, then the user's.
  EXPECT_EQ(ReadText(registry, HKEY_CLASSES_ROOT, "Tessvale.Document", ""),
            "Tessvale document (user)");
  EXPECT_EQ(ReadText(registry, HKEY_CLASSES_ROOT, ".tvd", ""), "Tessvale.Document");
  EXPECT_EQ(ReadText(registry, HKEY_CLASSES_ROOT, "Tessvale.UserOnly", ""),
            "Only in the user classes");
  EXPECT_EQ(SubKeys(registry, HKEY_CLASSES_ROOT, ""),
            ".tvd,CLSID,Tessvale.Document,Tessvale.UserOnly,WOW6432Node");
  // The machine's sub-key shows through the user's key of the same name.
  EXPECT_EQ(SubKeys(registry, HKEY_CLASSES_ROOT, "Tessvale.Document"), "shell");

  uint32_t subKeys = 0;
  ASSERT_EQ(registry.QueryInfoKey(HKEY_CLASSES_ROOT, &subKeys, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // The five names listed above. A class defined in both hives is counted once, so count and
  // enumeration agree, as a caller looping by index expects.
  EXPECT_EQ(subKeys, 5u);

  // A new class goes to the machine's classes.
  ASSERT_EQ(WriteText(registry, HKEY_CLASSES_ROOT, ".new", "", "New.Document"), ERROR_SUCCESS);
  // Neither call names a view. File extensions are shared between the views, so the class written
  // through HKEY_CLASSES_ROOT is found at this path.
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.new", ""), "New.Document");
}

TEST(RegistryTest, KeysEnumerateInWindowsOrderAndValuesInCreationOrder) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& registry = fixture.Registry();
  // Names are compared in upper case. '_' is 0x5F, after 'Z' at 0x5A but before 'a' at 0x61, so
  // comparing in lower case would put "_under" first.
  EXPECT_EQ(
      SubKeys(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale Corp\\Order", KEY_WOW64_64KEY),
      "Alpha,beta,gamma,Zulu,_under");

  HKEY key = nullptr;
  uint32_t disposition = 0;
  ASSERT_EQ(registry.CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tessvale Corp\\Values", 0,
                               KEY_ALL_ACCESS, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  for (const char16_t* name : {u"zeta", u"alpha", u"Mid"}) {
    // Four little-endian bytes, the number 1. Only the names matter here; they are chosen so that
    // neither sorting by name nor by upper case gives the order of creation.
    ASSERT_EQ(registry.SetValue(key, name, REG_DWORD, "\1\0\0\0", 4), ERROR_SUCCESS);
  }
  // Children created out of order still enumerate sorted.
  for (const char16_t* name : {u"b", u"C", u"a"}) {
    HKEY kid = nullptr;
    ASSERT_EQ(registry.CreateKey(key, name, 0, KEY_READ, &kid, nullptr), ERROR_SUCCESS);
    registry.CloseKey(kid);
  }
  std::string names;
  // The count is not asked for: the loop runs until EnumValue reports an error, which past the
  // last value is ERROR_NO_MORE_ITEMS. The size is set anew in each round because the call
  // overwrites it with the length of the name.
  for (uint32_t i = 0;; ++i) {
    char16_t name[16];
    uint32_t chars = 16;
    if (registry.EnumValue(key, i, name, &chars, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names += RegUtf8(std::u16string_view(name, chars)) + ",";
  }
  EXPECT_EQ(names, "zeta,alpha,Mid,");
  // An empty path lists the children of the handle itself. The capital C comes after b, where
  // comparing raw character codes would put it first.
  EXPECT_EQ(SubKeys(registry, key, ""), "a,b,C");
  registry.CloseKey(key);
  // CreateKey on an existing key opens it, under any spelling, and says so through the
  // disposition; the key is not made twice.
  ASSERT_EQ(registry.CreateKey(HKEY_LOCAL_MACHINE, u"software\\tessvale corp\\VALUES", 0, KEY_READ,
                               &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  registry.CloseKey(key);
  // The order survives the file.
  fixture.Reopen();
  // The file is read without remembering the order of creation of the keys, so the enumeration has
  // to come out sorted again from the saved text.
  EXPECT_EQ(SubKeys(fixture.Registry(), HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale Corp\\Values"),
            "a,b,C");
}

// Callers written for Windows branch on these codes, so each must be the exact one and not just a
// failure. The test goes from simple lookups through buffer sizes and access rights to deleted
// keys, and each part leaves the handles closed for the next.
TEST(RegistryTest, ErrorsAreTheOnesWindowsGives) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& registry = fixture.Registry();
  HKEY key = nullptr;
  EXPECT_EQ(registry.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // A failed open also clears the handle, so a caller that ignores the status does not go on with
  // an old one.
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(ReadValue(registry, HKEY_LOCAL_MACHINE, kCommon32, "Missing").status,
            ERROR_FILE_NOT_FOUND);
  // Closing a predefined root does nothing and succeeds; a number that was never given out as a
  // handle is refused by closing and by reading alike.
  EXPECT_EQ(registry.CloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(registry.CloseKey(reinterpret_cast<HKEY>(uintptr_t{0x1234})), ERROR_INVALID_HANDLE);
  EXPECT_EQ(registry.QueryValue(reinterpret_cast<HKEY>(uintptr_t{0x1234}), u"x", nullptr, nullptr,
                                nullptr),
            ERROR_INVALID_HANDLE);

  ASSERT_EQ(registry.OpenKey(HKEY_LOCAL_MACHINE, U(kCommon32).c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  // Buffers too small, and past the end.
  char16_t small[4];
  uint32_t chars = 4;
  // The name at index 2 needs more than the four characters offered, terminator included. An index
  // past the end gives another code, as the calls further down show, so a caller can tell "try a
  // larger buffer" from "finished".
  EXPECT_EQ(registry.EnumValue(key, 2, small, &chars, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  uint32_t size = 3;
  char data[3];
  uint32_t type = 0;
  // The value has four bytes and the buffer three. The call still fills in the type and sets the
  // size to the 4 needed, so the caller can allocate that much and ask again.
  EXPECT_EQ(registry.QueryValue(key, u"Count", &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, REG_DWORD);
  chars = 256;
  char16_t name[256];
  // This key has values but no sub-keys, so index 0 is already past the end.
  EXPECT_EQ(registry.EnumKey(key, 0, name, &chars), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(registry.EnumValue(key, 100, name, &chars, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  // A read handle cannot write.
  EXPECT_EQ(registry.SetValue(key, u"x", REG_DWORD, "\0\0\0\0", 4), ERROR_ACCESS_DENIED);
  registry.CloseKey(key);

  // A key with sub-keys is not deleted by DeleteKey; DeleteTree removes it.
  EXPECT_EQ(
      registry.DeleteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tessvale Corp\\Order", KEY_WOW64_64KEY),
      ERROR_ACCESS_DENIED);
  HKEY held = nullptr;
  // Opened before the tree is removed, to have a handle whose key disappears under it. It stays in
  // use until the two CloseKey calls below.
  ASSERT_EQ(registry.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tessvale Corp\\Order\\beta", 0,
                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, &held),
            ERROR_SUCCESS);
  HKEY native = nullptr;
  ASSERT_EQ(registry.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                             &native),
            ERROR_SUCCESS);
  // DeleteTree has no view argument; the 64-bit view comes from the parent handle. Without such a
  // handle the path would be looked up below WOW6432Node. The second call finds nothing left and
  // says so.
  EXPECT_EQ(registry.DeleteTree(native, u"Tessvale Corp\\Order"), ERROR_SUCCESS);
  EXPECT_EQ(registry.DeleteTree(native, u"Tessvale Corp\\Order"), ERROR_FILE_NOT_FOUND);
  registry.CloseKey(native);
  // Operations on a handle whose key is gone.
  uint32_t count = 0;
  // ERROR_KEY_DELETED differs from ERROR_INVALID_HANDLE: the handle is still known, only its key
  // is gone. Reading, writing, listing and creating below it must agree on that.
  EXPECT_EQ(registry.QueryInfoKey(held, &count, nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(registry.SetValue(held, u"x", REG_DWORD, "\0\0\0\0", 4), ERROR_KEY_DELETED);
  EXPECT_EQ(registry.EnumKey(held, 0, name, &chars), ERROR_KEY_DELETED);
  HKEY below = nullptr;
  EXPECT_EQ(registry.CreateKey(held, u"again", 0, KEY_ALL_ACCESS, &below, nullptr),
            ERROR_KEY_DELETED);
  // A handle to a deleted key still has to be closed, once. After that its number is unknown, and
  // a second close is an error.
  EXPECT_EQ(registry.CloseKey(held), ERROR_SUCCESS);
  EXPECT_EQ(registry.CloseKey(held), ERROR_INVALID_HANDLE);

  // Names a hive file cannot hold.
  EXPECT_EQ(registry.CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\two\nlines", 0, KEY_ALL_ACCESS, &key,
                               nullptr),
            ERROR_INVALID_PARAMETER);
  std::u16string longName(256, u'x');
  EXPECT_EQ(registry.CreateKey(HKEY_LOCAL_MACHINE, (u"SOFTWARE\\" + longName).c_str(), 0,
                               KEY_ALL_ACCESS, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  // The roots themselves are not deleted.
  EXPECT_EQ(registry.DeleteKey(HKEY_CURRENT_USER, u"", 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry.DeleteTree(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
}

// None of these values needs a hive: they are worked out from the machine's description when read.
// The 32-bit and the 64-bit view of the version key give the same text, as they describe one
// installation.
TEST(RegistryTest, HardwareKeysComeFromTheMachineAndAreReadOnly) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& registry = fixture.Registry();
  const std::string cpu = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\";
  const std::string bios = "HARDWARE\\DESCRIPTION\\System\\BIOS";
  const std::string version = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  struct CaseT {
    std::string path;
    const char* value;
    REGSAM view;
    const char* text;
  };
  const CaseT cases[] = {
      {cpu + "0", "Identifier", 0, "Intel64 Family 6 Model 85 Stepping 7"},
      {cpu + "1", "ProcessorNameString", 0, "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz"},
      {cpu + "1", "VendorIdentifier", 0, "GenuineIntel"},
      {bios, "BIOSVendor", 0, "American Megatrends Inc."},
      {bios, "BIOSReleaseDate", 0, "07/15/2021"},
      {bios, "SystemProductName", 0, "Workstation 9000"},
      {bios, "BaseBoardProduct", 0, "WB-9000"},
      {version, "ProductName", 0, "Debian GNU/Linux 12 (bookworm)"},
      {version, "ProductName", KEY_WOW64_64KEY, "Debian GNU/Linux 12 (bookworm)"},
      {version, "CurrentVersion", 0, "6.3"},
      {version, "CurrentBuild", KEY_WOW64_64KEY, "19045"},
      {version, "InstallationType", 0, "Client"},
      {version, "ProductName", KEY_WOW64_32KEY, "Debian GNU/Linux 12 (bookworm)"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.path + " " + c.value);
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, c.path, c.value, c.view), c.text);
  }
  RegValueReadT mhz = ReadValue(registry, HKEY_LOCAL_MACHINE, cpu + "0", "~MHz");
  EXPECT_EQ(mhz.type, REG_DWORD);
  // In megahertz, in line with the 2.10GHz of the processor's name above.
  EXPECT_EQ(mhz.data, Dword(2100));
  EXPECT_EQ(ReadValue(registry, HKEY_LOCAL_MACHINE, version, "CurrentMajorVersionNumber").data,
            Dword(10));

  HKEY key = nullptr;
  // Opening with KEY_ALL_ACCESS succeeds although the key is read-only, so programs that ask for
  // more than they need can still read. The refusal comes with the first change, for an existing
  // value and for a new one.
  ASSERT_EQ(registry.OpenKey(HKEY_LOCAL_MACHINE, (U(cpu) + u"0").c_str(), 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(registry.SetValue(key, u"~MHz", REG_DWORD, "\1\0\0\0", 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry.SetValue(key, u"Other", REG_DWORD, "\1\0\0\0", 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry.DeleteValue(key, u"Identifier"), ERROR_ACCESS_DENIED);
  registry.CloseKey(key);
  EXPECT_EQ(registry.DeleteKey(HKEY_LOCAL_MACHINE, (U(cpu) + u"0").c_str(), 0),
            ERROR_ACCESS_DENIED);
  // The whole tree is refused as one, and the read after it shows that no part was removed before
  // the refusal.
  EXPECT_EQ(registry.DeleteTree(HKEY_LOCAL_MACHINE, u"HARDWARE"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, cpu + "0", "Identifier"),
            "Intel64 Family 6 Model 85 Stepping 7");
}

TEST(RegistryTest, ACapturedMachineIsSeenAsCapturedInEveryView) {
  // The capture's version and BIOS keys win over the host's os-release and
  // DMI files, are not padded with answers of the host, and the 32-bit view
  // (no WOW6432Node copy in the capture) shows the same installation.
  RegistryFixtureC fixture("windows10-capture");
  // The capture as the machine's own hive, the one its writes save.
  std::filesystem::rename(fixture.HivePath("software.reg"), fixture.HivePath("HKLM.reg"));
  // The capture is now HKLM.reg, the file that takes the machine's writes. The Touch further down
  // therefore rewrites the capture itself, which the last loop depends on.
  fixture.Reopen();
  RegistryC& registry = fixture.Registry();
  const std::string version = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  const std::string bios = "HARDWARE\\DESCRIPTION\\System\\BIOS";
  const std::string missing = "<error 2>";
  struct CaseT {
    std::string path;
    const char* value;
    const std::string text;
  };
  // CurrentVersion and InstallationType are values the previous tests get from a machine without a
  // captured version key. Here the capture has that key but not those values, so they must stay
  // absent: the key is answered either from the hive or from the host, never as a mixture.
  const CaseT cases[] = {
      {version, "ProductName", "Windows 10 Pro"},
      {version, "CurrentBuild", "19045"},
      {version, "ProductId", "00330-80000-00000-AA123"},
      {version, "EditionID", "Professional"},
      {version, "RegisteredOwner", "Ana Muñoz"},
      {version, "CurrentVersion", missing},
      {version, "InstallationType", missing},
      {bios, "BIOSVendor", "LENOVO"},
      {bios, "BIOSVersion", missing},
  };
  // The capture holds no WOW6432Node copy of these keys, so without special treatment the default
  // and the 32-bit view would find nothing or fall back to the host.
  for (REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_64KEY}, REGSAM{KEY_WOW64_32KEY}}) {
    for (const CaseT& c : cases) {
      SCOPED_TRACE(c.path + " " + c.value + " view " + std::to_string(view));
      EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, c.path, c.value, view), c.text);
    }
  }
  EXPECT_EQ(ReadValue(registry, HKEY_LOCAL_MACHINE, version, "CurrentMajorVersionNumber").status,
            ERROR_FILE_NOT_FOUND);
  // The captured key stays read-only, and a save of its file writes what
  // the capture said, nothing answered by the host.
  EXPECT_EQ(
      WriteText(registry, HKEY_LOCAL_MACHINE, version, "ProductName", "Linux", KEY_WOW64_64KEY),
      ERROR_ACCESS_DENIED);
  // The version key refuses changes, but its sub-key Winlogon takes them, and both are in the same
  // file. Touching the sub-key is thus a way to have the read-only key saved along with it.
  Touch(registry, HKEY_LOCAL_MACHINE, version + "\\Winlogon", KEY_WOW64_64KEY);
  fixture.Reopen();
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string("reopened ") + c.value);
    EXPECT_EQ(ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE, c.path, c.value), c.text);
  }
}

TEST(RegistryTest, TheLiveMachineAnswersItsVersionFromOsRelease) {
  // The two usual places of os-release, the second used when the first gives no text. The expected
  // name is worked out from the file here, since the test runs on whatever machine builds it.
  std::string release = ReadFileText("/etc/os-release");
  if (release.empty()) release = ReadFileText("/usr/lib/os-release");
  size_t at = release.find("PRETTY_NAME=");
  if (at == std::string::npos) GTEST_SKIP() << "no PRETTY_NAME on this machine";
  // "PRETTY_NAME=" has 12 characters. For PRETTY_NAME="X" at position 0 the line ends at 15, so 15
  // - 0 - 12 = 3 characters are taken, the X and its two quotes, and the next step drops the
  // quotes. On a last line without a line break, the huge count makes substr take the rest.
  std::string pretty = release.substr(at + 12, release.find('\n', at) - at - 12);
  if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'')) {
    pretty = pretty.substr(1, pretty.size() - 2);
  }
  std::unique_ptr<MachineI> live = CreateLiveMachine();
  RegistryC registry(*live);
  const std::string version = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  RegValueReadT native =
      ReadValue(registry, HKEY_LOCAL_MACHINE, version, "ProductName", KEY_WOW64_64KEY);
  // A machine may have real hives with a version key of their own, and then os-release is not what
  // answers. "6.3" is what the registry gives for CurrentVersion without such a key, so another
  // answer means the comparison would not apply.
  if (native.status == ERROR_SUCCESS &&
      ReadText(registry, HKEY_LOCAL_MACHINE, version, "CurrentVersion", KEY_WOW64_64KEY) != "6.3") {
    GTEST_SKIP() << "this machine's hives give the version key";
  }
  for (REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_64KEY}}) {
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, version, "ProductName", view), pretty);
  }
}

TEST(RegistryTest, RemoteMachinesNeedAFolderOfTheirOwn) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& registry = fixture.Registry();
  HKEY remote = nullptr;
  // The first name has no folder on this machine. The others contain dots or separators and would
  // lead out of the folder of remote machines if used as a path; they get the same error as an
  // unknown host, and the handle is null.
  for (const char16_t* name : {u"\\\\NOSUCHHOST", u"..", u"FILESRV01/../..", u"\\\\a\\b"}) {
    EXPECT_EQ(registry.ConnectRegistry(name, HKEY_LOCAL_MACHINE, &remote), ERROR_BAD_NETPATH);
    EXPECT_EQ(remote, nullptr);
  }
  // Leading backslashes and case do not matter: this name and the plain u"FILESRV01" below reach
  // the same machine.
  ASSERT_EQ(registry.ConnectRegistry(u"\\\\filesrv01", HKEY_LOCAL_MACHINE, &remote), ERROR_SUCCESS);
  // The remote machine is 32-bit: no WOW6432Node there.
  EXPECT_EQ(
      ReadText(registry, remote, "SOFTWARE\\Tessvale Corp\\Tessvale\\Administrator\\CurrentVersion",
               "AccessMode"),
      "remote");
  // The key exists on the local machine. Its absence here shows that a lookup through the remote
  // handle does not fall back to local hives.
  EXPECT_EQ(ReadText(registry, remote, kCommon32, "View"), "<error 2>");
  EXPECT_EQ(registry.CloseKey(remote), ERROR_SUCCESS);
  // The machine is found, but HKEY_CURRENT_USER depends on who is asking and is not offered for
  // another machine; hence the complaint about the handle and not about the name.
  EXPECT_EQ(registry.ConnectRegistry(u"FILESRV01", HKEY_CURRENT_USER, &remote),
            ERROR_INVALID_HANDLE);

  // Ways to name the local machine: nothing, its host name with or without backslashes and in
  // either case, and its full name. The result is the predefined root itself and no new handle, so
  // closing it is harmless and the local view rules go on applying.
  for (const char16_t* local : {u"", u"\\\\reg-host", u"REG-HOST", u"reg-host.example.test"}) {
    HKEY root = nullptr;
    ASSERT_EQ(registry.ConnectRegistry(local, HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
    EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry.CloseKey(root), ERROR_SUCCESS);
  }
  EXPECT_EQ(registry.ConnectRegistry(nullptr, HKEY_USERS, &remote), ERROR_SUCCESS);
  EXPECT_EQ(remote, HKEY_USERS);
}

TEST(RegistryTest, DamagedHiveIsReportedAndNeverOverwritten) {
  RegistryFixtureC fixture("registry-damaged");
  RegistryC& registry = fixture.Registry();
  // Both files are kept as they are on disk, before the first read, so that the comparisons below
  // would notice a rewrite of the sound file as well.
  const std::string before = ReadFileText(fixture.HivePath("HKLM.reg"));
  const std::string goodBefore = ReadFileText(fixture.HivePath("good.reg"));
  // The other file still reads; nothing of the damaged one does.
  const REGSAM native = KEY_WOW64_64KEY;
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale Corp\\Good", "Fine", native),
            "yes");
  EXPECT_EQ(
      ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale Corp\\Broken", "Fine", native),
      "<error 2>");
  std::string error = registry.LastLoadErrorText();
  EXPECT_NE(error.find(fixture.HivePath("HKLM.reg") + ":7: "), std::string::npos) << error;
  char text[16];
  // The return value is the full length while the buffer gets what fits: of 16 bytes, 15 hold text
  // and the last the terminator. A caller can compare the two to learn that the text was cut.
  EXPECT_EQ(registry.LastLoadError(text, sizeof text), error.size());
  EXPECT_EQ(std::string(text), error.substr(0, 15));

  EXPECT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale Corp\\Broken", "Fine",
                      "overwritten", KEY_WOW64_64KEY),
            ERROR_BADKEY);
  // The key is in the sound file, yet its new value would have to go to HKLM.reg, which cannot be
  // read. So one damaged hive stops the machine's writes for the keys of the other files too.
  EXPECT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale Corp\\Good", "Fine", "no",
                      native),
            ERROR_BADKEY);
  EXPECT_EQ(ReadFileText(fixture.HivePath("HKLM.reg")), before);
  EXPECT_EQ(ReadFileText(fixture.HivePath("good.reg")), goodBefore);
  // The refused change is not kept in memory either.
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale Corp\\Good", "Fine", native),
            "yes");

  // Repaired, the file loads and takes writes again.
  fixture.Folder().Write(
      "registry/HKLM.reg",
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessvale Corp\\Broken]\r\n\"Fine\"=\"fixed\"\r\n");
  // No Reopen here: the running registry notices that the file has changed and reads it again, so
  // a repair by hand takes effect without restarting the program.
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale Corp\\Broken", "Fine",
                     KEY_WOW64_64KEY),
            "fixed");
  EXPECT_EQ(registry.LastLoadErrorText(), "");
  // The same write as the one refused above, now accepted, so the refusal was tied to the damage
  // and left no lasting mark.
  EXPECT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessvale Corp\\Good", "Fine", "no",
                      native),
            ERROR_SUCCESS);
}

TEST(RegistryTest, HiveDamagedAfterLoadingKeepsWhatWasRead) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& registry = fixture.Registry();
  // This read is needed: it makes the registry load the sound file, and what it loaded is what has
  // to survive the damage.
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, kCommon32, "Quoted"), "say \"hi\"");
  const std::string broken =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"cut";
  fixture.Folder().Write("registry/HKLM.reg", broken);
  // When a file goes bad under a running registry, the last good contents go on being answered,
  // while the error is already reported. A registry that never saw the good file has nothing to
  // keep, as the end of the test shows.
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, kCommon32, "Quoted"), "say \"hi\"");
  EXPECT_NE(registry.LastLoadErrorText().find("HKLM.reg:4: "), std::string::npos);
  // Saving the remembered contents would replace the damaged file and whatever could still be
  // rescued from it, so the write is refused.
  EXPECT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, kCommon32, "Quoted", "lost"), ERROR_BADKEY);
  EXPECT_EQ(ReadFileText(fixture.HivePath("HKLM.reg")), broken);
  // A new registry (another process) reads nothing of it.
  fixture.Reopen();
  EXPECT_EQ(ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE, kCommon32, "Quoted"), "<error 2>");
}

TEST(RegistryTest, FilesDecideWhereWritesGoAndDeletionLinesTakeBack) {
  RegistryFixtureC fixture;
  // The lines act in order, as when importing: Old is created and removed again by "[-", "Drop" is
  // set and removed by "=-". The file uses plain line feeds, which load as well as the CR LF of an
  // export. HKEY_CURRENT_CONFIG is a short name for a key below HKEY_LOCAL_MACHINE\SYSTEM, and the
  // save further down writes out its full path.
  fixture.Folder().Write("registry/drop-in.reg",
                         "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n\"Keep\"=\"1\"\n\"Drop\"=\"1\"\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Old]\n\"x\"=dword:1\n"
                         "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Old]\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n\"Drop\"=-\n"
                         "[HKEY_CURRENT_CONFIG\\Display]\n\"Mode\"=\"wide\"\n"
                         "[HKEY_USERS\\.DEFAULT\\Software\\Vendor]\n\"U\"=\"1\"\n");
  RegistryC& registry = fixture.Registry();
  const REGSAM native = KEY_WOW64_64KEY;
  // Read without Reopen, although the file was added after the fixture was made.
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Keep", native), "1");
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Drop", native),
            "<error 2>");
  EXPECT_EQ(SubKeys(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", native), "");
  EXPECT_EQ(ReadText(registry, HKEY_CURRENT_CONFIG, "Display", "Mode"), "wide");

  // Below HKEY_USERS, a key a file lists takes the writes below it; what
  // is written below HKEY_LOCAL_MACHINE goes to HKLM.reg, below a key the
  // drop-in lists too.
  ASSERT_EQ(WriteText(registry, HKEY_USERS, ".DEFAULT\\Software\\Vendor\\New", "V", "in drop-in"),
            ERROR_SUCCESS);
  ASSERT_EQ(
      WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\New", "V", "in HKLM.reg", native),
      ERROR_SUCCESS);
  ASSERT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SYSTEM\\Other", "V", "in HKLM.reg"),
            ERROR_SUCCESS);
  // The write below HKEY_USERS had this file saved. A save writes the keys and values that are
  // left, so the deletion lines and what they removed are no longer in it.
  std::string dropIn = ReadFileText(fixture.HivePath("drop-in.reg"));
  EXPECT_NE(dropIn.find("[HKEY_USERS\\.DEFAULT\\Software\\Vendor\\New]"), std::string::npos);
  EXPECT_EQ(dropIn.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\New]"), std::string::npos);
  EXPECT_EQ(dropIn.find("[-"), std::string::npos);
  EXPECT_NE(dropIn.find("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Hardware Profiles\\"
                        "Current\\Display]"),
            std::string::npos);
  // HKLM.reg did not exist before; the two machine writes created it.
  const std::string own = ReadFileText(fixture.HivePath("HKLM.reg"));
  EXPECT_NE(own.find("[HKEY_LOCAL_MACHINE\\SYSTEM\\Other]"), std::string::npos);
  EXPECT_NE(own.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\New]"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat((fixture.Folder().Path() + "/registry").c_str(), &info), 0);
  fixture.Reopen();
  EXPECT_EQ(ReadText(fixture.Registry(), HKEY_USERS, ".DEFAULT\\Software\\Vendor\\New", "V"),
            "in drop-in");
  EXPECT_EQ(ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\New", "V", native),
            "in HKLM.reg");
}

// What is written of the machine goes to its own HKLM.reg, never to another
// file of its folder (a site's settings an administrator writes): a value
// that file gives is written to HKLM.reg as a value of its own, which is
// the one seen from then on, whether the other file is read before
// HKLM.reg or after it, and whatever it says when it is written again.
// The other file keeps its own.
TEST(RegistryTest, TheMachinesWritesGoToItsOwnFileWhichIsSeenBeforeTheOthers) {
  const std::string site =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n\"Generation\"=\"4\"\r\n\"Location\"=\"x\"\r\n";
  const REGSAM native = KEY_WOW64_64KEY;
  // One name sorts after HKLM.reg and one before it. If the last file read, or the first, simply
  // won, one of the two rounds would fail.
  for (const char* name : {"Site.reg", "A-site.reg"}) {
    SCOPED_TRACE(name);
    RegistryFixtureC fixture;
    fixture.Folder().Write(std::string("registry/") + name, site);
    RegistryC& registry = fixture.Registry();
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Generation", native),
              "4");
    // From here on "Generation" exists twice on disk, 4 in the site's file and 5 in HKLM.reg.
    ASSERT_EQ(
        WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Generation", "5", native),
        ERROR_SUCCESS);
    ASSERT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Added", "1", native),
              ERROR_SUCCESS);
    // Compared whole: neither the changed value nor the added one may have caused a save of the
    // site's file.
    EXPECT_EQ(ReadFileText(fixture.HivePath(name)), site);
    const std::string own = ReadFileText(fixture.HivePath("HKLM.reg"));
    EXPECT_NE(own.find("\"Generation\"=\"5\""), std::string::npos) << own;
    EXPECT_NE(own.find("\"Added\"=\"1\""), std::string::npos) << own;
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Generation", native),
              "5");
    // The site's file written again, as configuration management does.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The new text still says "Generation"="4" and adds "More". "More" being seen proves that the
    // file was read again, so the 5 after it is not merely an old answer.
    fixture.Folder().Write(std::string("registry/") + name, site + "\"More\"=\"2\"\r\n");
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "More", native), "2");
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Generation", native),
              "5");
    fixture.Reopen();
    EXPECT_EQ(
        ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Generation", native),
        "5");
    // Overriding one value of a key leaves the other values of the site's file in effect.
    EXPECT_EQ(
        ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Location", native),
        "x");
  }
}

// Reading must not create anything, so a program that only looks leaves no trace on a machine
// without hives. The folder appears with the first write.
TEST(RegistryTest, MissingFolderIsAnEmptyRegistryUntilTheFirstWrite) {
  RegistryFixtureC fixture;
  RegistryC& registry = fixture.Registry();
  const std::string folder = fixture.Folder().Path() + "/registry";
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\X", "V"), "<error 2>");
  // These three exist without a hive: HARDWARE is answered from the machine, and the others are
  // there so that paths below them can be opened.
  EXPECT_EQ(SubKeys(registry, HKEY_LOCAL_MACHINE, "", KEY_WOW64_64KEY), "HARDWARE,SOFTWARE,SYSTEM");
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(registry.LastLoadErrorText(), "");
  ASSERT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\X", "V", "1"), ERROR_SUCCESS);
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // In a plain machine folder the new folder is private to its owner, while the machine hive in it
  // has the mode it would have anywhere. The live layout opens the folder to 0755, as
  // MachineFolderLaidOutAsTheLiveMachine checks.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((folder + "/HKLM.reg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(RegistryTest, FailedSaveTakesTheChangeBack) {
  // HKLM.reg cannot be replaced when a folder of that name is in the way.
  RegistryFixtureC fixture;
  // Write creates the folders on the way, so HKLM.reg becomes a folder that is not empty, and a
  // rename cannot put a file in its place. The save fails at its last step, after the change was
  // made in memory.
  fixture.Folder().Write("registry/HKLM.reg/blocker", "x");
  RegistryC& registry = fixture.Registry();
  EXPECT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\X", "V", "1"), ERROR_WRITE_FAULT);
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\X", "V"), "<error 2>");
  // The write had to create the key X below WOW6432Node before setting its value. Taking back the
  // value alone would leave an empty key here.
  EXPECT_EQ(SubKeys(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node", KEY_WOW64_64KEY),
            "Microsoft");
  // Nothing is left behind in the folder but the lock.
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(fixture.Folder().Path() + "/registry")) {
    names.push_back(entry.path().filename().string());
  }
  // The order in which a folder is listed is not fixed, so the names are sorted before comparing.
  // A temporary file left by the failed save would appear here.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".lock", "HKLM.reg"}));
}

TEST(RegistryTest, ChangesOfAnotherProcessAreSeen) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& mine = fixture.Registry();
  // A second registry over the same folder plays the other process: it shares the files with the
  // first and nothing in memory.
  std::unique_ptr<RegistryC> theirs = fixture.Another();
  HKEY held = nullptr;
  ASSERT_EQ(mine.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tessvale Corp\\Tessvale\\Common", 0,
                         KEY_ALL_ACCESS, &held),
            ERROR_SUCCESS);
  ASSERT_EQ(WriteText(*theirs, HKEY_LOCAL_MACHINE, kCommon32, "FromThem", "1"), ERROR_SUCCESS);
  EXPECT_EQ(ReadText(mine, HKEY_LOCAL_MACHINE, kCommon32, "FromThem"), "1");
  // A write of mine keeps theirs, and my handle stays good across the re-read.
  ASSERT_EQ(mine.SetValue(held, u"FromMe", REG_SZ, "\0\0", 2), ERROR_SUCCESS);
  EXPECT_EQ(ReadText(*theirs, HKEY_LOCAL_MACHINE, kCommon32, "FromThem"), "1");
  EXPECT_EQ(ReadValue(*theirs, HKEY_LOCAL_MACHINE, kCommon32, "FromMe").status, ERROR_SUCCESS);
  // Their deletion reaches my handle.
  ASSERT_EQ(theirs->DeleteTree(HKEY_LOCAL_MACHINE, U(kCommon32).c_str()), ERROR_SUCCESS);
  EXPECT_EQ(ReadText(mine, HKEY_LOCAL_MACHINE, kCommon32, "FromThem"), "<error 2>");
  // The handle was not closed or touched by its owner, yet its key is gone. It gives the same
  // error as after a deletion in this process.
  EXPECT_EQ(mine.QueryValue(held, u"FromMe", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  mine.CloseKey(held);
}

// The folder is listed again only when its own status changed: every way
// another process changes a hive is still seen at the next read, also
// after reads that found the folder as it was.
TEST(RegistryTest, FilesChangedByAnotherProcessAreSeenWithoutTheFolderChanging) {
  const std::string kHeader =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKLM\\SOFTWARE\\Seen]\r\n";
  // Sets both the access and the modification time. The kernel's own status-change time cannot be
  // set this way and moves to the present, which still gives a change away. A check that looked at
  // size and modification time alone would miss the last case.
  const auto putBack = [](const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
  };
  struct CaseT {
    const char* what;
    // Changes the folder's hives as another process would; "old" is a
    // time long past.
    std::function<void(RegistryFixtureC&, time_t old)> change;
  };
  // Each case ends with a value "C" that did not exist before, in a.reg or in a new b.reg. They
  // differ in what gives the change away: the folder's times, a new file under an old name, or
  // only the status of one file.
  const CaseT cases[] = {
      {"a file added",
       [&](RegistryFixtureC& f, time_t) {
         f.Folder().Write("registry/b.reg", kHeader + "\"C\"=\"after\"\r\n");
       }},
      {"a file added and the folder's time put back",
       [&](RegistryFixtureC& f, time_t old) {
         f.Folder().Write("registry/b.reg", kHeader + "\"C\"=\"after\"\r\n");
         ASSERT_TRUE(putBack(f.Folder().Path() + "/registry", old));
       }},
      {"a file replaced through a new name",
       [&](RegistryFixtureC& f, time_t) {
         f.Folder().Write("registry/.a.tmp", kHeader + "\"A\"=\"after\"\r\n\"C\"=\"after\"\r\n");
         ASSERT_EQ(rename(f.HivePath(".a.tmp").c_str(), f.HivePath("a.reg").c_str()), 0);
       }},
      {"a file changed in place, its size and time kept",
       [&](RegistryFixtureC& f, time_t old) {
         const std::string path = f.HivePath("a.reg");
         // Opened without truncating, and the new text covers the old one exactly: "before" and
         // "then" have 6 + 4 letters, "after" twice has 5 + 5. Changing the wording of one text
         // means keeping the other at the same length.
         const int fd = open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         const std::string text = kHeader + "\"A\"=\"after\"\r\n\"C\"=\"after\"\r\n";
         ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
         close(fd);
         ASSERT_TRUE(putBack(path, old));
       }},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    RegistryFixtureC fixture;
    // Both texts are the same size, so the change in place keeps it.
    fixture.Folder().Write("registry/a.reg", kHeader + "\"A\"=\"before\"\r\n\"B\"=\"then\"\r\n");
    // An hour back, so that the times cannot be taken for those of a change just made.
    const time_t old = time(nullptr) - 3600;
    ASSERT_TRUE(putBack(fixture.HivePath("a.reg"), old));
    ASSERT_TRUE(putBack(fixture.Folder().Path() + "/registry", old));
    fixture.Reopen();
    RegistryC& registry = fixture.Registry();
    // The first read loads the folder; the second finds it unchanged, which is the state the
    // change below has to break through.
    for (int read = 0; read < 2; ++read) {
      EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Seen", "A", KEY_WOW64_64KEY),
                "before");
    }
    c.change(fixture, old);
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Seen", "C", KEY_WOW64_64KEY),
              "after");
  }
}

// Each save rewrites the whole hive, so two processes that read, change and write at the same time
// could each drop the other's keys. Four writers with 30 keys each must leave all 120, beside the
// keys of the fixture.
TEST(RegistryTest, ConcurrentWritersLoseNothing) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  constexpr int kWriters = 4;
  constexpr int kKeys = 30;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A process of its own: its own registry object over the same folder.
      int failures = 0;
      {
        // Made after the fork, so no writer shares a registry object or its handles with another.
        // The inner block ends the object before _exit, which would not run its destructor.
        RegistryC registry(fixture.Machine());
        for (int k = 0; k < kKeys; ++k) {
          std::string path = "SOFTWARE\\Race\\W" + std::to_string(w) + "\\K" + std::to_string(k);
          if (WriteText(registry, HKEY_LOCAL_MACHINE, path, "V", std::to_string(k)) != 0)
            ++failures;
        }
      }
      // _exit and not a return or exit: the child must not go on with the test, nor remove the
      // temporary folder its siblings still use.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Waiting for each writer before reading; the first keys missing could otherwise be ones not
    // yet written.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The fixture's registry is made anew so that the check rests on the file alone.
  fixture.Reopen();
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      std::string path = "SOFTWARE\\Race\\W" + std::to_string(w) + "\\K" + std::to_string(k);
      ASSERT_EQ(ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE, path, "V"), std::to_string(k))
          << path;
    }
  }
  // The fixture's own keys are all still there.
  EXPECT_EQ(ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE, kCommon32, "InstallDir"),
            "C:\\Program Files (x86)\\Tessvale");
}

TEST(RegistryTest, ThreadsShareOneRegistry) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& registry = fixture.Registry();
  std::vector<std::thread> threads;
  // The threads count their failures and leave the judging to the main thread, as an ASSERT would
  // only leave the lambda.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // t is taken by value, since the loop changes it while threads start. The registry and the
    // counter are shared by reference, and the join below comes before either goes out of scope.
    threads.emplace_back([&registry, &failures, t] {
      for (int k = 0; k < 10; ++k) {
        std::string path = "SOFTWARE\\Threads\\T" + std::to_string(t);
        std::string name = "V" + std::to_string(k);
        if (WriteText(registry, HKEY_CURRENT_USER, path, name, name) != ERROR_SUCCESS) ++failures;
        // Each thread has a key of its own, so it must at once read what it wrote, whatever the
        // others are saving. The listing of the merged classes adds a reader that goes through two
        // hives.
        if (ReadText(registry, HKEY_CURRENT_USER, path, name) != name) ++failures;
        if (SubKeys(registry, HKEY_CLASSES_ROOT, "").empty()) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(SubKeys(registry, HKEY_CURRENT_USER, "SOFTWARE\\Threads"), "T0,T1,T2,T3");
}

TEST(RegistryTest, LiveMachineKeepsHivesInItsOwnFolders) {
  // Only the shape: nothing is read or written.
  std::unique_ptr<MachineI> live = CreateLiveMachine();
  RegistryC registry(*live);
  std::vector<std::string> folders = registry.HiveFolders();
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders[0], "/var/lib/tessvale/registry");
  // The second folder is for the acting account's own hive. For root it is LocalSystem's and has a
  // fixed place; for another account it lies below its home, so only the end of the path is known,
  // and it may be absent.
  if (live->EffectiveUid() == 0) {
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1], "/var/lib/tessvale/registry/LocalSystem");
  } else if (folders.size() > 1) {
    const std::string tail = "/.local/share/tessvale/registry";
    EXPECT_EQ(folders[1].substr(folders[1].size() - tail.size()), tail);
  }
}

TEST(RegistryTest, MachineHivesAreReadByAllAndOwnHivesByTheirAccountAlone) {
  // A live-shaped layout in a temporary folder: root writes the machine's
  // hive and LocalSystem's; another account reads the first only, and
  // writes neither.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  TempMachineFolderC machineFolder;
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(machineFolder.Path());
  // The child below acts as another account and has to pass through this folder to reach the
  // hives. Left closed, it would fail for a reason the test is not about.
  ASSERT_EQ(chmod(machineFolder.Path().c_str(), 0755), 0);
  const std::string root = machineFolder.Path() + "/var/registry";
  const std::string data = Sz("value");
  {
    // The store is used directly, below the registry, so that the folders can be those of the live
    // layout under a root of the test's own. Changes stand between BeginWrite and EndWrite, and
    // the inner block ends the store before the child reads the files.
    HiveStoreC store(*machine, HiveStoreC::LiveFolders(root, 0, ""), 0);
    store.BeginWrite();
    RegKeyT* key = nullptr;
    bool created = false;
    // Each step runs only if the one before succeeded, and EndWrite is given the result: it saves
    // on success and hands the first error back otherwise. The two paths end in two different
    // files, one for the machine and one for the SID.
    int32_t status = store.CreatePath(store.LocalMachine(), {u"SOFTWARE", u"T"}, &key, &created);
    if (status == ERROR_SUCCESS) status = store.SetValue(key, u"A", REG_SZ, data);
    if (status == ERROR_SUCCESS) {
      status = store.CreatePath(store.UserHive(u"S-1-5-18"), {u"Software", u"T"}, &key, &created);
    }
    if (status == ERROR_SUCCESS) status = store.SetValue(key, u"Secret", REG_SZ, data);
    ASSERT_EQ(store.EndWrite(status), ERROR_SUCCESS);
  }
  struct CaseT {
    std::string path;
    uint32_t mode;
  };
  // What everybody may read is 0755 and 0644, what belongs to one account 0700 and 0600. The mask
  // 07777 in the loop includes the set-id and sticky bits, so none of these may be set either.
  const CaseT cases[] = {
      {root, 0755},
      {root + "/HKLM.reg", 0644},
      {root + "/LocalSystem", 0700},
      {root + "/LocalSystem/HKU-S-1-5-18.reg", 0600},
  };
  for (const CaseT& c : cases) {
    struct stat info {};
    ASSERT_EQ(stat(c.path.c_str(), &info), 0) << c.path;
    EXPECT_EQ(info.st_mode & 07777, c.mode) << c.path;
    EXPECT_EQ(info.st_uid, 0u) << c.path;
  }

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is changed, the process no longer has the right to
    // change its group. The code 10 cannot be mistaken for a sum of the flags 1, 2 and 4, which is
    // 7 at most.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int failures = 0;
    HiveStoreC store(*machine, HiveStoreC::LiveFolders(root, 65534, ""), 65534);
    // The store does not read the files by itself when made; without this the keys looked up next
    // would not be there.
    store.Refresh();
    RegKeyT* software = store.LocalMachine()->FindKid(u"SOFTWARE");
    RegKeyT* key = software != nullptr ? software->FindKid(u"T") : nullptr;
    if (key == nullptr || key->FindValue(u"A") < 0) failures |= 1;
    if (open((root + "/LocalSystem/HKU-S-1-5-18.reg").c_str(), O_RDONLY) >= 0) failures |= 2;
    store.BeginWrite();
    // The change in memory is let through and the refusal is expected from EndWrite, where the
    // file would be written. Without the key there is nothing to set, and EndWrite then does not
    // give the expected error either.
    int32_t status = key != nullptr ? store.SetValue(key, u"B", REG_SZ, data) : ERROR_SUCCESS;
    if (store.EndWrite(status) != ERROR_ACCESS_DENIED) failures |= 4;
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: machine hive unreadable, 2: LocalSystem's readable, "
                                       "4: machine hive writable";
  // Read by root after the child has ended: the refused value must not have reached the file by
  // another way.
  EXPECT_EQ(ReadFileText(root + "/HKLM.reg").find("\"B\""), std::string::npos);
}

TEST(RegistryTest, ASaveKeepsTheModeAndOwnerOfTheFileItReplaces) {
  // LocalSystem acts (its own hive is HKU-S-1-5-18.reg), in a plain machine
  // folder and in one laid out as the live machine.
  constexpr mode_t kNew = 0;
  struct CaseT {
    const char* name;
    bool live;
    const char* file;  // below the machine folder
    HKEY root;
    mode_t before;  // kNew: no file yet
    uid_t owner;    // of the file before the save (root's tests only)
    mode_t after;
  };
  // The test also runs without root. Cases that give the file to another owner are then passed
  // over in the loop, because only root may do that.
  const uid_t me = geteuid();
  const CaseT cases[] = {
      {"a machine hive open to every account", false, "registry/HKLM.reg", HKEY_LOCAL_MACHINE, 0644,
       me, 0644},
      {"a machine hive its administrator closed", false, "registry/HKLM.reg", HKEY_LOCAL_MACHINE,
       0640, me, 0640},
      {"a new machine hive", false, "registry/HKLM.reg", HKEY_LOCAL_MACHINE, kNew, me, 0644},
      {"a new machine hive, live layout", true, "registry/HKLM.reg", HKEY_LOCAL_MACHINE, kNew, me,
       0644},
      {"the account's own hive", false, "registry/HKU-S-1-5-18.reg", HKEY_CURRENT_USER, 0600, me,
       0600},
      {"a new own hive", false, "registry/HKU-S-1-5-18.reg", HKEY_CURRENT_USER, kNew, me, 0600},
      {"a new own hive, live layout", true, "registry/LocalSystem/HKU-S-1-5-18.reg",
       HKEY_CURRENT_USER, kNew, me, 0600},
      {"a machine hive of another owner, saved by root", false, "registry/HKLM.reg",
       HKEY_LOCAL_MACHINE, 0644, 65534, 0644},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != me && me != 0) continue;
    TempMachineFolderC folder;
    // The machine's uid is 0 whoever runs the test, so HKEY_CURRENT_USER is LocalSystem's hive and
    // the file names in the cases hold.
    folder.Write("machine.ini", std::string("[identity]\nuid = 0\n") +
                                    (c.live ? "[registry]\nlayout = live\n" : ""));
    const std::string path = folder.Path() + "/" + c.file;
    if (c.before != kNew) {
      // A file must name keys of its own root: the hive of an account may not speak for
      // HKEY_LOCAL_MACHINE, nor would the other way round fit what is tested.
      const std::string top = c.root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE\\SOFTWARE"
                                                           : "HKEY_USERS\\S-1-5-18\\Software";
      folder.Write(c.file, "Windows Registry Editor Version 5.00\r\n\r\n[" + top +
                               "\\Old]\r\n\"A\"=\"1\"\r\n\r\n");
      // Set explicitly, since the mode a new file gets depends on the umask of whoever runs the
      // test.
      ASSERT_EQ(chmod(path.c_str(), c.before), 0);
      ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    }
    std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
    RegistryC registry(*machine);
    // One spelling serves both roots because names ignore case. The save puts a new file in place
    // of the old, which would come with the writer's owner and a default mode if the old ones were
    // not carried over.
    ASSERT_EQ(WriteText(registry, c.root, "Software\\New", "V", "x"), ERROR_SUCCESS);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.after);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_NE(ReadFileText(path).find("\"V\"=\"x\""), std::string::npos);
  }
}

TEST(RegistryTest, TheWayToTheMachineHivesIsOpenAndAnUnreadableOneIsNamed) {
  // Root writes the machine hive of a machine folder laid out as the live
  // one, whose folder is the live root; another account then reads it, or
  // learns which hive or folder it may not read.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  struct CaseT {
    const char* name;
    mode_t rootBefore;  // of the live root, before root's run
    mode_t rootAfter;
    mode_t hive;             // HKLM.reg, after root's run
    const char* unreadable;  // below the live root; empty when all is read
  };
  // A folder closed to 0700 is opened to 0755 by root's write, but 0750 is taken as a decision and
  // kept. In that case the other account cannot even enter the root, so the thing named as
  // unreadable is the folder "registry" and not the hive in it.
  const CaseT cases[] = {
      {"a live root an earlier version closed", 0700, 0755, 0644, ""},
      {"a live root its administrator narrowed", 0750, 0750, 0644, "registry"},
      {"a hive closed by hand", 0755, 0755, 0600, "registry/HKLM.reg"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC folder;
    folder.Write("machine.ini", "[registry]\nlayout = live\n");
    const std::string root = folder.Path();
    ASSERT_EQ(chmod(root.c_str(), c.rootBefore), 0);
    std::unique_ptr<MachineI> machine = CreateFixtureMachine(root);
    {
      RegistryC registry(*machine);
      ASSERT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\M", "V", "machine"),
                ERROR_SUCCESS);
      // Root can read everything, so nothing is named for it whatever the modes are.
      EXPECT_EQ(registry.UnreadableMachineHives(), "");
    }
    struct stat info {};
    ASSERT_EQ(stat(root.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.rootAfter);
    ASSERT_EQ(stat((root + "/registry").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // Changed after root's run and its checks, so that the save cannot have set the mode the child
    // meets.
    ASSERT_EQ(chmod((root + "/registry/HKLM.reg").c_str(), c.hive), 0);

    const std::string unreadable = *c.unreadable ? root + "/" + c.unreadable : "";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The supplementary groups are dropped first, while the process still may. With root's group
      // kept, a folder of mode 0750 would still let the child in and the second case would test
      // nothing.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
      std::unique_ptr<MachineI> mine = CreateFixtureMachine(root);
      RegistryC registry(*mine);
      const std::string value = ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\M", "V");
      int failures = 0;
      // The value must be read exactly when nothing is unreadable: for "registry/HKLM.reg" the
      // comparison is false and empty() is false, which agrees; a value read in spite of it would
      // set the flag.
      if ((value == "machine") != unreadable.empty()) failures |= 1;
      if (registry.UnreadableMachineHives() != unreadable) failures |= 2;
      // Named once, as unreadable, not again as damaged.
      if (!registry.DamagedHives().empty()) failures |= 4;
      _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the value read is wrong, 2: the hive named is wrong, "
                                         "4: an unreadable hive named as damaged";
  }
}

TEST(RegistryTest, HeldSavesWriteEachChangedHiveOnce) {
  RegistryFixtureC fixture("windows10-xeon-workstation");
  RegistryC& registry = fixture.Registry();
  const std::string hive = fixture.HivePath("HKLM.reg");
  const std::string before = ReadFileText(hive);
  const char* held = "SOFTWARE\\Tessvale Corp\\Held";
  {
    // While the group exists, changes stay in memory and are seen by reads through this registry,
    // but not in the file. End writes them and returns the result of the save, which a destructor
    // could not report.
    RegistrySaveGroupC saves(registry);
    // A new key with two values, and a refused write between them, which
    // takes nothing held back.
    ASSERT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, held, "A", "1"), ERROR_SUCCESS);
    // This refusal must concern its own write only. If it made the registry take back unsaved
    // changes, as a failed save does, "A" would be lost with it.
    EXPECT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\BIOS",
                        "BIOSVendor", "x", KEY_WOW64_64KEY),
              ERROR_ACCESS_DENIED);
    ASSERT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, held, "B", "2"), ERROR_SUCCESS);
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, held, "A"), "1");
    EXPECT_EQ(ReadFileText(hive), before);
    EXPECT_EQ(saves.End(), ERROR_SUCCESS);
  }
  const std::string after = ReadFileText(hive);
  // The two values stand next to each other under one key, in the order they were written.
  EXPECT_NE(after.find("\"A\"=\"1\"\r\n\"B\"=\"2\""), std::string::npos);
  std::unique_ptr<RegistryC> another = fixture.Another();
  EXPECT_EQ(ReadText(*another, HKEY_LOCAL_MACHINE, held, "B"), "2");
  // Writing the same value again changes nothing and saves nothing.
  struct stat first {};
  ASSERT_EQ(stat(hive.c_str(), &first), 0);
  ASSERT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, held, "B", "2"), ERROR_SUCCESS);
  struct stat second {};
  ASSERT_EQ(stat(hive.c_str(), &second), 0);
  // A save replaces the file by a new one, which has another inode. The same inode number
  // therefore shows that no save took place, where equal contents would not.
  EXPECT_EQ(second.st_ino, first.st_ino);
}

TEST(RegistryTest, ABigUnicodeHiveSavesInPiecesAsOneText) {
  // Far more text than the save buffers at a time, UTF-16 with characters
  // beyond the basic plane: saved again unchanged, it is the same file.
  RegistryFixtureC fixture;
  std::string text(kRegFileHeader);
  text.append("\r\n");
  for (int i = 0; i < 4000; ++i) {
    char path[96];
    // Keys are saved sorted by name, so the numbers are padded: without the zeros, "Key 10" would
    // come before "Key 2" and the saved file would differ from this text.
    std::snprintf(path, sizeof path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Big\\Key %05d", i);
    RegAppendKeyLine(path, &text);
    // The emoji takes two UTF-16 units, four bytes. With thousands of them spread over the text,
    // some are likely to fall where one buffer ends and the next begins, and must not be torn
    // apart.
    RegAppendValueLines(u"Name", REG_SZ, Sz("Grüße ✓ 😀 " + std::to_string(i)), &text);
    RegAppendValueLines(u"Data", REG_BINARY, std::string(40, static_cast<char>(i)), &text);
    text.append("\r\n");
  }
  const std::string bytes = RegEncodeFile(text, RegFileEncodingT::kUtf16);
  // Guards the purpose of the test: if the text were made shorter, the save might fit into one
  // buffer and nothing would be shown.
  ASSERT_GT(bytes.size(), size_t{1} << 20);
  fixture.Folder().Write("registry/HKLM.reg", bytes);
  Touch(fixture.Registry(), HKEY_LOCAL_MACHINE, "SOFTWARE\\Big\\Key 03999", KEY_WOW64_64KEY);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both files, more than a megabyte
  // each, on a failure.
  EXPECT_TRUE(ReadFileText(fixture.HivePath("HKLM.reg")) == bytes);
}

}  // namespace

TEST(RegistryTest, MachineFolderLaidOutAsTheLiveMachine) {
  // machine.ini asks for the live layout: the machine's hives open to every
  // account, each account's own hive private in its own folder.
  struct CaseT {
    uint32_t uid;
    std::string ownHive;  // below the machine folder
  };
  // The second path needs the machine_id written below: the SID in the file name belongs to uid
  // 1000 on the machine with that id.
  const CaseT cases[] = {
      {0, "registry/LocalSystem/HKU-S-1-5-18.reg"},
      {1000, std::string("home/1000/.local/share/tessvale/registry/HKU-") + kAliceSid + ".reg"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.uid);
    TempMachineFolderC folder;
    folder.Write("machine.ini",
                 "[machine]\nmachine_id = 5c1e7a2b9d3f40e6a8b7c6d5e4f30211\n[identity]\nuid = " +
                     std::to_string(c.uid) + "\n[registry]\nlayout = live\n");
    std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
    RegistryC registry(*machine);
    ASSERT_EQ(WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\M", "V", "machine"),
              ERROR_SUCCESS);
    ASSERT_EQ(WriteText(registry, HKEY_CURRENT_USER, "Software\\U", "V", "own"), ERROR_SUCCESS);
    struct ModeT {
      std::string path;
      uint32_t mode;
      const char* holds;
    };
    // The third entry is the folder of the account's own hive, cut from its path at the last
    // slash. Each file is also searched for its value, so a hive with the right mode but written
    // to the wrong place is noticed.
    const ModeT modes[] = {
        {"registry", 0755, nullptr},
        {"registry/HKLM.reg", 0644, "\"V\"=\"machine\""},
        {c.ownHive.substr(0, c.ownHive.rfind('/')), 0700, nullptr},
        {c.ownHive, 0600, "\"V\"=\"own\""},
    };
    for (const ModeT& m : modes) {
      const std::string path = folder.Path() + "/" + m.path;
      struct stat info {};
      ASSERT_EQ(stat(path.c_str(), &info), 0) << m.path;
      EXPECT_EQ(info.st_mode & 07777, m.mode) << m.path;
      if (m.holds != nullptr) {
        EXPECT_NE(ReadFileText(path).find(m.holds), std::string::npos) << m.path;
      }
    }
    // The account's value must not have gone into the file everyone can read. The search is for
    // the bare word, so no key or value written to the machine hive in this test may contain it.
    EXPECT_EQ(ReadFileText(folder.Path() + "/registry/HKLM.reg").find("own"), std::string::npos);
    // A fresh registry, as the next process has it, sees both.
    RegistryC again(*machine);
    EXPECT_EQ(ReadText(again, HKEY_CURRENT_USER, "Software\\U", "V"), "own");
    EXPECT_EQ(ReadText(again, HKEY_LOCAL_MACHINE, "SOFTWARE\\M", "V"), "machine");
  }
}

TEST(RegistryTest, AnotherAccountsHiveIsSavedBesideItsOwn) {
  // LocalSystem writes the hive of uid 1001 on a machine laid out as the
  // live one: the key goes to that account's own folder, as that account,
  // and every other account is kept out.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  constexpr uid_t kAccount = 1001;
  struct CaseT {
    const char* name;
    bool home;
    const char* ownHive;  // the account's own file before the write; null: none
    int32_t status;
  };
  const std::string hiveFile = ".local/share/tessvale/registry/HKU-";
  // In the last case the account's own file speaks for HKEY_LOCAL_MACHINE. Such a file counts as
  // damaged: the key is not taken into the machine's registry, and the write to that folder is
  // refused with ERROR_BADKEY.
  const CaseT cases[] = {
      {"beside its own keys", true, "[HKEY_USERS\\%s\\Software\\Own]\r\n\"o\"=\"own\"\r\n",
       ERROR_SUCCESS},
      {"its first hive", true, nullptr, ERROR_SUCCESS},
      {"an account without a home", false, nullptr, ERROR_ACCESS_DENIED},
      // A file of the account's that speaks for the machine is not taken,
      // and the folder is not written while it is there.
      {"a file naming a machine key", true,
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Planted]\r\n\"p\"=\"x\"\r\n", ERROR_BADKEY},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC folder;
    folder.Write("machine.ini",
                 "[machine]\nmachine_id = 5c1e7a2b9d3f40e6a8b7c6d5e4f30211\n[identity]\nuid = 0\n"
                 "[registry]\nlayout = live\n");
    // Opened so that the children, acting as other accounts, can reach the home below it.
    // Otherwise the check that the account reads its own hive could not succeed.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
    const std::string sid = machine->SidOfUid(kAccount);
    const std::string home = folder.Path() + "/home/" + std::to_string(kAccount);
    const std::string ownPath = home + "/" + hiveFile + sid + ".reg";
    if (c.home) {
      if (c.ownHive != nullptr) {
        // The case's text names the account's key as %s.
        std::string text = c.ownHive;
        if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, sid);
        folder.Write("home/1001/" + hiveFile + sid + ".reg",
                     std::string("Windows Registry Editor Version 5.00\r\n\r\n") + text);
        ASSERT_EQ(chmod(ownPath.c_str(), 0600), 0);
        ASSERT_EQ(chmod((home + "/.local/share/tessvale/registry").c_str(), 0700), 0);
      } else {
        std::filesystem::create_directories(home);
      }
      // The test made these as root; the account has to own them, as in a real home. The iterator
      // lists what is below the folder but not the folder itself, hence the separate chown after
      // the loop.
      for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        ASSERT_EQ(lchown(entry.path().c_str(), kAccount, kAccount), 0);
      }
      ASSERT_EQ(chown(home.c_str(), kAccount, kAccount), 0);
      ASSERT_EQ(chmod(home.c_str(), 0755), 0);
    }
    {
      RegistryC registry(*machine);
      EXPECT_EQ(WriteText(registry, HKEY_USERS, sid + "\\Software\\T", "v", "set by root"),
                c.status);
      EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Planted", "p"), "<error 2>");
    }
    // With an error code, a folder that does not exist gives an empty listing where the other form
    // throws. In the refused cases the machine's folder may never have been created.
    std::error_code none;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.Path() + "/registry", none)) {
      // A result of 0 would mean a name that starts with HKU: the account's hive must not be put
      // among the machine's files as a substitute for its own folder.
      EXPECT_NE(entry.path().filename().string().rfind("HKU", 0), 0u) << entry.path();
    }
    if (c.status != ERROR_SUCCESS) continue;

    struct stat info {};
    ASSERT_EQ(stat(ownPath.c_str(), &info), 0);
    // Written by root, but with the account as owner and closed to the others. With root as owner
    // and this mode, the account could no longer read its own hive.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, kAccount);
    ASSERT_EQ(stat(ownPath.substr(0, ownPath.rfind('/')).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, kAccount);
    const std::string saved = ReadFileText(ownPath);
    EXPECT_NE(saved.find("\"v\"=\"set by root\""), std::string::npos) << saved;
    // The account's earlier value must be there exactly when there was a file before: adding a key
    // to an existing hive keeps what it held.
    EXPECT_EQ(saved.find("\"o\"=\"own\"") != std::string::npos, c.ownHive != nullptr) << saved;
    // The next process run by root reads it again.
    RegistryC again(*machine);
    EXPECT_EQ(ReadText(again, HKEY_USERS, sid + "\\Software\\T", "v"), "set by root");

    // Each account on its own: the account reads its hive as HKEY_CURRENT_USER,
    // nobody cannot open the file.
    struct ChildT {
      uid_t uid;
      bool reads;
    };
    for (const ChildT& who : {ChildT{kAccount, true}, ChildT{65534, false}}) {
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The group is changed before the user, while the process still has the right to.
        if (setgid(who.uid) != 0 || setuid(who.uid) != 0) _exit(10);
        int failures = 0;
        if ((open(ownPath.c_str(), O_RDONLY) >= 0) != who.reads) failures |= 1;
        if (who.reads) {
          // The process has changed its uid, but the fixture machine still says 0, from
          // machine.ini. Both are needed for HKEY_CURRENT_USER to mean this account. The change is
          // made in the child's copy of the machine, so the parent's next round is not affected.
          machine->SetEffectiveUid(who.uid);
          RegistryC own(*machine);
          if (ReadText(own, HKEY_CURRENT_USER, "Software\\T", "v") != "set by root") failures |= 2;
        }
        _exit(failures);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << who.uid << " 1: the file's access is wrong, "
                                        << "2: the account does not see its value";
    }
  }
}
