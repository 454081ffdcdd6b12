// The live folders of an account other than root: its home as it may take
// it, its temporary and state folders, and what keeps an account without
// a place of its own from having one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/machine/fixture/FixtureMachineC.h"
#include "os/paths/AccountFolders.h"
#include "tests/support/ChildRun.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

constexpr uid_t kNobody = 65534;

// What LiveAccountFolder answered for one kind.
struct AnswerT {
  uint32_t error = 0;
  std::string folder;
  std::string problem;
};

// What nobody's run was told: its temporary and state folders, and the
// warnings given meanwhile.
struct AnswersT {
  std::vector<AnswerT> folders;
  std::vector<std::string> warnings;
};

// The answers for the temporary and the state folder of nobody, with the
// environment's HOME and XDG folders as given (unset when empty), and the
// group and password databases of accounts.
AnswersT AnswersOfNobody(const MachineI& accounts,
                         const std::vector<std::pair<const char*, std::string>>& env) {
  const std::optional<std::string> report = RunInChildForReport(
      kNobody,
      [&] {
        for (const auto& [name, value] : env) {
          if (value.empty()) {
            unsetenv(name);
          } else {
            setenv(name, value.c_str(), 1);
          }
        }
      },
      [&] {
        std::string text;
        OsDiagnosticCaptureC capture;
        // Asked twice, as a run asks: warned once.
        for (int round = 0; round < 2; ++round) {
          for (AccountFolderE kind : {AccountFolderE::kTemp, AccountFolderE::kState}) {
            std::string folder;
            std::string problem;
            const uint32_t error = LiveAccountFolder(accounts, kind, &folder, &problem);
            if (round == 0) text += std::to_string(error) + '\n' + folder + '\n' + problem + '\n';
          }
        }
        for (const auto& [kind, line] : capture.Take()) {
          if (kind == OsDiagnosticE::kWarning) text += line + '\n';
        }
        return text;
      });
  EXPECT_TRUE(report.has_value()) << "the child did not answer";
  const std::string text = report.value_or(std::string());
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  AnswersT answers;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + 2 < lines.size() && answers.folders.size() < 2) {
      answers.folders.push_back(
          {static_cast<uint32_t>(std::stoul(lines[i])), lines[i + 1], lines[i + 2]});
      i += 2;
    } else {
      answers.warnings.push_back(lines[i]);
    }
  }
  return answers;
}

TEST(AccountFolders, AnAccountKeepsItsFilesInItsRuntimeFolderOrItsOwnHome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  const std::string passwordHome = "/nonexistent";
  // The databases: a group of nobody alone, one that lists another
  // account, and one that is another account's primary group.
  constexpr gid_t kSolo = 65533;
  constexpr gid_t kListed = 65532;
  constexpr gid_t kPrimary = 65531;
  TempMachineFolderC databases;
  databases.Write("etc/group",
                  "solo:x:65533:nobody\nlisted:x:65532:nobody,ann\nprimary:x:65531:\n");
  databases.Write("etc/passwd",
                  "nobody:x:65534:65534::/nonexistent:/bin/false\n"
                  "ann:x:1000:1000::/home/ann:/bin/sh\n"
                  "bob:x:1001:65531::/home/bob:/bin/sh\n");
  // Read by nobody's run.
  for (const std::string& path : {databases.Path(), databases.Path() + "/etc"}) {
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  FixtureMachineC accounts(databases.Path());
  struct ExpectT {
    const char* folder;   // below the test's folder; "" for none
    const char* problem;  // part of the problem, "" when none
  };
  struct CaseT {
    const char* name;
    std::function<void(const TempTreeC&)> make;
    std::vector<std::pair<const char*, std::string>> env;  // below the test's folder
    ExpectT temp;
    ExpectT state;
    std::vector<std::string> warned;  // parts of the warnings, in order
  };
  const auto own = [](const TempTreeC& tree, const std::string& relative, mode_t mode,
                      gid_t group = kNobody) {
    tree.MakeDirectory(relative);
    ASSERT_EQ(chown(tree.Path(relative).c_str(), kNobody, group), 0);
    ASSERT_EQ(chmod(tree.Path(relative).c_str(), mode), 0);
  };
  const auto home = [&](const TempTreeC& tree) { own(tree, "home", 0700); };
  // The account's own folders for cache and state, named through links
  // root made (another account could as well): not taken.
  const auto linked = [&](const TempTreeC& tree) {
    home(tree);
    own(tree, "cache", 0700);
    own(tree, "state", 0700);
    ASSERT_EQ(symlink(tree.Path("cache").c_str(), tree.Path("cache-link").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path("state").c_str(), tree.Path("state-link").c_str()), 0);
  };
  const std::vector<std::pair<const char*, std::string>> linkedEnv = {
      {"HOME", "home"}, {"XDG_CACHE_HOME", "cache-link"}, {"XDG_STATE_HOME", "state-link"}};
  const CaseT cases[] = {
      {"a home of its own",
       home,
       {{"HOME", "home"}},
       {"home/.cache/tessvale", ""},
       {"home/.local/state/tessvale", ""},
       {}},
      // A desktop session's run and a cron job's meet at the same locks.
      {"its own private runtime folder",
       [&](const TempTreeC& tree) {
         home(tree);
         own(tree, "run", 0700);
       },
       {{"HOME", "home"}, {"XDG_RUNTIME_DIR", "run"}},
       {"run/tessvale", ""},
       {"home/.local/state/tessvale", ""},
       {}},
      {"a runtime folder of another account",
       [&](const TempTreeC& tree) {
         home(tree);
         tree.MakeDirectory("run");
       },
       {{"HOME", "home"}, {"XDG_RUNTIME_DIR", "run"}},
       {"home/.cache/tessvale", ""},
       {"home/.local/state/tessvale", ""},
       {}},
      // The state folder (the locks) is the home's whatever XDG_STATE_HOME
      // says: a desktop session sets it and cron does not, and both runs
      // must meet at one lock.
      {"cache and state folders of its own",
       [&](const TempTreeC& tree) {
         home(tree);
         own(tree, "cache", 0700);
         own(tree, "state", 0755);
       },
       {{"HOME", "home"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}},
       {"cache/tessvale", ""},
       {"home/.local/state/tessvale", ""},
       {}},
      {"a HOME of another account (sudo -E)",
       [](const TempTreeC& tree) { tree.MakeDirectory("home"); },
       {{"HOME", "home"}},
       {"",
        "'/nonexistent' cannot be read: No such file or directory; XDG_RUNTIME_DIR is not set. "
        "Set XDG_CACHE_HOME or HOME"},
       {"", "'/nonexistent' cannot be read: No such file or directory. Set HOME"},
       {}},
      {"a home every account can write in",
       [&](const TempTreeC& tree) { own(tree, "home", 0777); },
       {{"HOME", "home"}},
       {"", "home' can be written by other accounts (mode 0777)"},
       {"", "home' can be written by other accounts (mode 0777)"},
       {}},
      // The user-private-group scheme: the group is the account alone.
      {"a home its own private group may write in",
       [&](const TempTreeC& tree) { own(tree, "home", 0775, kSolo); },
       {{"HOME", "home"}},
       {"home/.cache/tessvale", ""},
       {"home/.local/state/tessvale", ""},
       {}},
      {"a home a group with another member may write in",
       [&](const TempTreeC& tree) { own(tree, "home", 0775, kListed); },
       {{"HOME", "home"}},
       {"",
        "home' can be written by other accounts (mode 0775; its group 65532 has other members)"},
       {"",
        "home' can be written by other accounts (mode 0775; its group 65532 has other members)"},
       {}},
      {"a home another account's primary group may write in",
       [&](const TempTreeC& tree) { own(tree, "home", 0770, kPrimary); },
       {{"HOME", "home"}},
       {"",
        "home' can be written by other accounts (mode 0770; its group 65531 has other members)"},
       {"",
        "home' can be written by other accounts (mode 0770; its group 65531 has other members)"},
       {}},
      {"a cache folder of another account in its home",
       [&](const TempTreeC& tree) {
         home(tree);
         tree.MakeDirectory("home/.cache");
       },
       {{"HOME", "home"}},
       {"", "home/.cache' belongs to uid 0, not to this account (uid 65534)"},
       {"home/.local/state/tessvale", ""},
       {}},
      {"a link in its folder's place",
       [&](const TempTreeC& tree) {
         home(tree);
         own(tree, "home/.cache", 0700);
         own(tree, "elsewhere", 0700);
         ASSERT_EQ(
             symlink(tree.Path("elsewhere").c_str(), tree.Path("home/.cache/tessvale").c_str()), 0);
         ASSERT_EQ(lchown(tree.Path("home/.cache/tessvale").c_str(), kNobody, kNobody), 0);
       },
       {{"HOME", "home"}},
       {"home/.cache/tessvale", "is a symbolic link"},
       {"home/.local/state/tessvale", ""},
       {}},
      // An XDG folder by the rule of a home: one that fails it is passed
      // over for the home's default, with one warning.
      {"XDG folders that are links",
       linked,
       linkedEnv,
       {"home/.cache/tessvale", ""},
       {"home/.local/state/tessvale", ""},
       {"XDG_CACHE_HOME '{}/cache-link' is passed over: it is a symbolic link; this account's "
        "temporary files and log are kept in '{}/home/.cache/tessvale'"}},
      {"XDG folders of another account",
       [&](const TempTreeC& tree) {
         home(tree);
         tree.MakeDirectory("cache");
         tree.MakeDirectory("state");
       },
       {{"HOME", "home"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}},
       {"home/.cache/tessvale", ""},
       {"home/.local/state/tessvale", ""},
       {"XDG_CACHE_HOME '{}/cache' is passed over: it belongs to uid 0, not to this account"}},
      {"XDG folders open to other accounts",
       [&](const TempTreeC& tree) {
         home(tree);
         own(tree, "cache", 0777);
         own(tree, "state", 0775, kListed);
       },
       {{"HOME", "home"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}},
       {"home/.cache/tessvale", ""},
       {"home/.local/state/tessvale", ""},
       {"XDG_CACHE_HOME '{}/cache' is passed over: it can be written by other accounts (mode "
        "0777)"}},
      {"XDG folders passed over and no home of its own",
       [&](const TempTreeC& tree) {
         linked(tree);
         ASSERT_EQ(chown(tree.Path("home").c_str(), 0, 0), 0);
       },
       linkedEnv,
       {"",
        "'/nonexistent' cannot be read: No such file or directory; XDG_CACHE_HOME "
        "'{}/cache-link' is a symbolic link; XDG_RUNTIME_DIR is not set"},
       {"", "'/nonexistent' cannot be read: No such file or directory. Set HOME"},
       {}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempTreeC tree("wy-account");
    ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
    c.make(tree);
    // "{}" in an expected text stands for the test's folder.
    const auto placed = [&](std::string text) {
      for (size_t at; (at = text.find("{}")) != std::string::npos;) {
        text.replace(at, 2, tree.Root());
      }
      return text;
    };
    std::vector<std::pair<const char*, std::string>> env = {
        {"HOME", ""}, {"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", ""}, {"XDG_STATE_HOME", ""}};
    for (auto& [name, value] : env) {
      for (const auto& [given, relative] : c.env) {
        if (std::string(given) == name) value = tree.Path(relative);
      }
    }
    const AnswersT answers = AnswersOfNobody(accounts, env);
    ASSERT_EQ(answers.folders.size(), 2u);
    const ExpectT* expected[] = {&c.temp, &c.state};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "temporary folder" : "state folder");
      const ExpectT& want = *expected[i];
      const AnswerT& got = answers.folders[i];
      if (std::string(want.problem).find(passwordHome) != std::string::npos &&
          std::filesystem::exists(passwordHome)) {
        continue;
      }
      EXPECT_EQ(got.folder, *want.folder == '\0' ? std::string() : tree.Path(want.folder));
      EXPECT_EQ(got.error == 0, *want.problem == '\0') << got.problem;
      EXPECT_NE(got.problem.find(placed(want.problem)), std::string::npos) << got.problem;
      if (got.error == 0) {
        struct stat info {};
        ASSERT_EQ(lstat(got.folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, kNobody);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
      }
    }
    EXPECT_EQ(answers.warnings.size(), c.warned.size())
        << (answers.warnings.empty() ? std::string() : answers.warnings.front());
    for (size_t i = 0; i < std::min(c.warned.size(), answers.warnings.size()); ++i) {
      EXPECT_NE(answers.warnings[i].find(placed(c.warned[i])), std::string::npos)
          << answers.warnings[i];
    }
    // A link's target is left as it was.
    for (const char* folder : {"cache", "state"}) {
      if (std::filesystem::is_symlink(tree.Path(std::string(folder) + "-link"))) {
        EXPECT_TRUE(std::filesystem::is_empty(tree.Path(folder))) << folder;
      }
    }
  }
}

TEST(AccountFolders, AHomeHandedOnByAnotherAccountIsNotTheRunsOwn) {
  TempTreeC tree("wy-home");
  const char* saved = std::getenv("HOME");
  const std::string savedHome = saved != nullptr ? saved : "";
  struct CaseT {
    const char* name;
    std::string home;
    bool own;  // HOME is the answer
  };
  std::vector<CaseT> cases = {
      {"a folder of its own", tree.Root(), true},
      {"a folder that is missing", tree.Path("missing"), false},
      {"a file", tree.WriteFile("file", "x"), false},
      {"a relative name", "relative", false},
      // Whoever made a link may turn it elsewhere once it has been checked.
      {"a link to a folder of its own", tree.Path("link"), false},
  };
  ASSERT_EQ(symlink(tree.Root().c_str(), tree.Path("link").c_str()), 0);
  if (geteuid() == 0) {
    tree.MakeDirectory("nobodys");
    ASSERT_EQ(chown(tree.Path("nobodys").c_str(), kNobody, kNobody), 0);
    cases.push_back({"another account's folder", tree.Path("nobodys"), false});
  }
  unsetenv("HOME");
  const std::string passwordHome = OwnHomeFolder();
  // What libraries take from the environment follows the same rule.
  const char* const kXdg[] = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};
  std::vector<std::pair<const char*, std::string>> savedXdg;
  for (const char* name : kXdg) {
    if (const char* value = std::getenv(name)) savedXdg.emplace_back(name, value);
    unsetenv(name);
  }
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("HOME", c.home.c_str(), 1);
    EXPECT_EQ(OwnHomeFolder(), c.own ? c.home : passwordHome);
    EXPECT_EQ(HomeSettingsAreOwn(), c.own);
    // The home its own, an XDG folder as the case's.
    setenv("HOME", tree.Root().c_str(), 1);
    for (const char* name : kXdg) {
      setenv(name, c.home.c_str(), 1);
      EXPECT_EQ(HomeSettingsAreOwn(), c.own) << name;
      unsetenv(name);
    }
  }
  for (const auto& [name, value] : savedXdg) setenv(name, value.c_str(), 1);
  if (saved != nullptr) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
