// Compressing the inventory file and tidying the upload directory, on real
// files in a private temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/tests/PostedForTest.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "tests/support/ChildRun.h"
#include "tests/support/TempTreeC.h"
#include "tracker/stage/GzipFile.h"

extern char** environ;

namespace {

FileNameC Name(const std::string& path) { return FileNameC(StringC::FromUtf8(path)); }

// The decompressed bytes of a gzip file; "<bad>" when zlib refuses it.
std::string Gunzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return "<bad>";
  std::string out;
  char block[4096];
  int count = 0;
  while ((count = gzread(file, block, sizeof block)) > 0)
    out.append(block, static_cast<size_t>(count));
  int error = Z_OK;
  gzerror(file, &error);
  gzclose(file);
  return count < 0 || error != Z_OK ? "<bad>" : out;
}

std::string Bytes(size_t size) {
  std::string text;
  uint32_t seed = 12345;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += static_cast<char>((seed >> 16) & 0x7F);
  }
  return text;
}

TEST(GzipFileTest, CompressesToAGzipFileWithoutNameOrTime) {
  struct CaseT {
    const char* label;
    std::string content;
  };
  const CaseT cases[] = {
      {"empty source", ""},
      {"less than a block", "<Inventory/>\r\n"},
      {"exactly one block", std::string(512, 'x')},
      {"many blocks", Bytes(70000)},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.label);
    TempTreeC tree("wy-gzip");
    const std::string source = tree.WriteFile("m.wyi", c.content);
    const std::string target = tree.Path("a.wyi.gz");
    ASSERT_EQ(GzipFile(source.c_str(), target.c_str()), 0);
    EXPECT_EQ(Gunzip(target), c.content);
    EXPECT_EQ(tree.Mode("a.wyi.gz"), 0600u);
    const std::string bytes = tree.ReadFile("a.wyi.gz");
    ASSERT_GE(bytes.size(), 10u);
    // Magic, deflate, no flags (so no file name), time 0.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
    // The same input gives the same bytes.
    const std::string again = tree.Path("b.wyi.gz");
    ASSERT_EQ(GzipFile(source.c_str(), again.c_str()), 0);
    EXPECT_EQ(tree.ReadFile("b.wyi.gz"), bytes);
  }
}

// An inventory's worth of records, alike enough to compress as one does.
std::string InventoryText(size_t size) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<Inventory>\r\n";
  uint32_t seed = 77;
  for (int i = 0; text.size() < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += "<Content MD5=\"" + std::to_string(seed) + std::to_string(seed ^ 0x5A5A5A5Au) +
            "\" Size=\"" + std::to_string(seed % 65536) + "\"><Instance Path=\"C:\\d" +
            std::to_string(i / 200) + "\\f" + std::to_string(i) + ".bin\"/></Content>\r\n";
  }
  text.resize(size);
  return text;
}

// gzip -t's exit status on the file, -1 when it did not run.
int GzipTest(const std::string& path) {
  const char* argv[] = {"gzip", "-t", path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "gzip", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GzipFileTest, PiecesOnWorkersMakeOneStreamOfTheSourcesBytes) {
  struct CaseT {
    const char* label;
    size_t size;
  };
  // Around the smallest source cut into pieces, a source whose last piece
  // is empty, and several pieces per worker with a short last one.
  const CaseT cases[] = {
      {"below the pieces' threshold", 256 * 1024 - 1},
      {"whole pieces only", 256 * 1024},
      {"many pieces", 5 * 1024 * 1024 + 12345},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.label);
    TempTreeC tree("wy-gzip");
    const std::string content = InventoryText(c.size);
    const std::string source = tree.WriteFile("m.wyi", content);
    ASSERT_EQ(GzipFileInPieces(source.c_str(), tree.Path("a.wyi.gz").c_str(), 4), 0);
    EXPECT_EQ(Gunzip(tree.Path("a.wyi.gz")), content);
    EXPECT_EQ(GzipTest(tree.Path("a.wyi.gz")), 0);
    EXPECT_EQ(tree.Mode("a.wyi.gz"), 0600u);
    const std::string bytes = tree.ReadFile("a.wyi.gz");
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
    // Compressed as well as one stream, near enough.
    ASSERT_EQ(GzipFile(source.c_str(), tree.Path("one.gz").c_str()), 0);
    EXPECT_LT(bytes.size(), tree.ReadFile("one.gz").size() * 101 / 100);
    // The same bytes however many workers share the pieces.
    ASSERT_EQ(GzipFileInPieces(source.c_str(), tree.Path("b.wyi.gz").c_str(), 2), 0);
    EXPECT_EQ(tree.ReadFile("b.wyi.gz"), bytes);
  }
}

// The copy made from the bytes as a file is written is what compressing
// the written file gives, however the bytes are handed in and whenever
// the workers start (with the first piece when a long file is expected);
// a file too small for pieces, or workers at most 1, makes no copy.
TEST(GzipFileTest, ACopyMadeWhileWritingIsTheCompressedFile) {
  struct CaseT {
    const char* label;
    size_t size;
    size_t handed;  // bytes per Copy call
    unsigned workers;
    bool made;
    uint64_t expected = 0;  // the size the copy is told to expect
  };
  const CaseT cases[] = {
      {"below the pieces' threshold", 256 * 1024 - 1, 65536, 4, false},
      {"whole pieces only", 256 * 1024, 65536, 4, true},
      {"many pieces in odd handfuls", 5 * 1024 * 1024 + 12345, 7919, 4, true},
      {"many pieces in large blocks", 3 * 1024 * 1024 + 1, 1024 * 1024, 2, true},
      {"one worker", 1024 * 1024, 65536, 1, false},
      {"a long file expected", 5 * 1024 * 1024 + 12345, 7919, 4, true, 5 * 1024 * 1024},
      {"a long file expected, a short one written", 300 * 1024, 65536, 4, true, 5 * 1024 * 1024},
      {"a long file expected, too short for pieces", 100 * 1024, 65536, 4, false, 5 * 1024 * 1024},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.label);
    TempTreeC tree("wy-gzip");
    const std::string content = InventoryText(c.size);
    const std::string source = tree.WriteFile("m.wyi", content);
    GzipCopyC copy(c.workers, c.expected);
    for (size_t at = 0; at < content.size(); at += c.handed) {
      copy.Copy(content.data() + at, std::min(c.handed, content.size() - at));
    }
    EXPECT_EQ(copy.SourceSize(), content.size());
    ASSERT_EQ(copy.Finish(), c.made);
    ASSERT_EQ(GzipFileInPieces(source.c_str(), tree.Path("file.gz").c_str(), c.workers), 0);
    if (c.made) {
      ASSERT_EQ(copy.WriteTo(tree.Path("copy.gz").c_str()), 0);
      EXPECT_TRUE(tree.ReadFile("copy.gz") == tree.ReadFile("file.gz"));
      EXPECT_EQ(tree.Mode("copy.gz"), 0600u);
    } else {
      EXPECT_EQ(copy.WriteTo(tree.Path("copy.gz").c_str()), Z_ERRNO);
      EXPECT_FALSE(tree.Exists("copy.gz"));
    }
    // The stage writes the copy only when it took the whole file, and
    // else compresses the file.
    const PathMapperC& mapper = Platform().PathMapper();
    ASSERT_EQ(GzipInventoryFile(mapper, Name(source), Name(tree.Path("a.gz")), c.workers, &copy),
              0);
    EXPECT_TRUE(tree.ReadFile("a.gz") == tree.ReadFile("file.gz"));
    const std::string longer = tree.WriteFile("longer.wyi", content + "\r\n");
    ASSERT_EQ(GzipInventoryFile(mapper, Name(longer), Name(tree.Path("b.gz")), c.workers, &copy),
              0);
    EXPECT_TRUE(Gunzip(tree.Path("b.gz")) == content + "\r\n");
  }
}

// GzipFileInPieces in a child whose files may not grow beyond limit bytes,
// so that a write fails part-way; its result.
int GzipUnderFileSizeLimit(const std::string& source, const std::string& target, unsigned workers,
                           rlim_t limit) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit cap{limit, limit};
    setrlimit(RLIMIT_FSIZE, &cap);
    const int result = GzipFileInPieces(source.c_str(), target.c_str(), workers);
    (void)!write(pipeFds[1], &result, sizeof result);
    _exit(0);
  }
  close(pipeFds[1]);
  int result = 1;
  if (read(pipeFds[0], &result, sizeof result) != sizeof result) result = 1;
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return result;
}

TEST(GzipFileTest, AWriteFailingPartWayLeavesNoArchive) {
  TempTreeC tree("wy-gzip");
  const std::string source = tree.WriteFile("m.wyi", InventoryText(4 * 1024 * 1024));
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    const std::string target = tree.Path("a" + std::to_string(workers) + ".gz");
    // The whole archive is about 800 KB; the disk takes 100 KB of it.
    EXPECT_EQ(GzipUnderFileSizeLimit(source, target, workers, 100000), Z_ERRNO);
    EXPECT_FALSE(tree.Exists("a" + std::to_string(workers) + ".gz"));
  }
}

TEST(GzipFileTest, FailuresAreNeverSuccess) {
  TempTreeC tree("wy-gzip");
  const std::string source = tree.WriteFile("m.wyi", "data");
  tree.MakeDirectory("folder");
  // A source that opens but cannot be read: the read error is not the end.
  EXPECT_EQ(GzipFile(tree.Path("folder").c_str(), tree.Path("t1.gz").c_str()), Z_ERRNO);
  EXPECT_EQ(GzipFile(tree.Path("missing").c_str(), tree.Path("t2.gz").c_str()), -1);
  EXPECT_FALSE(tree.Exists("t2.gz"));
  EXPECT_EQ(GzipFile(source.c_str(), tree.Path("no/such/t3.gz").c_str()), -1);
  EXPECT_EQ(GzipFile(nullptr, tree.Path("t4.gz").c_str()), -1);
}

TEST(GzipFileTest, InventoryFileFailureIsTheCompressionStatus) {
  TempTreeC tree("wy-gzip");
  const std::string source = tree.WriteFile("m.wyi", "<Inventory/>");
  tree.MakeDirectory("folder");
  const PathMapperC& mapper = Platform().PathMapper();
  {
    PostedWatchC posted;
    // A missing target folder is made, private.
    EXPECT_EQ(GzipInventoryFile(mapper, Name(source), Name(tree.Path("up/load/a.wyi.gz"))), 0);
    EXPECT_EQ(Gunzip(tree.Path("up/load/a.wyi.gz")), "<Inventory/>");
    EXPECT_EQ(tree.Mode("up/load"), 0700u);
    EXPECT_TRUE(posted.Codes().empty());
  }
  struct CaseT {
    const char* label;
    std::string source;
    std::string target;
  };
  const CaseT cases[] = {
      {"read error", tree.Path("folder"), tree.Path("t.gz")},
      {"missing source", tree.Path("missing"), tree.Path("t.gz")},
      {"empty source name", "", tree.Path("t.gz")},
      {"empty target name", source, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.label);
    PostedWatchC posted;
    EXPECT_EQ(GzipInventoryFile(mapper, Name(c.source), Name(c.target)), kStatusCompressInventory);
    EXPECT_EQ(posted.Codes(),
              std::vector<uint32_t>{static_cast<uint32_t>(kStatusCompressInventory)});
    EXPECT_EQ(posted.LastText(), "Ferrowind could not compress the inventory.");
  }
}

// A compressed copy the upload folder does not take (its file system takes
// only part of the file, the folder refuses the account) is told naming
// the file, the folder and why, which the user can mend: not as a
// compression that failed. No part of it is left.
TEST(GzipFileTest, AnUploadFolderThatTakesNoCopyIsToldWithFolderAndCause) {
  TempTreeC tree("wy-gzip");
  ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
  const std::string source = tree.WriteFile("m.wyi", text);
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  tree.MakeDirectory("up");
  ASSERT_EQ(chmod(tree.Path("up").c_str(), 0755), 0);
  const std::string said = tree.WriteFile("said.txt", "");
  ASSERT_EQ(chmod(said.c_str(), 0666), 0);
  struct CaseT {
    const char* label;
    bool unprivileged;  // as nobody, to whom the folder is closed
    rlim_t limit;       // the most a file may take
    const char* cause;
  };
  const CaseT cases[] = {
      {"the file system takes part of it", false, 512, std::strerror(EFBIG)},
      {"the folder refuses the account", true, RLIM_INFINITY, std::strerror(EACCES)},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.unprivileged && geteuid() != 0) continue;
    const std::string target = tree.Path("up/m.wyi.gz");
    const int32_t status = RunInChild(
        [] {},
        [&] {
          PostedWatchC posted;
          const int32_t result =
              GzipInventoryFile(Platform().PathMapper(), Name(source), Name(target));
          WriteWholeFile(said, posted.LastText() + "\n" + std::to_string(posted.Codes().size()));
          return result;
        },
        c.unprivileged, c.limit);
    EXPECT_EQ(status, kTrkStatusUploadCopyNotWritten);
    EXPECT_EQ(ReadWholeFile(said), std::string("Could not write the compressed inventory '") +
                                       target + "' in the folder '" + tree.Path("up") +
                                       "': " + c.cause + ".\n1");
    EXPECT_FALSE(tree.Exists("up/m.wyi.gz"));
  }
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  std::vector<std::string> listed;
  EXPECT_EQ(ListDirectoryNames(folder, &listed), kErrorSuccess);
  names.insert(listed.begin(), listed.end());
  return names;
}

TEST(GzipFileTest, CleaningKeepsTheNewUploadAndEverythingNotAnInventory) {
  TempTreeC tree("wy-clean");
  const char* removed[] = {"old.wyi", "older.wyi.gz", "CAPS.WYI.GZ", "vrd123.wyi.gz.tmp",
                           "vrd9.wyi.tmp"};
  const char* kept[] = {"new.wyi.gz",      "analysis.vsa", "notes.txt",       "vrd5.txt.tmp",
                        "tmp1.wyi.gz.tmp", "wyi",          "vrd77.wyi.gz.tmp"};
  for (const char* name : removed) tree.WriteFile(std::string("up/") + name, "x");
  for (const char* name : kept) tree.WriteFile(std::string("up/") + name, "x");
  tree.MakeDirectory("up/folder.wyi");
  // Another run is still compressing into this one: it holds it as its
  // writer does (WriterHoldC), a lock on its open file.
  const int writing = open(tree.Path("up/vrd77.wyi.gz.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writing, 0);
  ASSERT_EQ(flock(writing, LOCK_EX | LOCK_NB), 0);
  FlnFileServiceC service(Platform().PathMapper(), tree.Path("pending"));
  ASSERT_EQ(CleanUploadDirectory(service, Name(tree.Path("up")), Name(tree.Path("up/new.wyi.gz")),
                                 StringC("wyi", "ascii"), StringC("gz", "ascii")),
            0);
  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert("folder.wyi");
  EXPECT_EQ(Names(tree.Path("up")), expected);
  close(writing);

  EXPECT_EQ(CleanUploadDirectory(service, Name(tree.Path("missing")), Name(""),
                                 StringC("wyi", "ascii"), StringC("gz", "ascii")),
            kComFail);
  // Without an inventory extension nothing could be told apart.
  EXPECT_EQ(CleanUploadDirectory(service, Name(tree.Path("up")), Name(""), StringC(),
                                 StringC("gz", "ascii")),
            kComFail);
  EXPECT_EQ(Names(tree.Path("up")), expected);
}

// The upload just queued stays whatever its name holds: a control byte,
// which a listing spells otherwise than the name it was queued by (a tab
// it does not). Older inventories beside it still go.
TEST(GzipFileTest, CleaningKeepsTheNewUploadWhateverBytesItsNameHolds) {
  const char* names[] = {"up\x01.wyi.gz", "M\x1F on h\x7F.wyi.gz", "tab\there.wyi.gz"};
  for (const char* name : names) {
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    TempTreeC tree("wy-clean");
    tree.WriteFile(std::string("up/") + name, "x");
    tree.WriteFile("up/old.wyi.gz", "x");
    FlnFileServiceC service(Platform().PathMapper(), tree.Path("pending"));
    ASSERT_EQ(CleanUploadDirectory(service, Name(tree.Path("up")),
                                   Name(tree.Path(std::string("up/") + name)),
                                   StringC("wyi", "ascii"), StringC("gz", "ascii")),
              0);
    EXPECT_EQ(Names(tree.Path("up")), std::set<std::string>{name});
  }
}

}  // namespace
