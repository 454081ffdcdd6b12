// Program start: a hidden tool with captured output and its logged exit
// code, exact words for the child, the "App Paths" retry, the fall-back to
// xdg-open for documents and addresses (a fake xdg-open on PATH), and the
// mapping of start failures to results.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "os/machine/Machine.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryAnsi.h"
#include "os/registry/RegistryC.h"
#include "platform/streams/MemoryStreamC.h"
#include "platform/tests/FileTree.h"
#include "platform/toolkit/wyk_ListC.h"
#include "platform/toolkit/wyk_StartProgram.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TestLogC.h"

namespace {

// Starts programs through wyk_StartProgram and checks the result, the exit code, the captured
// output and the log lines against each other. WY_CHILD_TOOL is the child: depending on its first
// word it prints its arguments, exits with a given code or prints variables. Where the desktop
// opener could be called, a fake xdg-open is put first on PATH and the file it writes shows what
// reached it. The last test sets a host channel on a context, and the same call then goes to that
// host instead of a child process.
std::string Text(MemoryStreamC& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetBuffer()),
                     static_cast<size_t>(stream.GetSize()));
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// PATH with a folder in front for the test's length.
class ScopedPathC {
 public:
  explicit ScopedPathC(const std::string& folder) {
    const char* old = std::getenv("PATH");
    // Remembered apart from the text, so that a PATH that was unset is unset again and not left as
    // an empty one.
    had_ = old != nullptr;
    if (had_) old_ = old;
    // Changes the environment of the whole process, so children started meanwhile see it too. The
    // folder goes first so that its xdg-open is found before a real one.
    setenv("PATH", (folder + ":" + old_).c_str(), 1);
  }
  ~ScopedPathC() {
    if (had_) {
      setenv("PATH", old_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

// A fake xdg-open in the tree that appends its arguments, each followed
// by "|", to the file "opened".
void WriteFakeOpener(const FileTreeC& tree) {
  // The stream is a temporary, closed at the end of this statement, so the script is complete
  // before it is made executable. Quoting "$@" keeps an argument with spaces as one entry before
  // its "|".
  std::ofstream(tree.Path("xdg-open"))
      << "#!/bin/sh\nprintf '%s|' \"$@\" >> " << tree.Path("opened") << "\nexit 0\n";
  ASSERT_EQ(chmod(tree.Path("xdg-open").c_str(), 0755), 0);
}

TEST(StartProgramTest, RunsAToolHiddenAndCapturesItsOutput) {
  CapturedLogC log;
  MemoryStreamC out(0);
  int32_t exitCode = -1;
  // Covers the splitting rules: quotes group words, \" is a literal quote, a backslash before a
  // space is an ordinary character, "" is an empty argument, and single quotes have no meaning.
  std::string command = std::string("\"") + WY_CHILD_TOOL + "\" args \"a b\" \"say \\\"hi\\\"\" " +
                        "C:\\dir\\ \"\" 'single'";
  EXPECT_EQ(wyk_StartProgram(command.c_str(), nullptr, &exitCode, true, true, false, nullptr, &out,
                             nullptr, false),
            kStartSucceeded);
  EXPECT_EQ(exitCode, 0);
  // The child prints each argument in brackets on its own line, so a wrong split shows up as an
  // extra, missing or changed line.
  EXPECT_EQ(Text(out), "[a b]\n[say \"hi\"]\n[C:\\dir\\]\n[]\n['single']\n");
  // The three lines of one start: the request (0x8A), the result of the start (0x8B) and the
  // child's exit code (0x8E).
  EXPECT_TRUE(log.Has(0xE002008Au, "Execute \"" + command + "\"")) << log.All();
  EXPECT_TRUE(log.Has(0xE002008Bu, "Execute returned \"Started Successfully\". ")) << log.All();
  EXPECT_TRUE(log.Has(0xE002008Eu, "Command \"" + command + "\" returned exit code 0"))
      << log.All();
  // The category is stored as a number; 'G' compares as 71.
  EXPECT_EQ(log.lines.front().category, 'G');
}

TEST(StartProgramTest, ReportsTheExitCodeAndIgnoresAnInputStream) {
  CapturedLogC log;
  MemoryStreamC in(0);
  ASSERT_EQ(in.write("ignored", 7), 0);
  MemoryStreamC out(0);
  int32_t exitCode = -1;
  std::string command = std::string(WY_CHILD_TOOL) + " exit 3";
  // The result tells only whether the program started: a child that exits with 3 still counts as
  // kStartSucceeded, and its code comes back through exitCode.
  EXPECT_EQ(wyk_StartProgram(command.c_str(), nullptr, &exitCode, true, false, false, &in, &out,
                             nullptr, false),
            kStartSucceeded);
  EXPECT_EQ(exitCode, 3);
  EXPECT_TRUE(log.Has(0xE002008Eu, "Command \"" + command + "\" returned exit code 3"));
}

TEST(StartProgramTest, EnvironmentFromVariables) {
  wyk_VariableListC variables;
  variables.Insert(new wyk_VariableC("WY_CHILD_SETTING", "from the list", true, true));
  MemoryStreamC out(0);
  int32_t exitCode = -1;
  std::string command = std::string(WY_CHILD_TOOL) + " env WY_CHILD_SETTING PATH";
  ASSERT_EQ(wyk_StartProgram(command.c_str(), &variables, &exitCode, true, false, false, nullptr,
                             &out, nullptr, false),
            kStartSucceeded);
  std::string text = Text(out);
  EXPECT_NE(text.find("WY_CHILD_SETTING=from the list\n"), std::string::npos) << text;
  // The variable list is added to the inherited environment and does not replace it, so PATH is
  // still there.
  EXPECT_NE(text.find("PATH="), std::string::npos) << "the process environment comes along";
}

TEST(StartProgramTest, MissingProgramFailsWithoutTheShell) {
  FileTreeC tree;
  ASSERT_TRUE(tree.Valid());
  // The fake opener is in place so that a wrong hand-over would leave the file "opened" behind;
  // its absence is the proof at the end.
  WriteFakeOpener(tree);
  ScopedPathC path(tree.Root());
  CapturedLogC log;
  std::string command = "wy-no-such-program-here --flag";
  EXPECT_EQ(wyk_StartProgram(command.c_str(), nullptr, nullptr, false, false, false, nullptr,
                             nullptr, nullptr, false),
            kStartFileNotFound);
  // The HRESULT form of Win32 error 2, ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(wyk_LastStartError(), static_cast<int32_t>(0x80070002));
  EXPECT_TRUE(log.Has(0xE002008Bu, "Execute returned \"File Not Found:" + command + "\". "))
      << log.All();
  EXPECT_FALSE(std::ifstream(tree.Path("opened")).good())
      << "a program name never reaches the shell";
}

TEST(StartProgramTest, DocumentsAndAddressesGoToTheDesktopOpener) {
  FileTreeC tree;
  ASSERT_TRUE(tree.Valid());
  WriteFakeOpener(tree);
  std::ofstream(tree.Path("report.txt")) << "text";
  ScopedPathC path(tree.Root());

  int32_t exitCode = -1;
  std::string document = tree.Path("report.txt");
  EXPECT_EQ(wyk_StartProgram(document.c_str(), nullptr, &exitCode, false, false, false, nullptr,
                             nullptr, nullptr, false),
            kStartSucceeded);
  EXPECT_EQ(exitCode, 0);
  // Read straight after the call, so the start must not return before the opener has finished.
  EXPECT_EQ(ReadFile(tree.Path("opened")), document + "|");

  // The ";" and "?" arrive unchanged inside a single argument, which shows that the address is not
  // split or expanded on the way.
  EXPECT_EQ(wyk_StartProgram("https://example.test/a;b?c=1", nullptr, &exitCode, false, false, true,
                             nullptr, nullptr, nullptr, false),
            kStartSucceeded);
  EXPECT_EQ(ReadFile(tree.Path("opened")), document + "|https://example.test/a;b?c=1|");

  // Neither an address of another kind nor a missing file is opened.
  EXPECT_EQ(wyk_StartProgram("ftp://example.test/x.txt", nullptr, nullptr, false, false, true,
                             nullptr, nullptr, nullptr, false),
            kStartFailed);
  // The two refusals differ: an address of an unsupported kind is kStartFailed, a missing document
  // is kStartFileNotFound.
  EXPECT_EQ(wyk_StartProgram(tree.Path("absent.doc").c_str(), nullptr, nullptr, false, false, false,
                             nullptr, nullptr, nullptr, false),
            kStartFileNotFound);
  // The same text as before the two refused starts, so neither ran the opener.
  EXPECT_EQ(ReadFile(tree.Path("opened")), document + "|https://example.test/a;b?c=1|");
}

TEST(StartProgramTest, AppPathsRegistrationRetriesTheStart) {
  TempMachineFolderC folder;
  // Declared after the folder it works in, so it is gone before the folder is. The registry
  // written below is the one the start looks in.
  ScopedPlatformC scope(folder.Path());
  RegistryI& registry = scope.Get().Registry();
  HKEY key = nullptr;
  // As on 64-bit Windows, the 32-bit view has its own CurrentVersion key;
  // "App Paths" below it is shared by both views.
  ASSERT_EQ(
      RegCreateKeyExA(registry, HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // Closed here because the next call reuses the same variable for another key.
  registry.CloseKey(key);
  ASSERT_EQ(RegCreateKeyExA(registry, HKEY_LOCAL_MACHINE,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\wytool.exe",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::string program = WY_CHILD_TOOL;
  const char extra[] = "/opt/wy-extra";
  // The empty name is the key's default value, which holds the program to run. Both stored sizes
  // include the terminating zero, as REG_SZ data does.
  ASSERT_EQ(RegSetValueExA(registry, key, "", 0, REG_SZ,
                           reinterpret_cast<const uint8_t*>(program.c_str()),
                           static_cast<uint32_t>(program.size() + 1)),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(registry, key, "Path", 0, REG_SZ,
                           reinterpret_cast<const uint8_t*>(extra), sizeof extra),
            ERROR_SUCCESS);
  registry.CloseKey(key);

  std::string resolvedPath;
  // "wytool" finds the key "wytool.exe". Only the first word is replaced, the arguments stay as
  // typed, and the "Path" value comes back separately.
  EXPECT_EQ(wyk_ResolveAppPath("wytool env PATH", &resolvedPath), program + " env PATH");
  EXPECT_EQ(resolvedPath, extra);
  // A name that already has a directory is returned unchanged, although its last part is
  // registered.
  EXPECT_EQ(wyk_ResolveAppPath("C:\\x\\wytool.exe a", &resolvedPath), "C:\\x\\wytool.exe a");

  MemoryStreamC out(0);
  int32_t exitCode = -1;
  ASSERT_EQ(wyk_StartProgram("wytool env PATH", nullptr, &exitCode, true, false, false, nullptr,
                             &out, nullptr, false),
            kStartSucceeded);
  std::string text = Text(out);
  // rfind from position 0 tests whether the text starts with "PATH=".
  EXPECT_EQ(text.rfind("PATH=", 0), 0u) << text;
  // The registered folder is added to the end of the child's PATH, after a ";", so it is the last
  // thing on the line.
  EXPECT_NE(text.find(";/opt/wy-extra\n"), std::string::npos) << text;
}

TEST(StartProgramTest, CommandWordsAndResults) {
  std::string ending;
  // A name without an ending counts as a program, and the ending comes back empty.
  EXPECT_TRUE(wyk_IsProgramName("tool -x", &ending));
  EXPECT_EQ(ending, "");
  EXPECT_TRUE(wyk_IsProgramName("\"C:\\My Tools\\Run.EXE\" a", &ending));
  // The ending is returned in the case it was written in, although it is matched without regard to
  // case.
  EXPECT_EQ(ending, ".EXE");
  EXPECT_FALSE(wyk_IsProgramName("notes.txt", &ending));
  // Leading spaces are skipped, but the quotes stay part of the word.
  EXPECT_EQ(wyk_FirstWord("  \"a b\" c"), "\"a b\"");
  std::string directory, file, parameters;
  // The directory keeps its last backslash, the file loses its quotes, and the parameters keep the
  // space in front of them.
  wyk_SplitForShell("\"C:\\docs\\my file.txt\" -p", &directory, &file, &parameters);
  EXPECT_EQ(directory, "C:\\docs\\");
  EXPECT_EQ(file, "my file.txt");
  EXPECT_EQ(parameters, " -p");
  // Several statuses share a result: 0x800700C1 and 0x8007047E both give 3. Statuses without a
  // result of their own give 1, as 0x80070057 and 0xE1AC0001 do.
  struct Row {
    uint32_t status;
    int32_t result;
  } rows[] = {{0, 0},          {0x80070002, 4}, {0x80070003, 5}, {0x80070005, 7}, {0x80070008, 2},
              {0x800700C1, 3}, {0x8007047E, 3}, {0x80070057, 1}, {0xE1AC0001, 1}};
  for (const Row& row : rows) {
    EXPECT_EQ(wyk_ResultOfStatus(static_cast<int32_t>(row.status)), row.result) << row.status;
  }
  EXPECT_EQ(wyk_SecondsToMilliseconds(3), 3000u);
}

}  // namespace

#include "foundation/context/HostChannelI.h"
#include "foundation/context/WYContextC.h"

namespace {

// A host that answers program starts and environment reads from a table.
class FakeHostC final : public HostChannelI {
 public:
  virtual ~FakeHostC() = default;
  bool Send(void* record) override {
    // Returns before anything is recorded, so a failed request does not appear in requests.
    if (failing) return false;
    uint32_t code = 0;
    std::memcpy(&code, record, sizeof code);
    requests.push_back(code);
    // Only a start request (code 1) carries a command, as text right after the four-byte code.
    if (code == 1) lastCommand = static_cast<char*>(record) + 4;
    return true;
  }
  void BeginAccountCall() override {}
  void EndAccountCall() override {}
  bool Receive(void* record) override {
    auto* bytes = static_cast<char*>(record);
    uint32_t code = 0;
    // The reply depends on the request code still in the record, so the caller has to pass the
    // same buffer it gave to Send.
    std::memcpy(&code, bytes, sizeof code);
    if (code == 1) {
      // A start is answered in place: a 1 at byte 4 and the exit code 7 at byte 8, with the code
      // in front left as it was.
      bytes[4] = 1;
      int32_t exit = 7;
      std::memcpy(bytes + 8, &exit, sizeof exit);
    } else if (code == 6) {
      // Copied out first, because the answer is written over the same bytes.
      std::string name = bytes + 4;
      uint32_t answer = 7;
      std::memcpy(bytes, &answer, sizeof answer);
      std::strcpy(bytes + 4, name == "KNOWN" ? "from the host" : "");
    }
    return true;
  }
  bool failing = false;
  std::vector<uint32_t> requests;
  std::string lastCommand;
};

TEST(StartProgramHostTest, HostRunsTheCommandAndAnswersVariables) {
  // Removes contexts left by earlier tests, so that the one made next is the one the start finds.
  WYContextC::DeleteAllContextsForTest();
  auto* context = new WYContextC();
  FakeHostC host;
  context->SetHostChannel(&host);
  {
    CapturedLogC log;
    int32_t exitCode = -1;
    // No tool.exe exists here; success and exit code 7 both come from the host's reply.
    EXPECT_EQ(wyk_StartProgram("tool.exe /x", nullptr, &exitCode, true, true, false, nullptr,
                               nullptr, nullptr, false),
              kStartSucceeded);
    EXPECT_EQ(exitCode, 7);
    EXPECT_EQ(host.lastCommand, "tool.exe /x");
    EXPECT_TRUE(log.Has(0xE002008Eu, "Command \"tool.exe /x\" returned exit code 7")) << log.All();

    ASSERT_NE(wyk_GetEnv("KNOWN"), nullptr);
    EXPECT_STREQ(wyk_GetEnv("KNOWN"), "from the host");
    EXPECT_EQ(wyk_GetEnv("UNKNOWN"), nullptr) << "an empty answer is not set";

    host.failing = true;
    // Emptied so that the count below covers the second start alone.
    log.lines.clear();
    // When the host cannot be reached the start fails outright. A local attempt would have ended
    // in kStartFileNotFound instead.
    EXPECT_EQ(wyk_StartProgram("tool.exe", nullptr, nullptr, true, true, false, nullptr, nullptr,
                               nullptr, false),
              kStartFailed);
    EXPECT_FALSE(log.Has(0xE002008Bu, "Execute returned \"Unspecified Failure\". ")) << log.All();
    EXPECT_EQ(log.lines.size(), 1u) << "only the request is logged";
  }
  // Deleted while the host on the stack still exists, since the context holds a pointer to it.
  delete context;
}

}  // namespace
