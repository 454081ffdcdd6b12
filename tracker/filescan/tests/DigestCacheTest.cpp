// Rescans with the digest cache: a file whose device, inode, size and
// times are unchanged takes its digest from the cache, any other is read
// again; a cache that cannot be used is said once and rewritten.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/options/TrackerOptions.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempTreeC.h"
#include "tracker/filescan/DigestCacheC.h"
#include "tracker/filescan/tests/ScanTestSupport.h"
#include "tracker/tests/TrackerTestSupport.h"

using namespace scantest;

namespace {

const char kHelloMD5[] = "5d41402abc4b2a76b9719d911017c592";  // "hello"
const char kJelloMD5[] = "7aa6991a62353dd2761280cf592542dc";  // "jello"
// Planted in the cache in place of a real digest, so a digest taken from
// the cache shows.
const char kPlanted[] = "0123456789abcdef0123456789abcdef";
const char kCacheName[] = "data/File digests (Machine).cache";

OptionsT Options(const TempTreeC& tree, const std::string& machine, const char* generate) {
  return {{&trk_opt::IncludeDirectory, {tree / "files"}},
          {&trk_opt::IncludeFile, {"*"}},
          {&trk_opt::GenerateMD5, {generate}},
          {&trk_opt::InventoryDirectory, {tree / "data"}},
          {&trk_opt::InventoryType, {"Machine"}},
          {&trk_opt::MachineId, {machine}}};
}

std::string MD5Of(const std::map<std::string, std::string>& files, const std::string& name) {
  const auto found = files.find(name);
  if (found == files.end()) return "(not recorded)";
  const std::string& described = found->second;
  const size_t at = described.find("MD5=");
  return at == std::string::npos ? "(none)" : described.substr(at + 4, 32);
}

// Replaces a file's bytes keeping its modification time: only its change
// time (and for a rename, its inode) tells it from before.
void ReplaceKeepingTime(const std::string& path, const std::string& bytes, bool newInode) {
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const std::string written = newInode ? path + ".new" : path;
  WriteWholeFile(written, bytes);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, written.c_str(), times, 0), 0);
  if (newInode) {
    ASSERT_EQ(rename(written.c_str(), path.c_str()), 0);
  }
}

}  // namespace

// One tree per case: a first scan writes the cache, whose digest of
// "hello" is then replaced by a planted one; the case changes the file or
// the cache, and a second scan shows which digest it took.
TEST(DigestCache, ARescanReadsExactlyTheFilesWhoseKeysChanged) {
  struct CaseT {
    const char* name;
    std::function<void(const TempTreeC&)> change;
    const char* machine;      // of the second scan
    const char* expectedMD5;  // of files/a.txt
    const char* logged;       // part of the one log line, or null
  };
  const CaseT cases[] = {
      {"unchanged: taken from the cache", [](const TempTreeC&) {}, "m1", kPlanted, nullptr},
      {"changed size", [](const TempTreeC& t) { WriteWholeFile(t / "files/a.txt", "hello!"); },
       "m1", "5a8dd3ad0756a93ded72b823b19dd877", nullptr},
      {"changed content, modification time restored",
       [](const TempTreeC& t) { ReplaceKeepingTime(t / "files/a.txt", "jello", false); }, "m1",
       kJelloMD5, nullptr},
      {"replaced by a file of the same size and time",
       [](const TempTreeC& t) { ReplaceKeepingTime(t / "files/a.txt", "jello", true); }, "m1",
       kJelloMD5, nullptr},
      {"damaged cache",
       [](const TempTreeC& t) {
         WriteWholeFile(t / kCacheName, t.ReadFile(kCacheName) + "12 34 garbage\n");
       },
       "m1", kHelloMD5, "is damaged (line 4)"},
      {"cache of another machine", [](const TempTreeC&) {}, "m2", kHelloMD5,
       "belongs to another machine"},
      {"cache of the earlier format, without the first bytes",
       [](const TempTreeC& t) {
         std::string cache = t.ReadFile(kCacheName);
         cache.replace(0, cache.find('\t'), "file digests 1");
         for (size_t at = cache.find(" MZ\n"); at != std::string::npos; at = cache.find(" MZ\n"))
           cache.erase(at, 3);
         for (size_t at = cache.find(" -\n"); at != std::string::npos; at = cache.find(" -\n"))
           cache.erase(at, 2);
         WriteWholeFile(t / kCacheName, cache);
       },
       "m1", kHelloMD5, "another format"},
      {"cache unreadable (a link is never followed)",
       [](const TempTreeC& t) {
         WriteWholeFile(t / "elsewhere", t.ReadFile(kCacheName));
         ASSERT_EQ(unlink((t / kCacheName).c_str()), 0);
         ASSERT_EQ(symlink((t / "elsewhere").c_str(), (t / kCacheName).c_str()), 0);
       },
       "m1", kHelloMD5, "cannot be read"},
  };
  // The second scan reads the cache itself, or takes it read ahead by the
  // run (with the scan's own options, or with those of another machine,
  // whose cache the scan does not take).
  for (const char* ahead : {"", "m1", "m3"}) {
    for (const CaseT& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(std::string("read ahead for ") + ahead);
      TempTreeC tree("wy-digests");
      tree.WriteFile("files/a.txt", "hello");
      tree.WriteFile("files/b.txt", "jello");
      ASSERT_EQ(MD5Of(Scan(Options(tree, "m1", "True")), "a.txt"), kHelloMD5);
      ASSERT_EQ(tree.Mode(kCacheName), 0600);
      std::string cache = tree.ReadFile(kCacheName);
      const size_t at = cache.find(kHelloMD5);
      ASSERT_NE(at, std::string::npos) << cache;
      WriteWholeFile(tree / kCacheName, cache.replace(at, 32, kPlanted));
      c.change(tree);

      trktest::LogCaptureC log;
      const OptionsT aheadOptions = Options(tree, *ahead == 0 ? c.machine : ahead, "True");
      const auto files =
          Scan(Options(tree, c.machine, "True"), nullptr, *ahead != 0 ? &aheadOptions : nullptr);
      EXPECT_EQ(MD5Of(files, "a.txt"), c.expectedMD5);
      EXPECT_EQ(MD5Of(files, "b.txt"), kJelloMD5);
      EXPECT_EQ(log.Count(kTrkMsgDigestCacheIgnored), c.logged != nullptr ? 1 : 0) << log.All();
      if (c.logged != nullptr) {
        EXPECT_TRUE(log.Contains(kTrkMsgDigestCacheIgnored, c.logged)) << log.All();
      }
      // Rewritten whole, a regular file again, and used by the next scan.
      struct stat info {};
      ASSERT_EQ(lstat((tree / kCacheName).c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      trktest::LogCaptureC again;
      EXPECT_EQ(MD5Of(Scan(Options(tree, c.machine, "True")), "a.txt"), c.expectedMD5);
      EXPECT_EQ(again.Count(kTrkMsgDigestCacheIgnored), 0) << again.All();
    }
  }
}

// The cache also keeps whether a file starts with "MZ": an unchanged file
// that does not is not opened for a version resource, and a file whose
// first bytes changed under restored times is read again.
TEST(DigestCache, AFileKnownNotToBeAnImageIsNotReadForItsVersion) {
  const std::string image = ReadWholeFile(FixturePath("files/pe-version.dll"));
  const std::string notImage = "XZ" + image.substr(2);
  const char kVersion[] = "Property(Name=WinPE Version Value=10.0.19041.1)";
  struct CaseT {
    const char* name;
    const std::string& first;  // the bytes of the first scan
    std::function<void(const TempTreeC&)> change;
    bool versionRecorded;  // by the second scan
  };
  const CaseT cases[] = {
      {"unchanged image, said by the cache to start otherwise", image,
       [](const TempTreeC& t) {
         std::string cache = t.ReadFile(kCacheName);
         const size_t at = cache.find(" MZ\n");
         ASSERT_NE(at, std::string::npos) << cache;
         WriteWholeFile(t / kCacheName, cache.replace(at, 4, " -\n"));
       },
       false},
      {"unchanged image", image, [](const TempTreeC&) {}, true},
      {"became an image, times restored", notImage,
       [&image](const TempTreeC& t) { ReplaceKeepingTime(t / "files/tool.dll", image, false); },
       true},
      {"no longer an image, times restored", image,
       [&notImage](const TempTreeC& t) {
         ReplaceKeepingTime(t / "files/tool.dll", notImage, false);
       },
       false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempTreeC tree("wy-digests");
    tree.WriteFile("files/tool.dll", c.first);
    OptionsT options = Options(tree, "m1", "True");
    options.push_back({&trk_opt::VersionInfo, {"True"}});
    const std::string first = Scan(options).at("tool.dll");
    EXPECT_EQ(first.find(kVersion) != std::string::npos, &c.first == &image) << first;
    c.change(tree);
    const std::string second = Scan(options).at("tool.dll");
    EXPECT_EQ(second.find(kVersion) != std::string::npos, c.versionRecorded) << second;
  }
}

// GenerateMD5 false neither reads nor writes the cache.
TEST(DigestCache, WithoutDigestsTheCacheIsLeftAlone) {
  TempTreeC tree("wy-digests");
  tree.WriteFile("files/a.txt", "hello");
  (void)Scan(Options(tree, "m1", "False"));
  EXPECT_FALSE(tree.Exists(kCacheName));
  tree.WriteFile(kCacheName, "not a cache\n");
  trktest::LogCaptureC log;
  (void)Scan(Options(tree, "m1", "False"));
  EXPECT_EQ(tree.ReadFile(kCacheName), "not a cache\n");
  EXPECT_EQ(log.Count(kTrkMsgDigestCacheIgnored), 0) << log.All();
}

// Without an inventory type or folder there is no cache to name: the scan
// takes its digests and writes no cache, neither with an empty type in its
// name nor into the folder it runs from.
TEST(DigestCache, WithoutAnInventoryTypeOrFolderNoCacheIsWritten) {
  struct CaseT {
    const char* what;
    const char* type;
    bool folder;
  };
  for (const CaseT& c : {CaseT{"no type", "", true}, CaseT{"no folder", "Machine", false}}) {
    SCOPED_TRACE(c.what);
    TempTreeC tree("wy-digests");
    tree.WriteFile("files/a.txt", "hello");
    tree.WriteFile("here/.keep", "");
    OptionsT options = {{&trk_opt::IncludeDirectory, {tree / "files"}},
                        {&trk_opt::IncludeFile, {"*"}},
                        {&trk_opt::GenerateMD5, {"True"}},
                        {&trk_opt::InventoryType, {c.type}},
                        {&trk_opt::MachineId, {"m1"}}};
    if (c.folder) options.push_back({&trk_opt::InventoryDirectory, {tree / "data"}});
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir((tree / "here").c_str()), 0);
    const auto files = Scan(options);
    ASSERT_EQ(chdir(before), 0);
    EXPECT_EQ(MD5Of(files, "a.txt"), kHelloMD5);
    for (const char* folder : {"here", "data"}) {
      for (const char* name : {"File digests ().cache", "File digests (Machine).cache"}) {
        EXPECT_FALSE(tree.Exists(std::string(folder) + "/" + name)) << folder << "/" << name;
      }
    }
  }
}

// The records of a scan that takes every digest from the cache are those
// of the scan that read every file.
TEST(DigestCache, RecordsAreTheSameWithAndWithoutTheCache) {
  TempTreeC tree("wy-digests");
  tree.WriteFile("files/a.txt", "hello");
  tree.WriteFile("files/empty.bin", "");
  tree.WriteFile("files/sub/tool.exe", std::string("MZ") + std::string(300, '\x01'));
  tree.WriteFile("files/sub/tool.dll", ReadWholeFile(FixturePath("files/pe-version.dll")));
  tree.WriteFile("files/sub/big.dat", std::string(1 << 20, 'b'));
  OptionsT options = Options(tree, "m1", "True");
  options.push_back({&trk_opt::Recurse, {"True"}});
  options.push_back({&trk_opt::VersionInfo, {"True"}});
  const auto read = ScanRecords(options);
  ASSERT_TRUE(tree.Exists(kCacheName));
  const std::string cache = tree.ReadFile(kCacheName);
  const auto cached = ScanRecords(options);
  ASSERT_EQ(read.size(), 5u);
  ASSERT_EQ(cached.size(), read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(cached[i].path, read[i].path);
    EXPECT_EQ(cached[i].described, read[i].described);
  }
  EXPECT_EQ(tree.ReadFile(kCacheName).size(), cache.size());
}

namespace {

DigestCacheC::KeysT KeysOf(uint64_t inode, int64_t change) {
  return {0x801, inode, static_cast<int64_t>(inode) * 10, 1700000000000000000 + change,
          1700000000000000000 + change};
}

// A digest told apart by its number.
std::string HexOf(uint64_t number, char tail) {
  char text[33];
  std::snprintf(text, sizeof text, "%031llx%c", static_cast<unsigned long long>(number), tail);
  return text;
}

}  // namespace

// A cache of many files, read and written in blocks (its lines straddle
// them), keeps after a save just what the scan noted: each file's last
// note, whether it was known before, changed, or new; a damaged line is
// named by its number wherever it lies.
TEST(DigestCache, ALargeCacheKeepsWhatWasNotedLast) {
  TempTreeC tree("wy-digests");
  const std::string path = tree / "digests.cache";
  constexpr uint64_t kFiles = 4000;
  {
    DigestCacheC cache(path, "m1\tMachine");
    ASSERT_EQ(cache.Load(), "");
    // Noted out of order, one of them twice.
    for (uint64_t inode = kFiles; inode >= 1; --inode) {
      cache.Put(KeysOf(inode, 0), HexOf(inode, 'a').c_str(), inode % 2 == 0);
    }
    cache.Put(KeysOf(7, 0), HexOf(7, 'b').c_str(), false);
    ASSERT_EQ(cache.Save(), 0);
  }
  ASSERT_GT(tree.ReadFile("digests.cache").size(), size_t{3} << 16);
  {
    DigestCacheC cache(path, "m1\tMachine");
    ASSERT_EQ(cache.Load(), "");
    for (uint64_t inode = 1; inode <= kFiles; ++inode) {
      SCOPED_TRACE(inode);
      const DigestCacheC::KnownT* known = cache.Find(KeysOf(inode, 0));
      ASSERT_NE(known, nullptr);
      EXPECT_EQ(std::string(known->hex), HexOf(inode, inode == 7 ? 'b' : 'a'));
      EXPECT_EQ(known->startsMZ, inode != 7 && inode % 2 == 0);
    }
    EXPECT_EQ(cache.Find(KeysOf(1, 1)), nullptr);
    // This scan: every third file unchanged (taken, or found and put
    // back), 5 changed and noted twice (first unchanged, then read again),
    // 9 noted changed and then taken unchanged, a new file; the rest gone.
    for (uint64_t inode = 3; inode <= kFiles; inode += 3) {
      if (inode % 2 == 0) {
        EXPECT_NE(cache.Take(KeysOf(inode, 0)), nullptr) << inode;
      } else {
        cache.Put(KeysOf(inode, 0), cache.Find(KeysOf(inode, 0))->hex, false);
      }
    }
    EXPECT_EQ(cache.Take(KeysOf(1, 1)), nullptr);
    EXPECT_EQ(cache.Take(KeysOf(kFiles + 2, 0)), nullptr);
    cache.Put(KeysOf(5, 0), HexOf(5, 'a').c_str(), false);
    cache.Put(KeysOf(5, 1), HexOf(5, 'c').c_str(), true);
    cache.Put(KeysOf(6, 1), HexOf(6, 'c').c_str(), true);
    cache.Put(KeysOf(6, 0), HexOf(6, 'a').c_str(), true);
    cache.Put(KeysOf(9, 1), HexOf(9, 'c').c_str(), true);
    EXPECT_NE(cache.Take(KeysOf(9, 0)), nullptr);
    cache.Put(KeysOf(kFiles + 1, 0), HexOf(kFiles + 1, 'a').c_str(), false);
    ASSERT_EQ(cache.Save(), 0);
  }
  DigestCacheC cache(path, "m1\tMachine");
  ASSERT_EQ(cache.Load(), "");
  for (uint64_t inode = 1; inode <= kFiles + 1; ++inode) {
    SCOPED_TRACE(inode);
    const DigestCacheC::KnownT* known = cache.Find(KeysOf(inode, inode == 5 ? 1 : 0));
    if (inode % 3 != 0 && inode != 5 && inode <= kFiles) {
      EXPECT_EQ(known, nullptr);
      continue;
    }
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(std::string(known->hex), HexOf(inode, inode == 5 ? 'c' : 'a'));
  }
  EXPECT_EQ(cache.Find(KeysOf(5, 0)), nullptr);
  EXPECT_EQ(cache.Find(KeysOf(6, 1)), nullptr);
  EXPECT_EQ(cache.Find(KeysOf(9, 1)), nullptr);

  // Damage at the line after the first block, and a last line cut short.
  std::string text = tree.ReadFile("digests.cache");
  const size_t second = text.find('\n', size_t{1} << 16) + 1;
  const size_t line =
      static_cast<size_t>(std::count(text.begin(), text.begin() + second, '\n')) + 1;
  std::string damaged = text;
  damaged.insert(second, "x");
  tree.WriteFile("digests.cache", damaged);
  EXPECT_EQ(cache.Load(), "it is damaged (line " + std::to_string(line) + ")");
  tree.WriteFile("digests.cache", text.substr(0, text.size() - 1));
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ(cache.Load(), "it is damaged (line " + std::to_string(lines) + ")");
  tree.WriteFile("digests.cache", "");
  EXPECT_EQ(cache.Load(), "it is not a digest cache");
}

// A cache read ahead goes, once, to the scan that asks for the same file
// of the same owner, with the reason the file was ignored.
TEST(DigestCache, ACacheReadAheadIsTakenOnceForItsFileAndOwner) {
  TempTreeC tree("wy-digests");
  const std::string path = tree / "digests.cache";
  {
    DigestCacheC cache(path, "m1\tMachine");
    cache.Put(KeysOf(1, 0), HexOf(1, 'a').c_str(), false);
    cache.Put(KeysOf(2, 0), HexOf(2, 'a').c_str(), true);
    ASSERT_EQ(cache.Save(), 0);
  }
  std::string reason = "unset";
  {
    DigestCacheAheadC ahead(path, "m1\tMachine");
    EXPECT_EQ(ahead.Take(path, "m2\tMachine", &reason), nullptr);
    EXPECT_EQ(ahead.Take(tree / "other.cache", "m1\tMachine", &reason), nullptr);
    EXPECT_EQ(reason, "unset");
    const std::unique_ptr<DigestCacheC> taken = ahead.Take(path, "m1\tMachine", &reason);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(taken->Files(), 2u);
    const DigestCacheC::KnownT* known = taken->Find(KeysOf(2, 0));
    ASSERT_NE(known, nullptr);
    EXPECT_TRUE(known->startsMZ);
    EXPECT_EQ(ahead.Take(path, "m1\tMachine", &reason), nullptr);
  }
  {
    DigestCacheAheadC ahead(path, "m2\tMachine");
    const std::unique_ptr<DigestCacheC> taken = ahead.Take(path, "m2\tMachine", &reason);
    ASSERT_NE(taken, nullptr);
    EXPECT_NE(reason.find("another machine"), std::string::npos) << reason;
    EXPECT_EQ(taken->Files(), 0u);
  }
  // Not taken: it goes with the read.
  DigestCacheAheadC unused(path, "m1\tMachine");
}

// A save that would write the very file it loaded leaves it in place (the
// same inode); anything else rewrites it whole: a file gone or changed, a
// new file, a file written other than a save writes it (a leading zero, a
// loose mode), which comes back as a save writes it.
TEST(DigestCache, ASaveRewritesTheFileOnlyWhenItWouldDiffer) {
  const std::string header = "file digests 2\tm1\tMachine\n";
  const std::string first = "801 a 10 5 6 " + HexOf(1, 'a') + " MZ\n";
  const std::string second = "801 b 20 7 8 " + HexOf(2, 'a') + " -\n";
  const DigestCacheC::KeysT one{0x801, 0xa, 10, 5, 6};
  const DigestCacheC::KeysT two{0x801, 0xb, 20, 7, 8};
  struct CaseT {
    const char* name;
    std::string text;  // the file loaded
    mode_t mode;
    std::function<void(DigestCacheC&)> scan;
    bool rewritten;
    std::string saved;  // the file after the save
  };
  const auto takeBoth = [&](DigestCacheC& cache) {
    ASSERT_NE(cache.Take(one), nullptr);
    ASSERT_NE(cache.Take(two), nullptr);
  };
  const CaseT cases[] = {
      {"every file unchanged", header + first + second, 0600, takeBoth, false,
       header + first + second},
      {"unchanged, one found twice", header + first + second, 0600,
       [&](DigestCacheC& cache) {
         takeBoth(cache);
         cache.Put(one, HexOf(1, 'a').c_str(), true);
       },
       false, header + first + second},
      {"a file gone", header + first + second, 0600,
       [&](DigestCacheC& cache) { ASSERT_NE(cache.Take(two), nullptr); }, true, header + second},
      {"a file changed", header + first + second, 0600,
       [&](DigestCacheC& cache) {
         takeBoth(cache);
         cache.Put(one, HexOf(1, 'c').c_str(), true);
       },
       true, header + "801 a 10 5 6 " + HexOf(1, 'c') + " MZ\n" + second},
      {"a new file", header + first, 0600,
       [&](DigestCacheC& cache) {
         ASSERT_NE(cache.Take(one), nullptr);
         cache.Put(two, HexOf(2, 'a').c_str(), false);
       },
       true, header + first + second},
      {"a leading zero", header + "0801 a 10 5 6 " + HexOf(1, 'a') + " MZ\n" + second, 0600,
       takeBoth, true, header + first + second},
      {"a time of -0", header + first + "801 b 20 7 -0 " + HexOf(2, 'a') + " -\n", 0600,
       [&](DigestCacheC& cache) {
         ASSERT_NE(cache.Take(one), nullptr);
         ASSERT_NE(cache.Take({0x801, 0xb, 20, 7, 0}), nullptr);
       },
       true, header + first + "801 b 20 7 0 " + HexOf(2, 'a') + " -\n"},
      {"out of order", header + second + first, 0600, takeBoth, true, header + first + second},
      {"readable by others", header + first + second, 0644, takeBoth, true,
       header + first + second},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempTreeC tree("wy-digests");
    const std::string path = tree.WriteFile("digests.cache", c.text);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    DigestCacheC cache(path, "m1\tMachine");
    ASSERT_EQ(cache.Load(), "");
    c.scan(cache);
    ASSERT_EQ(cache.Save(), 0);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten);
    EXPECT_EQ(after.st_mode & 07777, c.rewritten ? 0600u : c.mode);
    EXPECT_EQ(tree.ReadFile("digests.cache"), c.saved);
  }
}
