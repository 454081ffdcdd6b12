// The digest workers: how many a scan starts, and that files hashed side
// by side come back to the scan in its own order, each with the digest the
// file reader gives it, whatever the number of workers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/FileDigest.h"
#include "tests/support/TempTreeC.h"
#include "tracker/filescan/DigestAheadC.h"

namespace {

TEST(DigestAhead, WorkerCountFollowsTheProfileAndTheProcessors) {
  struct CaseT {
    bool lowProfile;
    unsigned online;
    unsigned workers;
  };
  const CaseT cases[] = {
      {true, 16, 1}, {true, 1, 1},  {false, 0, 1}, {false, 1, 1}, {false, 2, 1},
      {false, 3, 1}, {false, 4, 2}, {false, 6, 3}, {false, 8, 4}, {false, 64, 4},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::to_string(c.online) + (c.lowProfile ? " low profile" : ""));
    EXPECT_EQ(DigestWorkerCount(c.lowProfile, c.online), c.workers);
  }
}

// Files of very different sizes, so that with several workers later small
// files finish before earlier large ones; missing files mixed in.
TEST(DigestAhead, SeveralWorkersAnswerEachJobAsOneDoes) {
  TempTreeC tree("wy-ahead");
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  for (int i = 0; i < 120; ++i) {
    std::string text = "file " + std::to_string(i) + "\n";
    text.append(static_cast<size_t>(i % 9 == 0 ? 400000 + i : i * 13),
                static_cast<char>('a' + i % 26));
    if (i % 17 == 5) {
      paths.push_back(tree.Path("missing" + std::to_string(i)));
      texts.emplace_back();
      continue;
    }
    paths.push_back(tree.WriteFile("f" + std::to_string(i), text));
    texts.push_back(text);
  }
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    DigestAheadC ahead(workers);
    EXPECT_EQ(ahead.Workers(), workers);
    std::vector<std::shared_ptr<DigestAheadC::JobT>> jobs;
    for (const std::string& path : paths) jobs.push_back(ahead.Submit(path));
    for (size_t i = 0; i < jobs.size(); ++i) {
      ahead.Wait(*jobs[i]);
      SCOPED_TRACE(paths[i]);
      if (texts[i].empty()) {
        EXPECT_FALSE(jobs[i]->digested);
        continue;
      }
      ASSERT_TRUE(jobs[i]->digested);
      char hex[33];
      ASSERT_EQ(GetFileMD5Hex(paths[i].c_str(), hex), 0);
      EXPECT_STREQ(jobs[i]->hex, hex);
      EXPECT_EQ(texts[i].compare(0, jobs[i]->head.size(), jobs[i]->head), 0);
    }
  }
}

}  // namespace
