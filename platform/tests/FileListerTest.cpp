// Directory listers on temporary trees: kinds of entries, depth-first
// order, flags, link loops, receivers that steer the walk, folders that
// cannot be opened (also by an unprivileged account), and the folder
// reader underneath.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "platform/FileSystemCalls.h"
#include "platform/listers/DirReader.h"
#include "platform/listers/FileFindListerC.h"
#include "platform/listers/FileListerC.h"
#include "platform/listers/FileListingC.h"
#include "platform/streams/FileStatusCodes.h"
#include "platform/tests/FileTree.h"
#include "tests/support/StalledFuseMountC.h"

namespace {

enum TreeOptions { kPlain = 0, kLinks = 1, kLocked = 2 };

// top/
//   a.log  x.LOG  fifo.log (FIFO)  sock (socket)  empty/
//   sub/c.log  sub/deep/d.log
//   with kLinks: file-link -> a.log, dangling -> missing, loop -> .,
//                sub/back -> ..
//   with kLocked: locked/inner.txt, locked being mode 000
class TempTree : public FileTreeC {
 public:
  explicit TempTree(int options) : FileTreeC("/tmp") {
    if (!Valid()) return;
    chmod(Root().c_str(), 0755);  // an unprivileged walker must reach it
    WriteFile("a.log", "aaaa");
    WriteFile("x.LOG", "x");
    MakeOpenDirectory("empty");
    MakeOpenDirectory("sub");
    WriteFile("sub/c.log", "c");
    MakeOpenDirectory("sub/deep");
    WriteFile("sub/deep/d.log", "d");
    mkfifo(Path("fifo.log").c_str(), 0644);
    MakeSocket("sock");
    if ((options & kLinks) != 0) {
      symlink("a.log", Path("file-link").c_str());
      symlink("missing", Path("dangling").c_str());
      symlink(".", Path("loop").c_str());
      symlink("..", Path("sub/back").c_str());
    }
    if ((options & kLocked) != 0) {
      MakeOpenDirectory("locked");
      WriteFile("locked/inner.txt", "i");
      chmod(Path("locked").c_str(), 0);
    }
  }

  FileNameC Name(const std::string& relative = "") const {
    return relative.empty() ? FileNameC(StringC::FromUtf8(Root())) : FileTreeC::Name(relative);
  }

 private:
  void MakeOpenDirectory(const std::string& relative) { mkdir(Path(relative).c_str(), 0755); }
  void MakeSocket(const std::string& relative) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Path(relative).c_str());
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
  }
};

struct EntryT {
  std::string name;  // normalised text
  int32_t kind;      // -1 without information
  bool isDirectory;
  bool operator==(const EntryT&) const = default;
};

void PrintTo(const EntryT& entry, std::ostream* out) {
  *out << "{" << entry.name << ", " << entry.kind << (entry.isDirectory ? ", dir}" : "}");
}

// The name as the lister built it ("deep\.." stays as it is).
std::string Text(const FileNameC& name) { return name.GetName().ToStdString(); }

// Pulls with Next and NextName side by side (two listers) to the end.
std::vector<EntryT> PullAll(const FileNameC& directory, int32_t flags, int32_t* end) {
  std::vector<EntryT> entries;
  FileListerI* byInfo = new FileListerC(directory, flags);
  FileListerI* byName = new FileListerC(directory, flags);
  for (;;) {
    FileNameC* name = nullptr;
    FileInfoC* info = nullptr;
    const int32_t status = byInfo->Next(&name, &info);
    FileNameC* sameName = nullptr;
    bool isDirectory = false;
    const int32_t sameStatus = byName->NextName(&sameName, &isDirectory);
    EXPECT_EQ(status, sameStatus);
    std::unique_ptr<FileNameC> nameOwner(name), sameOwner(sameName);
    std::unique_ptr<FileInfoC> infoOwner(info);
    if (status != 0) {
      *end = status;
      return entries;  // both listers are gone now
    }
    if (name == nullptr) continue;
    EXPECT_EQ(Text(*name), Text(*sameName));
    entries.push_back({Text(*name), info != nullptr ? info->kind : -1, isDirectory});
    if (entries.size() > 1000) {
      ADD_FAILURE() << "the walk does not end";
      (void)byInfo->Stop();
      (void)byName->Stop();
      return entries;
    }
  }
}

std::vector<std::string> Names(const std::vector<EntryT>& entries) {
  std::vector<std::string> names;
  for (const EntryT& e : entries) names.push_back(e.name);
  return names;
}

std::string LastComponent(const std::string& name) {
  const size_t slash = name.rfind('\\');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

TEST(FileListerTest, ReportsEveryEntryWithItsOwnKind) {
  TempTree tree(kLinks);
  ASSERT_TRUE(tree.Valid());
  int32_t end = 0;
  std::vector<EntryT> entries = PullAll(tree.Name(), kFileListRelative, &end);
  EXPECT_EQ(end, kStatusEndOfListing);
  std::sort(entries.begin(), entries.end(),
            [](const EntryT& a, const EntryT& b) { return a.name < b.name; });
  const std::vector<EntryT> expected = {
      {"a.log", kFileInfoFile, false},
      {"dangling", kFileInfoSymbolicLink, false},
      {"empty", kFileInfoDirectory, true},
      {"fifo.log", kFileInfoFifo, false},
      {"file-link", kFileInfoSymbolicLink, false},
      // A link to a directory is a link, which the walk treats as a
      // directory.
      {"loop", kFileInfoSymbolicLink, true},
      {"sock", kFileInfoSocket, false},
      {"sub", kFileInfoDirectory, true},
      {"x.LOG", kFileInfoFile, false},
  };
  EXPECT_EQ(entries, expected);

  // A link carries its target's size.
  FileListerI* lister = new FileListerC(tree.Name(), kFileListRelative);
  FileNameC* name = nullptr;
  FileInfoC* info = nullptr;
  while (lister->Next(&name, &info) == 0) {
    std::unique_ptr<FileNameC> nameOwner(name);
    std::unique_ptr<FileInfoC> infoOwner(info);
    if (name != nullptr && Text(*name) == "file-link") {
      EXPECT_EQ(info->size, 4);
    }
  }
}

TEST(FileListerTest, DescendsDepthFirstAndEntersEachLinkTargetOnce) {
  TempTree tree(kLinks);
  ASSERT_TRUE(tree.Valid());
  int32_t end = 0;
  const std::vector<EntryT> entries =
      PullAll(tree.Name(), kFileListDescend | kFileListRelative, &end);
  EXPECT_EQ(end, kStatusEndOfListing);
  const std::vector<std::string> names = Names(entries);

  // Every directory is followed by its whole contents, before its later
  // siblings.
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string prefix = entries[i].name + "\\";
    size_t j = i + 1;
    while (j < names.size() && names[j].rfind(prefix, 0) == 0) ++j;
    for (size_t k = j; k < names.size(); ++k) {
      EXPECT_NE(names[k].rfind(prefix, 0), 0u) << names[k] << " is cut off from " << prefix;
    }
    const size_t slash = names[i].rfind('\\');
    if (slash != std::string::npos) {
      const std::string parent = names[i].substr(0, slash);
      EXPECT_TRUE(std::find(names.begin(), names.begin() + static_cast<long>(i), parent) !=
                  names.begin() + static_cast<long>(i))
          << names[i] << " comes before its directory";
    }
  }
  // "loop" and "sub\back" both lead to the top: the first one met is
  // reported and entered, the other neither (wherever it is met).
  const auto links = std::count_if(names.begin(), names.end(), [](const std::string& n) {
    return LastComponent(n) == "loop" || LastComponent(n) == "back";
  });
  EXPECT_EQ(links, 1);
  // So the tree is listed twice: once by its own path, once through the
  // link.
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return LastComponent(n) == "d.log"; }),
            2);
  EXPECT_TRUE(std::find(names.begin(), names.end(), "sub\\deep\\d.log") != names.end());
}

TEST(FileListerTest, FullNamesAndReportedParents) {
  TempTree tree(kPlain);
  ASSERT_TRUE(tree.Valid());
  int32_t end = 0;
  std::vector<EntryT> entries = PullAll(tree.Name("sub"), kFileListDescend, &end);
  std::vector<std::string> names = Names(entries);
  std::sort(names.begin(), names.end());
  const std::string sub = Text(tree.Name("sub"));
  EXPECT_EQ(names,
            (std::vector<std::string>{sub + "\\c.log", sub + "\\deep", sub + "\\deep\\d.log"}));

  // ".." comes as a directory and is never entered; "." never comes.
  entries =
      PullAll(tree.Name("sub"), kFileListDescend | kFileListRelative | kFileListReportParent, &end);
  std::sort(entries.begin(), entries.end(),
            [](const EntryT& a, const EntryT& b) { return a.name < b.name; });
  const std::vector<EntryT> expected = {
      {"..", kFileInfoDirectory, true},      {"c.log", kFileInfoFile, false},
      {"deep", kFileInfoDirectory, true},    {"deep\\..", kFileInfoDirectory, true},
      {"deep\\d.log", kFileInfoFile, false},
  };
  EXPECT_EQ(entries, expected);
}

TEST(FileListerTest, EndsAndFailuresOfPulledListings) {
  TempTree tree(kPlain);
  ASSERT_TRUE(tree.Valid());
  struct EndCase {
    const char* what;
    std::string directory;
    std::vector<int32_t> statuses;  // of the calls up to the last
  };
  const std::vector<EndCase> cases = {
      {"empty directory", tree.Path("empty"), {kStatusEndOfListing}},
      {"missing directory", tree.Path("missing"), {0, ENOENT}},
      {"a file", tree.Path("a.log"), {0, ENOTDIR}},
      {"a FIFO", tree.Path("fifo.log"), {0, ENOTDIR}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    FileListerI* lister = new FileListerC(FileNameC(StringC::FromUtf8(c.directory)), 0);
    for (int32_t expected : c.statuses) {
      FileNameC* name = nullptr;
      FileInfoC* info = nullptr;
      EXPECT_EQ(lister->Next(&name, &info), expected);
      EXPECT_EQ(name, nullptr);
      EXPECT_EQ(info, nullptr);
    }
    // The lister deleted itself; the leak checker would notice otherwise.
  }

  // A walk a failure stopped goes on after ClearStatus.
  FileListerI* lister = new FileListerC(tree.Name("missing"), 0);
  FileNameC* name = nullptr;
  bool isDirectory = false;
  EXPECT_EQ(lister->NextName(&name, &isDirectory), 0);
  lister->ClearStatus();
  EXPECT_EQ(lister->NextName(&name, &isDirectory), kStatusEndOfListing);
}

TEST(FileListerTest, StopAndSkipDirectory) {
  TempTree tree(kPlain);
  ASSERT_TRUE(tree.Valid());
  FileListerI* lister = new FileListerC(tree.Name(), kFileListDescend | kFileListRelative);
  std::vector<std::string> names;
  for (;;) {
    FileNameC* name = nullptr;
    bool isDirectory = false;
    if (lister->NextName(&name, &isDirectory) != 0) break;
    std::unique_ptr<FileNameC> owner(name);
    names.push_back(Text(*name));
    if (names.back() == "sub") {
      EXPECT_EQ(lister->SkipDirectory(), 0);
    }
  }
  EXPECT_TRUE(std::find(names.begin(), names.end(), "sub") != names.end());
  EXPECT_TRUE(std::find(names.begin(), names.end(), "sub\\c.log") == names.end());
  EXPECT_TRUE(std::find(names.begin(), names.end(), "a.log") != names.end());

  lister = new FileListerC(tree.Name(), kFileListDescend);
  FileNameC* name = nullptr;
  FileInfoC* info = nullptr;
  ASSERT_EQ(lister->Next(&name, &info), 0);
  delete name;
  delete info;
  EXPECT_EQ(lister->Stop(), kStatusEndOfListing);
}

// Records what a lister pushes and answers as told.
class RecordingSinkC : public FileListSinkI {
 public:
  int32_t AddFile(FileNameC* name) override { return Record("F", name, kFileInfoFile); }
  int32_t AddDirectory(FileNameC* name) override { return Record("D", name, kFileInfoDirectory); }
  int32_t AddOther(FileNameC* name, int32_t kind) override { return Record("O", name, kind); }
  int32_t OnError(FileNameC* directory, int32_t errorNumber) override {
    events.push_back("E " + Text(*directory) + " " + std::to_string(errorNumber));
    return errorAnswer;
  }

  std::map<std::string, int32_t> answers;  // by name; 0 otherwise
  int32_t errorAnswer = kFileListGoOn;
  std::vector<std::string> events;
  std::vector<std::string> names;
  std::map<std::string, int32_t> kinds;

 private:
  int32_t Record(const char* what, FileNameC* name, int32_t kind) {
    const std::string text = Text(*name);
    delete name;
    events.push_back(std::string(what) + " " + text);
    names.push_back(text);
    kinds[text] = kind;
    const auto answer = answers.find(text);
    return answer != answers.end() ? answer->second : kFileListGoOn;
  }
};

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(FileListerTest, ReceiverAnswersSteerTheWalk) {
  TempTree tree(kLinks);
  ASSERT_TRUE(tree.Valid());
  const int32_t flags = kFileListDescend | kFileListRelative;
  {
    RecordingSinkC sink;
    sink.answers["loop"] = kFileListSkip;
    sink.answers["sub\\back"] = kFileListSkip;
    EXPECT_EQ((new FileListerC(tree.Name(), flags))->ListAll(&sink), 0);
    // Nothing that is not a plain file reaches AddFile.
    EXPECT_EQ(sink.kinds["fifo.log"], kFileInfoFifo);
    EXPECT_EQ(sink.kinds["sock"], kFileInfoSocket);
    EXPECT_EQ(sink.kinds["file-link"], kFileInfoSymbolicLink);
    EXPECT_EQ(sink.kinds["dangling"], kFileInfoSymbolicLink);
    EXPECT_TRUE(Has(sink.events, "D sub"));
    EXPECT_TRUE(Has(sink.events, "F sub\\deep\\d.log"));
    EXPECT_TRUE(Has(sink.events, "D loop") || Has(sink.events, "D sub\\back"));
    EXPECT_EQ(std::count_if(sink.names.begin(), sink.names.end(),
                            [](const std::string& n) { return LastComponent(n) == "d.log"; }),
              1)
        << "a skipped link is not entered";
  }
  {
    RecordingSinkC sink;
    sink.answers["sub"] = kFileListSkip;
    EXPECT_EQ((new FileListerC(tree.Name(), flags))->ListAll(&sink), 0);
    EXPECT_TRUE(Has(sink.names, "sub"));
    EXPECT_FALSE(Has(sink.names, "sub\\c.log"));
  }
  {
    // Leaving "sub" at its first entry skips its other entries only.
    RecordingSinkC sink;
    sink.answers["sub\\c.log"] = kFileListLeaveDirectory;
    sink.answers["sub\\deep"] = kFileListLeaveDirectory;
    sink.answers["sub\\back"] = kFileListLeaveDirectory;
    EXPECT_EQ((new FileListerC(tree.Name(), kFileListDescend | kFileListRelative))->ListAll(&sink),
              0);
    const auto inSub = std::count_if(sink.names.begin(), sink.names.end(),
                                     [](const std::string& n) { return n.rfind("sub\\", 0) == 0; });
    EXPECT_EQ(inSub, 1);
    EXPECT_TRUE(Has(sink.names, "a.log"));
    EXPECT_TRUE(Has(sink.names, "empty"));
  }
  {
    // Stopping at the first entry: that step still succeeds, the next one
    // reports the end and the lister is gone.
    RecordingSinkC sink;
    for (const char* name :
         {"a.log", "x.LOG", "sub", "empty", "fifo.log", "sock", "file-link", "dangling", "loop"}) {
      sink.answers[name] = kFileListStop;
    }
    FileListerI* lister = new FileListerC(tree.Name(), flags);
    EXPECT_EQ(lister->Step(&sink), 0);
    EXPECT_EQ(lister->Step(&sink), kStatusEndOfListing);
    EXPECT_EQ(sink.names.size(), 1u);
  }
}

TEST(FileListerTest, WithoutLinksALinkToADirectoryIsReportedAndNotEntered) {
  TempTree tree(kLinks);
  ASSERT_TRUE(tree.Valid());
  RecordingSinkC sink;
  EXPECT_EQ((new FileListerC(tree.Name(), kFileListDescend | kFileListRelative | kFileListNoLinks))
                ->ListAll(&sink),
            0);
  EXPECT_TRUE(Has(sink.events, "O loop"));
  EXPECT_TRUE(Has(sink.events, "O sub\\back"));
  EXPECT_EQ(sink.kinds["loop"], kFileInfoSymbolicLink);
  EXPECT_TRUE(Has(sink.events, "F sub\\deep\\d.log"));
  EXPECT_EQ(std::count_if(sink.names.begin(), sink.names.end(),
                          [](const std::string& n) { return n.find("loop\\") == 0; }),
            0);
}

// Every entry's record as the lister gives it: name, kind and attributes.
// Every entry's name and attributes, in the walk's order; the walk skips
// the folders whose name starts with skipped (none when it is empty).
std::vector<std::string> Records(const FileNameC& directory, int32_t flags,
                                 const std::string& skipped = "") {
  std::vector<std::string> records;
  FileListerI* lister = new FileListerC(directory, flags);
  FileNameC* name = nullptr;
  FileInfoC* info = nullptr;
  while (lister->Next(&name, &info) == 0) {
    std::unique_ptr<FileNameC> nameOwner(name);
    std::unique_ptr<FileInfoC> infoOwner(info);
    if (name == nullptr) continue;
    if (!skipped.empty() && info != nullptr && info->kind == kFileInfoDirectory &&
        LastComponent(Text(*name)).rfind(skipped, 0) == 0) {
      (void)lister->SkipDirectory();
    }
    std::string record = Text(*name);
    if (info != nullptr) {
      record += " " + std::to_string(info->kind) + " " + std::to_string(info->size) + " " +
                std::to_string(info->inode) + " " + std::to_string(info->writeNanoseconds) + " " +
                std::to_string(info->changeNanoseconds);
    }
    records.push_back(record);
  }
  return records;
}

TEST(FileListerTest, AttributesReadAheadAreEachEntrysOwn) {
  // Folders of many files of distinct sizes, one with a folder amid its
  // files, so the walk leaves a folder read ahead and comes back to it.
  TempTree tree(kLinks);
  ASSERT_TRUE(tree.Valid());
  mkdir(tree.Path("many").c_str(), 0755);
  mkdir(tree.Path("many/inner").c_str(), 0755);
  for (int i = 0; i < 300; ++i) {
    tree.WriteFile("many/f" + std::to_string(i), std::string(static_cast<size_t>(i), 'x'));
    if (i % 3 == 0) {
      tree.WriteFile("many/inner/g" + std::to_string(i), std::string(static_cast<size_t>(i), 'y'));
    }
  }
  for (const int32_t flags : {kFileListDescend | kFileListRelative,
                              kFileListDescend | kFileListRelative | kFileListNoLinks}) {
    SCOPED_TRACE(flags);
    const std::vector<std::string> own = Records(tree.Name(), flags);
    // The same records, in the same order, read ahead or not (in the
    // walk's folder, or below it too), twice over.
    for (const int32_t ahead : {kFileListStatAhead, kFileListStatAhead | kFileListStatAheadBelow}) {
      EXPECT_EQ(Records(tree.Name(), flags | ahead), own);
      EXPECT_EQ(Records(tree.Name(), flags | ahead), own);
    }
  }
  // And each size is the one its name was written with.
  FileListerI* lister = new FileListerC(tree.Name("many"), kFileListDescend | kFileListStatAhead);
  FileNameC* name = nullptr;
  FileInfoC* info = nullptr;
  int files = 0;
  while (lister->Next(&name, &info) == 0) {
    std::unique_ptr<FileNameC> nameOwner(name);
    std::unique_ptr<FileInfoC> infoOwner(info);
    if (name == nullptr || info == nullptr || info->kind != kFileInfoFile) continue;
    const std::string base = LastComponent(Text(*name));
    EXPECT_EQ(info->size, std::stoll(base.substr(1))) << base;
    ++files;
  }
  EXPECT_EQ(files, 400);
}

// The room read ahead for one folder serves the next: folders whose files
// have the same names and other sizes still give each entry its own
// attributes, those the walk reads itself included.
TEST(FileListerTest, FoldersReadAheadOneAfterAnotherGiveTheirOwnAttributes) {
  TempTree tree(kLinks);
  ASSERT_TRUE(tree.Valid());
  for (int folder = 0; folder < 12; ++folder) {
    const std::string path = "d" + std::to_string(folder);
    mkdir(tree.Path(path).c_str(), 0755);
    for (int i = 0; i < 60; ++i) {
      const auto size = static_cast<size_t>((folder * 7 + i) % 97);
      tree.WriteFile(path + "/f" + std::to_string(i), std::string(size, 'x'));
    }
  }
  const int32_t flags = kFileListDescend | kFileListRelative | kFileListNoLinks;
  const std::vector<std::string> own = Records(tree.Name(), flags);
  ASSERT_GE(own.size(), 12u * 61u);
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(Records(tree.Name(), flags | kFileListStatAhead), own);
    EXPECT_EQ(Records(tree.Name(), flags | kFileListStatAhead | kFileListStatAheadBelow), own);
  }
}

// Read ahead below the walk's folder, the thread goes as far ahead as it
// may and waits there; the walk still gets each entry's own attributes
// when it skips folders the thread read, enters a folder through a link
// the thread did not take, and comes back to the folders it left.
TEST(FileListerTest, FoldersReadAheadBelowTheWalkGiveTheirOwnAttributes) {
  TempTree tree(kPlain);
  ASSERT_TRUE(tree.Valid());
  for (int top = 0; top < 6; ++top) {
    for (int inner = 0; inner < 8; ++inner) {
      // Some folders to skip, here and there and a run of them.
      const std::string path = (inner % 5 == 1 || top == 3 ? "skip" : "d") + std::to_string(top) +
                               "/" + (inner == 6 ? "skip" : "e") + std::to_string(inner);
      mkdir(tree.Path(path.substr(0, path.find('/'))).c_str(), 0755);
      mkdir(tree.Path(path).c_str(), 0755);
      for (int i = 0; i < 25; ++i) {
        const auto size = static_cast<size_t>((top * 31 + inner * 7 + i) % 97);
        tree.WriteFile(path + "/f" + std::to_string(i), std::string(size, 'x'));
      }
      if (inner == 2) mkdir(tree.Path(path + "/deeper").c_str(), 0755);
    }
  }
  symlink("d0", tree.Path("via-link").c_str());
  const int32_t flags = kFileListDescend | kFileListRelative;
  for (const char* skipped : {"", "skip"}) {
    SCOPED_TRACE(skipped);
    const std::vector<std::string> own = Records(tree.Name(), flags, skipped);
    ASSERT_GE(own.size(), 200u);
    for (int turn = 0; turn < 3; ++turn) {
      EXPECT_EQ(Records(tree.Name(), flags | kFileListStatAhead | kFileListStatAheadBelow, skipped),
                own);
    }
  }
}

// Pulls lister to its end: the sorted report of its entries, one line
// each: the last component, or for an entry passed over "passed [link ]
// <last component>: <why, up to ", which">". onEntry sees each component
// as it comes.
std::string WalkReport(FileListerI* lister,
                       const std::function<void(const std::string&)>& onEntry = nullptr) {
  std::vector<std::string> lines;
  for (;;) {
    FileNameC* name = nullptr;
    FileInfoC* info = nullptr;
    if (lister->Next(&name, &info) != 0) break;
    std::unique_ptr<FileNameC> nameOwner(name);
    std::unique_ptr<FileInfoC> infoOwner(info);
    if (name == nullptr) {
      const FileNameC* failed = lister->FailedDirectory(nullptr);
      const std::string& why = lister->PassedOverWhy();
      lines.push_back("passed " + std::string(lister->PassedOverIsLink() ? "link " : "") +
                      (failed != nullptr ? LastComponent(Text(*failed)) : "?") + ": " +
                      why.substr(0, why.find(", which")));
      continue;
    }
    lines.push_back(LastComponent(Text(*name)));
    if (onEntry) onEntry(lines.back());
  }
  std::sort(lines.begin(), lines.end());
  std::string report;
  for (const std::string& line : lines) report += line + "\n";
  return report;
}

// A walk of a run as root passes over another account's FUSE mount made
// after the walk read the mount table (its daemon never answers, as a
// stopped one's): made before the walk comes to its folder, or once the
// walk has handed out the folder's entry and before it opens it; read
// ahead or not. Nothing waits, the walk names the mount point and goes on.
TEST(FileListerTest, AFuseMountMadeDuringTheWalkIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  FileTreeC tree;
  ASSERT_TRUE(tree.Valid());
  tree.WriteFile("a/x.txt", "x");
  ASSERT_EQ(mkdir(tree.Path("b").c_str(), 0755), 0);
  tree.WriteFile("c/y.txt", "y");
  char* real = realpath(tree.Root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string root = real;
  free(real);
  const std::string passed = "passed b: is the FUSE mount (fuse.wytest) of uid 1000";
  struct CaseT {
    int32_t flags;
    bool atTheEntry;  // else before the walk reads a folder
    std::string report;
  };
  const CaseT cases[] = {
      {kFileListDescend, false, "a\nc\n" + passed + "\nx.txt\ny.txt\n"},
      {kFileListDescend | kFileListStatAhead | kFileListStatAheadBelow, false,
       "a\nc\n" + passed + "\nx.txt\ny.txt\n"},
      {kFileListDescend, true, "a\nb\nc\n" + passed + "\nx.txt\ny.txt\n"},
      {kFileListDescend | kFileListStatAhead | kFileListStatAheadBelow, true,
       "a\nb\nc\n" + passed + "\nx.txt\ny.txt\n"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + (c.atTheEntry ? " at the entry" : " before"));
    const ChildAnswerT answer = RunInChildWithin(60, [&]() -> std::string {
      FileListerI* lister = new FileListerC(FileNameC(StringC::FromUtf8(root)), c.flags);
      std::optional<StalledFuseMountC> fuse;
      if (!c.atTheEntry) fuse.emplace(root + "/b", 1000);
      const std::string report = WalkReport(lister, [&](const std::string& entry) {
        if (c.atTheEntry && entry == "b") fuse.emplace(root + "/b", 1000);
      });
      if (fuse && !fuse->Why().empty()) return "skip: " + fuse->Why();
      return report;
    });
    ASSERT_TRUE(answer.answered) << "the walk waited on the stalled mount";
    if (answer.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer.report;
    EXPECT_EQ(answer.report, c.report);
  }
}

// A walk of a run as root follows no link into another account's FUSE
// mount (its daemon never answers, as a stopped one's), also one the
// account made before the walk read the mount table, into a mount made
// after it (the table is looked at again as it is when the link is
// followed): a link to a file there, to the mount point itself, one whose
// target is relative, and one through a second link. Each is named as a
// link passed over, with where it leads; the walk goes on, read ahead or
// not, entering links or not.
TEST(FileListerTest, ALinkIntoAnotherAccountsFuseMountIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  FileTreeC tree;
  ASSERT_TRUE(tree.Valid());
  char* real = realpath(tree.Root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string root = real;
  free(real);
  tree.WriteFile("top/x.txt", "x");
  ASSERT_EQ(mkdir(tree.Path("mnt").c_str(), 0755), 0);
  ASSERT_EQ(symlink((root + "/mnt/a.exe").c_str(), tree.Path("top/l.exe").c_str()), 0);
  ASSERT_EQ(symlink("../mnt", tree.Path("top/d").c_str()), 0);
  ASSERT_EQ(symlink("mnt", tree.Path("via").c_str()), 0);
  ASSERT_EQ(symlink("../via/sub/b.exe", tree.Path("top/chain").c_str()), 0);
  const std::string mount = "', and '" + root + "/mnt' is the FUSE mount (fuse.wytest) of uid 1000";
  const std::string expected = "passed link chain: leads to '" + root + "/mnt/sub/b.exe" + mount +
                               "\npassed link d: leads to '" + root + "/mnt" + mount +
                               "\npassed link l.exe: leads to '" + root + "/mnt/a.exe" + mount +
                               "\nx.txt\n";
  struct CaseT {
    int32_t flags;
    bool late;  // mounted once the walk has read the mount table
  };
  const int32_t ahead = kFileListStatAhead | kFileListStatAheadBelow;
  const CaseT cases[] = {
      {kFileListDescend, true},
      {kFileListDescend | ahead, true},
      {kFileListDescend | kFileListNoLinks, true},
      {kFileListDescend | kFileListNoLinks | ahead, true},
      {kFileListDescend, false},
      {kFileListDescend | kFileListNoLinks | ahead, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + (c.late ? " mounted late" : " mounted before"));
    const ChildAnswerT answer = RunInChildWithin(30, [&]() -> std::string {
      std::optional<StalledFuseMountC> fuse;
      if (!c.late) fuse.emplace(root + "/mnt", 1000);
      FileListerI* lister = new FileListerC(FileNameC(StringC::FromUtf8(root + "/top")), c.flags);
      if (c.late) fuse.emplace(root + "/mnt", 1000);
      if (!fuse->Why().empty()) {
        (void)lister->Stop();
        return "skip: " + fuse->Why();
      }
      return WalkReport(lister);
    });
    ASSERT_TRUE(answer.answered) << "the walk waited on the stalled mount";
    if (answer.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer.report;
    EXPECT_EQ(answer.report, expected);
  }
}

TEST(FileListerTest, ReceiverDecidesAboutDirectoriesThatDoNotOpen) {
  TempTree tree(kPlain);
  ASSERT_TRUE(tree.Valid());
  const std::string missing = Text(tree.Name("missing"));
  {
    RecordingSinkC sink;
    EXPECT_EQ((new FileListerC(tree.Name("missing"), 0))->ListAll(&sink), 0);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"E " + missing + " 2"}));
  }
  {
    RecordingSinkC sink;
    sink.errorAnswer = kFileListStop;
    EXPECT_EQ((new FileListerC(tree.Name("missing"), 0))->ListAll(&sink), ENOENT);
  }
  {
    // Any other answer keeps the failure: a listing is not complete.
    RecordingSinkC sink;
    sink.errorAnswer = 7;
    EXPECT_EQ((new FileListerC(tree.Name("missing"), 0))->ListAll(&sink), ENOENT);
  }
  {
    FileListingC listing(new FileListerC(tree.Name("missing"), kFileListDescend), true);
    EXPECT_EQ(listing.GetStatus(), ENOENT);
    EXPECT_EQ(listing.Count(), 0u);
  }
  FileListingC nothing(nullptr, true);
  EXPECT_EQ(nothing.GetStatus(), static_cast<int32_t>(0x80004003));
}

std::vector<std::string> Collected(const FileListingC& listing) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < listing.Count(); ++i) names.push_back(Text(*listing.GetAt(i)));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileListerTest, FindListerAcceptsFilesByEnding) {
  TempTree tree(kPlain);
  ASSERT_TRUE(tree.Valid());
  const int32_t flags = kFileListDescend | kFileListRelative;
  StringArrayC endings;
  endings.Append(StringC(".log", "ascii"));

  // A receiver gets only accepted plain files; "x.LOG" differs in case and
  // the FIFO "fifo.log" is no plain file.
  auto* lister = new FileFindListerC(tree.Name(), flags);
  EXPECT_EQ(lister->AddEndings(&endings), 0);
  EXPECT_EQ(lister->AddEndings(nullptr), 1);
  FileListingC listing(lister, true);
  EXPECT_EQ(listing.GetStatus(), 0);
  EXPECT_EQ(Collected(listing),
            (std::vector<std::string>{"a.log", "sub\\c.log", "sub\\deep\\d.log"}));

  // A caller that pulls gets the directories too, and every accepted entry
  // with its kind.
  lister = new FileFindListerC(tree.Name(), flags);
  (void)lister->AddEndings(&endings);
  std::map<std::string, int32_t> kinds;
  FileNameC* name = nullptr;
  FileInfoC* info = nullptr;
  while (lister->Next(&name, &info) == 0) {
    std::unique_ptr<FileNameC> nameOwner(name);
    std::unique_ptr<FileInfoC> infoOwner(info);
    kinds[Text(*name)] = info->kind;
  }
  const std::map<std::string, int32_t> expected = {
      {"a.log", kFileInfoFile},
      {"empty", kFileInfoDirectory},
      {"fifo.log", kFileInfoFifo},
      {"sub", kFileInfoDirectory},
      {"sub\\c.log", kFileInfoFile},
      {"sub\\deep", kFileInfoDirectory},
      {"sub\\deep\\d.log", kFileInfoFile},
  };
  EXPECT_EQ(kinds, expected);
}

// A lister that accepts no directories still walks into them, and so must
// still recognise a link loop.
TEST(FileListerTest, FindListerEndsOnALinkLoop) {
  TempTree tree(kLinks);
  ASSERT_TRUE(tree.Valid());
  StringArrayC endings;
  endings.Append(StringC("d.log", "ascii"));
  auto* lister = new FileFindListerC(tree.Name(), kFileListDescend | kFileListRelative);
  (void)lister->AddEndings(&endings);
  int files = 0;
  int entries = 0;
  FileNameC* name = nullptr;
  bool isDirectory = false;
  int32_t status = 0;
  while ((status = lister->NextName(&name, &isDirectory)) == 0) {
    std::unique_ptr<FileNameC> owner(name);
    if (!isDirectory) ++files;
    if (++entries > 1000) {
      ADD_FAILURE() << "the walk goes round in circles";
      (void)lister->Stop();
      break;
    }
  }
  EXPECT_EQ(status, kStatusEndOfListing);
  EXPECT_EQ(files, 2);  // by its own path and through the one link entered
}

TEST(FileListerTest, FileServiceHandsOutListers) {
  TempTree tree(kPlain);
  ASSERT_TRUE(tree.Valid());
  FileListingC listing(GetFileService()->ListDirectory(tree.Name("sub"), kFileListRelative), true);
  EXPECT_EQ(listing.GetStatus(), 0);
  EXPECT_EQ(Collected(listing), (std::vector<std::string>{"c.log", "deep"}));
}

// Runs walk in a child process that, when the test runs as root, drops to
// the unprivileged account 65534 first; returns what the child printed.
template <typename WalkT>
std::string RunUnprivileged(WalkT walk) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(3);
    }
    const std::string report = walk();
    size_t done = 0;
    while (done < report.size()) {
      const ssize_t n = write(pipeFds[1], report.data() + done, report.size() - done);
      if (n <= 0) _exit(4);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  std::string report;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) report.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return report;
}

TEST(FileListerTest, UnreadableDirectoryIsReportedAndTheWalkGoesOn) {
  TempTree tree(kLocked | kLinks);
  ASSERT_TRUE(tree.Valid());
  (void)Platform().PathMapper();  // made here, not by the unprivileged child
  const FileNameC top = tree.Name();
  const int32_t flags = kFileListDescend | kFileListRelative;

  const std::string pushed = RunUnprivileged([&] {
    RecordingSinkC sink;
    const int32_t status = (new FileListerC(top, flags))->ListAll(&sink);
    std::string report = "status " + std::to_string(status) + "\n";
    for (const std::string& e : sink.events) report += e + "\n";
    return report;
  });
  EXPECT_NE(pushed.find("status 0\n"), std::string::npos) << pushed;
  EXPECT_NE(pushed.find("D locked\n"), std::string::npos) << pushed;
  EXPECT_NE(pushed.find("E locked " + std::to_string(EACCES) + "\n"), std::string::npos) << pushed;
  EXPECT_NE(pushed.find("F sub\\deep\\d.log\n"), std::string::npos) << pushed;
  EXPECT_EQ(pushed.find("inner.txt"), std::string::npos) << pushed;

  // Pulled: the failure comes as an empty step, then as the status, unless
  // the caller clears it and goes on.
  const std::string pulled = RunUnprivileged([&] {
    std::string report;
    FileListerI* lister = new FileListerC(top, flags);
    for (int i = 0; i < 1000; ++i) {
      FileNameC* name = nullptr;
      bool isDirectory = false;
      const int32_t status = lister->NextName(&name, &isDirectory);
      if (status != 0) return report + "end " + std::to_string(status) + "\n";
      if (name == nullptr) {
        report += "gap\n";
        lister->ClearStatus();
        continue;
      }
      report += Text(*name) + "\n";
      delete name;
    }
    return report + "no end\n";
  });
  EXPECT_NE(pulled.find("locked\ngap\n"), std::string::npos) << pulled;
  EXPECT_NE(pulled.find("sub\\c.log\n"), std::string::npos) << pulled;
  EXPECT_NE(pulled.find("end " + std::to_string(kStatusEndOfListing) + "\n"), std::string::npos)
      << pulled;
}

TEST(DirReaderTest, OpensReadsAndCloses) {
  TempTree tree(kPlain);
  ASSERT_TRUE(tree.Valid());
  std::ofstream(tree.Path("empty/MiXed.TXT")) << "m";
  struct OpenCase {
    const char16_t* path;
    int error;
  };
  const StringC file = StringC::FromUtf8(tree.Path("a.log"));
  char16_t* fileWide = file.ToWide();
  const std::vector<OpenCase> failures = {{nullptr, EINVAL}, {u"", ENOENT}, {fileWide, ENOTDIR}};
  for (const OpenCase& c : failures) {
    errno = 0;
    EXPECT_EQ(DirOpenW(c.path), nullptr);
    EXPECT_EQ(errno, c.error);
  }
  file.FreeWide(fileWide);

  // Through the ANSI form, with a "\" at the end and names lower-cased.
  const std::string folder = tree.Path("empty") + "\\";
  DirReader* reader = DirOpen(folder.c_str());
  ASSERT_NE(reader, nullptr);
  DirEntry entry{};
  DirEntry* result = nullptr;
  std::vector<std::string> names;
  while (DirReadLower(reader, &entry, &result) == 0 && result != nullptr) {
    EXPECT_EQ(result, &entry);
    EXPECT_EQ(entry.recordLength, 1048);
    EXPECT_EQ(entry.nameLength, std::strlen(entry.name));
    names.emplace_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "mixed.txt"}));
  // A finished folder keeps answering the end.
  EXPECT_EQ(DirReadW(reader, &entry, &result), 0);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(DirReadW(nullptr, &entry, &result), -1);
  EXPECT_EQ(DirReadW(reader, nullptr, &result), -1);
  EXPECT_EQ(DirClose(reader), 0);
  EXPECT_EQ(DirClose(nullptr), -1);
}

}  // namespace
