// Opening the program's own output files: what is emptied, appended to or
// refused, in a private and in a world-writable folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/files/PrivateFile.h"
#include "common/tests/TraceTestSupport.h"

namespace {

// Keeps the permission bits together with set-user-id, set-group-id and sticky, and drops the file
// type. A path that cannot be read gives 0, which cannot be taken for the expected 0600.
unsigned ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Each case builds its own tree with a precious file beside the output folder, opens the target,
// and checks that the precious file is untouched whether or not the open was allowed.
TEST(PrivateFileTest, EmptiesOnlyAFileThatPassedTheChecks) {
  enum SetupE { kNew, kOwnFile, kHardLink, kFifo };
  struct CaseT {
    const char* title;
    SetupE setup;
    bool shared;
    PrivateFileModeE mode;
    bool opened;
    const char* afterward;  // the target's text after writing "new\n"
  } const kCases[] = {
      {"new file, shared folder", kNew, true, PrivateFileModeE::kTruncate, true, "new\n"},
      {"own file emptied, shared", kOwnFile, true, PrivateFileModeE::kTruncate, true, "new\n"},
      {"own file emptied, private", kOwnFile, false, PrivateFileModeE::kTruncate, true, "new\n"},
      {"own file appended, shared", kOwnFile, true, PrivateFileModeE::kAppend, true, "old\nnew\n"},
      {"hard link, shared", kHardLink, true, PrivateFileModeE::kTruncate, false, nullptr},
      {"FIFO, shared", kFifo, true, PrivateFileModeE::kTruncate, false, nullptr},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.title);
    TempTreeC folder;
    std::string victim = folder / "victim";
    WriteWholeFile(victim, "precious\n");
    std::string dir = folder / "out";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    if (c.shared) {
      // mkdir's mode is narrowed by the umask, so a separate chmod gives the exact bits: writable
      // for everyone, with the sticky bit.
      ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    }
    std::string target = dir + "/file.txt";
    if (c.setup == kOwnFile) WriteWholeFile(target, "old\n");
    if (c.setup == kHardLink) {
      // The target is now a second name of the precious file, so emptying it before checking would
      // destroy that file's text.
      ASSERT_EQ(link(victim.c_str(), target.c_str()), 0);
    }
    if (c.setup == kFifo) {
      // Nobody reads the other end. A plain blocking open for writing would wait here for ever, so
      // the refusal has to come without such a wait.
      ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    }
    int fd = -1;
    EXPECT_EQ(OpenPrivateFile(target, c.mode, false, &fd) == 0, c.opened);
    // Checked before anything is written: truncation during the open would already show here.
    EXPECT_EQ(ReadWholeFile(victim), "precious\n");
    if (!c.opened) {
      // A refused open must not hand out a descriptor.
      EXPECT_EQ(fd, -1);
      continue;
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "new\n", 4), 4);
    close(fd);
    // For a file holding "old", truncating leaves "new" alone and appending leaves both lines,
    // which tells the two modes apart.
    EXPECT_EQ(ReadWholeFile(target), c.afterward);
    if (c.setup == kNew) {
      // A file the function creates is readable and writable for its owner alone, even in a folder
      // open to everyone.
      EXPECT_EQ(ModeOf(target), 0600u);
    }
  }
}

}  // namespace
