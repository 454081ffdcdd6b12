// Expanding preference search paths: the default path with the Linux
// meanings of the symbols, each symbol's edge, %E and %X, and the
// diagnostics of elements that cannot be expanded.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/text/ArgListC.h"
#include "config/prefs/BrxPreferencesC.h"
#include "config/prefs/SearchPath.h"
#include "config/prefs/tests/FakeSearchHost.h"

namespace {

std::vector<std::string> Expand(FakeHostC& host, const char* path, const char* name = nullptr,
                                const char* context = nullptr, bool* complete = nullptr) {
  PathListC list;
  bool done =
      ExpandSearchPath(&list, "BRXPREFSPATH", name, ".ini", path, kSearchAddAsText, context, &host);
  EXPECT_EQ(done, list.complete);
  if (complete != nullptr) *complete = list.complete;
  return list.Items();
}

using ListT = std::vector<std::string>;

TEST(SearchPathTest, TheDefaultPathNamesTheAgentsFolders) {
  FakeHostC host;
  bool complete = false;
  EXPECT_EQ(Expand(host, kPrefsDefaultSearchPath, nullptr, nullptr, &complete),
            (ListT{"/var/lib/tessvale/Windows\\wytrack.ini", "/opt/tessvale/bin\\wytrack.ini",
                   "/var/lib/tessvale/Windows\\tracker45.ini", "/opt/tessvale/bin\\tracker45.ini",
                   "/var/lib/tessvale/Windows\\Tracker45\\tracker45.ini"}));
  EXPECT_TRUE(complete);
  EXPECT_EQ(Expand(host, kPrefsDefaultDirectories, "my.ini"),
            (ListT{"/var/lib/tessvale/Windows", "/opt/tessvale/bin",
                   "/var/lib/tessvale/Windows\\Tracker45"}));
  EXPECT_TRUE(host.diagnostics.empty());
}

TEST(SearchPathTest, Symbols) {
  struct CaseT {
    const char* path;
    ListT expected;
    const char* lang;  // GetEnvironmentValue("LANG"); null: none
  };
  const CaseT cases[] = {
      {"%SYS;%B;%BASE;%W;%WIN;%CWD",
       {"/var/lib/tessvale/Windows/System32", "/opt/tessvale/bin", "/home/u",
        "/var/lib/tessvale/Windows", "/srv/now"},
       nullptr},
      {"%N%S%S;%NAME.x;%f%V", {"wytrack.ini", "wytrack.x", "tracker45"}, nullptr},
      {"a%%b%$c%;d", {"a%b$c;d"}, nullptr},
      {"$(NOPE)abc;$HOME/x;$(HOME)y;$9", {"abc", "/home/tester/x", "/home/testery", "$9"}, nullptr},
      {"x%ly;%T", {"xy"}, nullptr},  // no LANG: %l inserts nothing; no temp folder: nothing
      {"%l-%t-%c;%L", {"de-DE-UTF-8", "de_DE.UTF-8@euro"}, "de_DE.UTF-8@euro"},
      {"%C\\p.ini", {"wytrack\\p.ini"}, nullptr},  // no cache preference: the file name
      {"A.ini;a.INI;b", {"A.ini", "b"}, nullptr},  // equal ignoring case: once
  };
  for (const CaseT& c : cases) {
    FakeHostC host;
    host.environment["HOME"] = "/home/tester";
    if (c.lang != nullptr) host.settings["LANG"] = c.lang;
    EXPECT_EQ(Expand(host, c.path), c.expected) << c.path;
    EXPECT_TRUE(host.diagnostics.empty()) << c.path;
  }
}

TEST(SearchPathTest, ElementsWithoutAValueAreDroppedAndReported) {
  FakeHostC host;
  host.facts.erase(SearchFactE::kApplicationName);
  host.settings["LANG"] = "C";
  EXPECT_EQ(Expand(host, "keep;%L\\x;%F\\y;%t;%Q;%P\\z;%E;tail%"), (ListT{"keep", "C\\x"}));
  EXPECT_EQ(host.diagnostics, (ListT{"19:Cannot expand variable \"%F\", ignoring \"%F\\y\"",
                                     "19:Cannot expand variable \"%t\", ignoring \"%t\"",
                                     "19:Cannot expand variable \"%Q\", ignoring \"%Q\"",
                                     "19:Cannot expand variable \"%P\", ignoring \"%P\\z\"",
                                     "19:Cannot expand variable \"%E\", ignoring \"%E\"",
                                     "19:Cannot expand variable \"%\", ignoring \"tail%\""}));
  // With a context file %P is its folder.
  EXPECT_EQ(Expand(host, "%P\\z", nullptr, "/etc/tessvale/main.ini"), ListT{"/etc/tessvale\\z"});
}

TEST(SearchPathTest, StopAndEnvironmentExpansion) {
  FakeHostC host;
  bool complete = true;
  EXPECT_EQ(Expand(host, "a;b%X;c", nullptr, nullptr, &complete), ListT{"a"});
  EXPECT_FALSE(complete);

  // %E splices the variable's own search path in; inside it %E has no
  // variable, so it cannot recurse.
  host.environment["BRXPREFSPATH"] = "/e/%N%S;%E;/f";
  EXPECT_EQ(Expand(host, "first;x%E;last", nullptr, nullptr, &complete),
            (ListT{"first", "/e/wytrack.ini", "/f", "last"}));
  EXPECT_TRUE(complete);
  EXPECT_EQ(host.diagnostics, ListT{"19:Cannot expand variable \"%E\", ignoring \"%E\""});

  // A stop inside the variable ends only its own expansion.
  host.environment["BRXPREFSPATH"] = "/e1;%X;/e2";
  EXPECT_EQ(Expand(host, "%E;last", nullptr, nullptr, &complete), (ListT{"/e1", "last"}));
  EXPECT_TRUE(complete);

  PathListC kept;
  kept.Add("already", true);
  ExpandSearchPath(&kept, nullptr, nullptr, ".ini", "ALREADY;new",
                   kSearchAddAsText | kSearchKeepList, nullptr, &host);
  EXPECT_EQ(kept.Items(), (ListT{"already", "new"}));
}

TEST(SearchPathTest, AnElementLongerThanAPathIsDroppedNotCut) {
  FakeHostC host;
  std::string longElement(5000, 'x');
  EXPECT_EQ(Expand(host, ("short;" + longElement + ";/" + std::string(4094, 'y')).c_str()),
            (ListT{"short", "/" + std::string(4094, 'y')}));
  host.facts[SearchFactE::kProgramDirectory] = "/" + std::string(4090, 'd');
  EXPECT_EQ(Expand(host, "%A\\%N%S;ok"), ListT{"ok"});
}

}  // namespace
