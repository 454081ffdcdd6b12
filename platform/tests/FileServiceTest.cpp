// The file service on temporary trees: attributes and times, deletion
// (also with empty parents and at exit), directories, sizes, unique and
// temporary names, and the posted failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "platform/FileServiceC.h"
#include "platform/tests/FileTree.h"

namespace {

using Codes = std::vector<uint32_t>;

class FileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    errors_ = getErrBuf(2);
    ASSERT_NE(errors_, nullptr);
    mark_ = errors_->GetMark();
  }
  void TearDown() override { errors_->RecoverTo(mark_); }

  Codes PostedCodes() {
    Codes codes;
    for (int32_t i = 0; i < errors_->Count(); ++i) {
      ErrEntryI* entry = errors_->GetEntry(static_cast<uint32_t>(i));
      if (entry != nullptr && entry->GetOccurrence() >= mark_) codes.push_back(entry->GetCode());
    }
    errors_->RecoverTo(mark_);
    return codes;
  }
  FileNameC N(const std::string& relative) const { return tree_.Name(relative); }

  FileTreeC tree_;
  FlnFileServiceC service_{Platform().PathMapper(), tree_.Path("pending")};
  ErrBufI* errors_ = nullptr;
  uint32_t mark_ = 0;
};

TEST_F(FileServiceTest, AttributesFollowTheLinuxEntry) {
  tree_.WriteFile("file", "12345");
  tree_.WriteFile(".hidden", "");
  tree_.WriteFile("readonly", "x");
  chmod(tree_.Path("readonly").c_str(), 0444);
  tree_.MakeDirectory("dir");
  symlink(tree_.Path("dir").c_str(), tree_.Path("dirlink").c_str());
  symlink(tree_.Path("file").c_str(), tree_.Path("filelink").c_str());
  symlink(tree_.Path("gone").c_str(), tree_.Path("dangling").c_str());
  mkfifo(tree_.Path("fifo").c_str(), 0600);

  struct CaseT {
    const char* name;
    bool exists, directory, file, hidden, readOnly;
    int32_t kind;  // of GetFileInfo, -1 for none
    int64_t size;
  } const kCases[] = {
      {"file", true, false, true, false, false, kFileInfoFile, 5},
      {".hidden", true, false, true, true, false, kFileInfoFile, 0},
      {"readonly", true, false, true, false, true, kFileInfoFile, 1},
      {"dir", true, true, false, false, false, kFileInfoDirectory, 0},
      {"dirlink", true, true, false, false, false, kFileInfoDirectory, 0},
      {"filelink", true, false, true, false, false, kFileInfoFile, 5},
      {"dangling", true, false, true, false, false, kFileInfoFile, -2},
      {"fifo", true, false, false, false, false, kFileInfoFifo, 0},
      {"missing", false, false, false, false, false, -1, -1},
  };
  for (const CaseT& c : kCases) {
    FileNameC name = N(c.name);
    EXPECT_EQ(service_.Exists(name), c.exists) << c.name;
    EXPECT_EQ(service_.IsDirectory(name), c.directory) << c.name;
    EXPECT_EQ(service_.IsFile(name), c.file) << c.name;
    EXPECT_EQ(service_.IsReadOnly(name), c.readOnly) << c.name;
    EXPECT_EQ(service_.IsHidden(name), c.hidden) << c.name;
    EXPECT_FALSE(service_.IsSystem(name)) << c.name;
    std::unique_ptr<FileInfoC> info(service_.GetFileInfo(name, false));
    if (c.kind < 0) {
      EXPECT_EQ(info, nullptr) << c.name;
    } else {
      ASSERT_NE(info, nullptr) << c.name;
      EXPECT_EQ(info->kind, c.kind) << c.name;
      if (c.size >= 0) {
        EXPECT_EQ(info->size, c.size) << c.name;
      }
    }
  }
  // Only the missing name posted: from IsHidden and IsSystem.
  EXPECT_EQ(PostedCodes(), (Codes{0x80070002u, 0xE0CB0012u, 0x80070002u, 0xE0CB0014u}));
  EXPECT_FALSE(service_.IsDirectory(FileNameC(StringC("."))));  // normalises to nothing

  EXPECT_TRUE(service_.CanRead(N("file")));
  EXPECT_TRUE(service_.CanWrite(N("file")));
  EXPECT_FALSE(service_.CanWrite(N("readonly"))) << "read-only whoever asks";
  EXPECT_FALSE(service_.CanRead(N("missing")));
}

TEST_F(FileServiceTest, ReadOnlyAndHiddenStates) {
  tree_.WriteFile("plain", "x");
  EXPECT_TRUE(service_.SetReadOnly(N("plain"), true));
  EXPECT_EQ(tree_.Mode("plain") & 0222, 0u);
  EXPECT_TRUE(service_.IsReadOnly(N("plain")));
  EXPECT_TRUE(service_.SetReadOnly(N("plain"), false));
  EXPECT_FALSE(service_.IsReadOnly(N("plain")));
  EXPECT_FALSE(service_.SetReadOnly(N("missing"), true));

  // The hidden state is the name's leading dot: asking for it as it is
  // works, changing it is not possible without a rename.
  EXPECT_EQ(service_.SetHidden(N("plain"), false), 0);
  EXPECT_EQ(service_.SetHidden(N("plain"), true), static_cast<int32_t>(0xE0CB0013));
  EXPECT_EQ(PostedCodes(), (Codes{0x80070032u, 0xE0CB0013u}));
}

TEST_F(FileServiceTest, TimesReadBackAndBadArgumentsChangeNothing) {
  tree_.WriteFile("f", "x");
  FileNameC name = N("f");
  ASSERT_EQ(service_.SetModificationTime(&name, 1234567890), 0);
  EXPECT_EQ(service_.GetModificationTime(name), 1234567890);
  EXPECT_EQ(service_.SetModificationTime(&name, -1), static_cast<int32_t>(0xE0CB000C));
  EXPECT_EQ(service_.SetModificationTime(nullptr, 5), static_cast<int32_t>(0xE0CB000C));
  EXPECT_EQ(service_.GetModificationTime(name), 1234567890);
  ASSERT_EQ(service_.SetModificationTime(&name, 0), 0);
  EXPECT_EQ(service_.GetModificationTime(name), 0);
  std::unique_ptr<FileInfoC> info(service_.GetFileInfo(name, true));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->lastWriteTime, 0);
  EXPECT_EQ(info->creationTime, service_.GetCreationTime(name));

  EXPECT_EQ(service_.SetCreationTime(&name, -1), static_cast<int32_t>(0xE0CB000D));
  EXPECT_EQ(service_.SetCreationTime(&name, 5), kStatusCreationTimeNotSettable);
  FileNameC missing = N("missing");
  EXPECT_EQ(service_.SetCreationTime(&missing, 5), static_cast<int32_t>(0x80070002));
  EXPECT_EQ(service_.SetModificationTime(&missing, 5), static_cast<int32_t>(0x80070002));
  EXPECT_EQ(service_.GetModificationTime(missing), 0);
  EXPECT_EQ(service_.GetCreationTime(missing), 0);
  EXPECT_TRUE(PostedCodes().empty()) << "time setters post nothing";
}

TEST_F(FileServiceTest, DeleteHonoursReadOnlyAndKeepsLinkTargets) {
  FileNameC missing = N("missing");
  EXPECT_TRUE(service_.Delete(&missing, false, false)) << "what is missing counts as deleted";
  EXPECT_FALSE(service_.Delete(nullptr, true, true));

  tree_.WriteFile("readonly", "x");
  chmod(tree_.Path("readonly").c_str(), 0444);
  FileNameC readOnly = N("readonly");
  EXPECT_FALSE(service_.Delete(&readOnly, false, false));
  EXPECT_TRUE(tree_.Exists("readonly"));
  EXPECT_TRUE(service_.Delete(&readOnly, true, false));
  EXPECT_FALSE(tree_.Exists("readonly"));

  tree_.MakeDirectory("target");
  tree_.WriteFile("target/keep", "x");
  symlink(tree_.Path("target").c_str(), tree_.Path("link").c_str());
  FileNameC link = N("link");
  EXPECT_TRUE(service_.Delete(&link, true, true));
  EXPECT_FALSE(tree_.Exists("link"));
  EXPECT_TRUE(tree_.Exists("target/keep")) << "a link goes, its target stays";

  tree_.MakeDirectory("tree");
  tree_.MakeDirectory("tree/sub");
  tree_.WriteFile("tree/sub/f", "x");
  tree_.WriteFile("tree/g", "x");
  chmod(tree_.Path("tree/g").c_str(), 0444);
  FileNameC folder = N("tree");
  EXPECT_FALSE(service_.Delete(&folder, false, false)) << "not empty, not recursive";
  EXPECT_FALSE(service_.Delete(&folder, false, true)) << "a read-only file inside";
  EXPECT_TRUE(tree_.Exists("tree/g"));
  EXPECT_TRUE(service_.Delete(&folder, true, true));
  EXPECT_FALSE(tree_.Exists("tree"));
  EXPECT_TRUE(PostedCodes().empty());
}

TEST_F(FileServiceTest, DeleteWithEmptyParentsStopsAtAnyEntry) {
  struct CaseT {
    const char* extra;  // a further file, or null
    const char* stop;
    std::vector<const char*> gone;
    std::vector<const char*> kept;
  } const kCases[] = {
      {nullptr, "b", {"a/b/c/f", "a/b/c"}, {"a/b"}},
      {nullptr, "A", {"a/b/c/f", "a/b/c", "a/b"}, {"a"}},          // the stop name ignores case
      {nullptr, nullptr, {"a/b/c/f", "a/b/c", "a/b", "a"}, {""}},  // up to the tree's root
      // An empty file is an entry like any other: its folder stays.
      {"a/b/empty", nullptr, {"a/b/c/f", "a/b/c"}, {"a/b", "a/b/empty"}},
  };
  for (const CaseT& c : kCases) {
    FileTreeC tree;
    tree.MakeDirectory("a");
    tree.MakeDirectory("a/b");
    tree.MakeDirectory("a/b/c");
    tree.WriteFile("a/b/c/f", "data");
    if (c.extra != nullptr) tree.WriteFile(c.extra, "");
    // Without a stop name of its own the walk stops at the tree's root.
    std::string root = tree.Root().substr(tree.Root().rfind('/') + 1);
    std::string stop = c.stop != nullptr ? c.stop : root;
    service_.DeleteWithEmptyParents(tree.Name("a/b/c/f"), StringC::FromUtf8(stop));
    for (const char* gone : c.gone) EXPECT_FALSE(tree.Exists(gone)) << gone << " stop " << stop;
    for (const char* kept : c.kept) EXPECT_TRUE(tree.Exists(kept)) << kept << " stop " << stop;
  }
}

TEST_F(FileServiceTest, CreateDirectoryWithParents) {
  EXPECT_FALSE(service_.CreateDirectory(FileNameC(StringC("C:\\")), true));
  EXPECT_FALSE(service_.CreateDirectory(FileNameC(StringC("\\\\server\\share")), true));
  EXPECT_TRUE(service_.CreateDirectory(FileNameC(StringC(".")), false)) << "empty name";
  EXPECT_TRUE(service_.CreateDirectory(N(""), false)) << "an existing folder";
  tree_.WriteFile("file", "");
  EXPECT_FALSE(service_.CreateDirectory(N("file"), false));
  EXPECT_FALSE(service_.CreateDirectory(N("x/y"), false));
  EXPECT_TRUE(service_.CreateDirectory(N("x/y/z"), true));
  EXPECT_TRUE(service_.IsDirectory(N("x/y/z")));
  EXPECT_EQ(tree_.Mode("x"), 0700u);
  EXPECT_EQ(tree_.Mode("x/y/z"), 0700u);
}

TEST_F(FileServiceTest, SizesOfFilesAndTrees) {
  int32_t count = 5;
  EXPECT_EQ(service_.GetSize(N("missing"), &count), -1);
  EXPECT_EQ(count, -1);
  tree_.MakeDirectory("empty");
  EXPECT_EQ(service_.GetSize(N("empty"), &count), 0);
  EXPECT_EQ(count, 0);
  tree_.MakeDirectory("t");
  tree_.MakeDirectory("t/sub");
  tree_.WriteFile("t/a", "123");
  tree_.WriteFile("t/sub/b", "4567");
  tree_.WriteFile("t/sub/c", "");
  // A link back up the tree is entered once at most.
  symlink(tree_.Path("t").c_str(), tree_.Path("t/sub/loop").c_str());
  EXPECT_EQ(service_.GetSize(N("t"), &count), 7);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(service_.GetSize(N("t/a"), &count), 3);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(service_.GetSize(N("t/a"), nullptr), 3);
}

TEST_F(FileServiceTest, UniqueNamesSkipTakenOnesQuietly) {
  // The same seed again gives the same numbers, so the first names the
  // service draws can be taken beforehand.
  std::srand(7);
  std::vector<int> first;
  for (int i = 0; i < 3; ++i) first.push_back(std::rand() & 0x7FFF);
  for (int number : first) tree_.WriteFile("u" + std::to_string(number) + ".tmp", "taken");
  std::srand(7);
  FileNameC directory(StringC::FromUtf8(tree_.Root()));
  std::unique_ptr<FileNameC> made(
      service_.CreateUniqueFile(&directory, StringC("u"), StringC(".tmp"), true));
  ASSERT_NE(made, nullptr);
  struct stat info {};
  std::string path = "/" + made->GetRest().ToStdString();
  for (char& c : path)
    if (c == '\\') c = '/';
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(made->IsWithin(directory));
  EXPECT_TRUE(PostedCodes().empty()) << "the skipped names leave no entries";

  std::unique_ptr<FileNameC> unmade(
      service_.CreateUniqueFile(&directory, StringC("v"), StringC(""), false));
  ASSERT_NE(unmade, nullptr);
  EXPECT_FALSE(service_.Exists(*unmade)) << "without create nothing is made";

  FileNameC missing = N("no/such/folder");
  EXPECT_EQ(service_.CreateUniqueFile(&missing, StringC("w"), StringC(""), true), nullptr);
  EXPECT_EQ(PostedCodes(), (Codes{0x80070002u, 0xE0CB0010u}));
}

// Sets TMP for one test and puts it back.
class ScopedTmpC {
 public:
  explicit ScopedTmpC(const std::string& value) {
    const char* old = std::getenv("TMP");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TMP", value.c_str(), 1);
  }
  ~ScopedTmpC() {
    if (had_)
      setenv("TMP", old_.c_str(), 1);
    else
      unsetenv("TMP");
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST_F(FileServiceTest, TemporaryNamesAreCreatedPrivately) {
  {
    ScopedTmpC tmp(tree_.Root());
    std::unique_ptr<FileNameC> name(service_.GetTempFileName(StringC("VRD")));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->IsWithin(FileNameC(StringC::FromUtf8(tree_.Root()))));
    EXPECT_EQ(name->GetBaseName(StringC()).Left(3).ToStdString(), "VRD");
    EXPECT_TRUE(service_.IsFile(*name)) << "made at once, so nobody else can take the name";
    std::unique_ptr<FileNameC> other(service_.GetTempFileName(StringC("VRD")));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(name->GetName(), other->GetName());
    std::unique_ptr<FileStreamC> stream(
        service_.OpenStream(*name, kOpenExisting, kAccessWrite, 0, false));
    EXPECT_NE(stream, nullptr) << "callers open the file that exists";
  }
  // A TMP open to others is not used.
  tree_.MakeDirectory("shared");
  chmod(tree_.Path("shared").c_str(), 0777);
  ScopedTmpC tmp(tree_.Path("shared"));
  std::unique_ptr<FileNameC> name(service_.GetTempFileName(StringC("VRD")));
  ASSERT_NE(name, nullptr);
  EXPECT_FALSE(name->IsWithin(FileNameC(StringC::FromUtf8(tree_.Path("shared")))));
  FileNameC made(*name);
  EXPECT_TRUE(service_.Delete(&made, false, false));
}

TEST_F(FileServiceTest, DeleteOnExitRemovesWhenTheServiceEnds) {
  tree_.MakeDirectory("scratch");
  tree_.WriteFile("scratch/f", "x");
  tree_.WriteFile("loose", "x");
  {
    FlnFileServiceC service(Platform().PathMapper(), std::string());
    FileNameC scratch = N("scratch");
    FileNameC loose = N("loose");
    service.DeleteOnExit(&scratch);
    service.DeleteOnExit(&loose);
    service.DeleteOnExit(nullptr);
    EXPECT_TRUE(tree_.Exists("scratch/f"));
  }
  EXPECT_FALSE(tree_.Exists("scratch"));
  EXPECT_FALSE(tree_.Exists("loose"));
}

TEST_F(FileServiceTest, NamesAndFolders) {
  tree_.WriteFile("f", "x");
  std::unique_ptr<FileNameC> shortName(service_.GetShortPath(N("f")));
  ASSERT_NE(shortName, nullptr);
  EXPECT_EQ(shortName->GetName(), N("f").GetName());
  tree_.MakeDirectory("sub");
  EXPECT_EQ(service_.GetShortPath(N("sub/x")), nullptr) << "sub/x does not exist";
  EXPECT_EQ(PostedCodes(), Codes{0x80070002u});
  std::unique_ptr<FileNameC> longName(service_.GetLongPath(N("sub/../f")));
  ASSERT_NE(longName, nullptr);
  EXPECT_EQ(longName->GetName(), N("f").GetName());
  EXPECT_EQ(service_.GetLongPath(N("missing")), nullptr);
  EXPECT_EQ(PostedCodes(), Codes{0x80070002u});

  std::unique_ptr<FileNameArrayC> drives(service_.ListDrives());
  ASSERT_NE(drives, nullptr);
  bool hasC = false;
  for (uint32_t i = 0; i < drives->Count(); ++i)
    hasC |= drives->GetAt(i)->GetName().ToStdString() == "C:\\";
  EXPECT_TRUE(hasC);

  std::unique_ptr<FileNameC> before(service_.GetCurrentDirectory());
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(service_.SetCurrentDirectory(N("missing")), static_cast<int32_t>(0xE0CB0011));
  EXPECT_EQ(PostedCodes(), (Codes{0x80070002u, 0xE0CB0011u}));
  ASSERT_EQ(service_.SetCurrentDirectory(N("sub")), 0);
  std::unique_ptr<FileNameC> inside(service_.GetCurrentDirectory());
  EXPECT_TRUE(inside != nullptr && service_.Exists(FileNameC(StringC("f"))) == false);
  EXPECT_TRUE(service_.Exists(FileNameC(StringC("..\\f"))));
  ASSERT_EQ(service_.SetCurrentDirectory(*before), 0);
}

TEST_F(FileServiceTest, FreeSpaceOfTheNearestExistingFolder) {
  struct statvfs volume {};
  ASSERT_EQ(statvfs(tree_.Root().c_str(), &volume), 0);
  FileNameC below = N("not/there/file");
  int64_t free = service_.GetFreeSpace(&below);
  EXPECT_GT(free, 0);
  // Other writers may change the figure a little between the two reads.
  int64_t expected = static_cast<int64_t>(volume.f_bavail) * static_cast<int64_t>(volume.f_frsize);
  EXPECT_NEAR(static_cast<double>(free), static_cast<double>(expected), 64.0 * 1024 * 1024);
  EXPECT_EQ(service_.GetFreeSpace(nullptr), 0);
}

TEST_F(FileServiceTest, InUseMeansLockedOrNotWritable) {
  tree_.WriteFile("f", "x");
  EXPECT_FALSE(service_.IsInUse(N("f")));
  int holder = open(tree_.Path("f").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_TRUE(service_.IsInUse(N("f")));
  close(holder);
  EXPECT_FALSE(service_.IsInUse(N("f")));
  EXPECT_FALSE(service_.IsInUse(N("")));
  EXPECT_FALSE(service_.IsInUse(N("missing")));
}

TEST_F(FileServiceTest, FixedSlots) {
  EXPECT_EQ(service_.ReservedCall24(N("a"), N("b")), 120);
  EXPECT_FALSE(service_.ReservedTest13(N("a")));
  EXPECT_EQ(service_.ReservedQuery4(N("a")), nullptr);

  EXPECT_EQ(service_.RevertWow64Redirection(nullptr), static_cast<int32_t>(0x80004005))
      << "nothing to revert before a disable";
  EXPECT_NE(GetFileService(), nullptr);
  EXPECT_EQ(GetFileService(), GetFileService());
}

}  // namespace
