// The external agent tracker on agent files of every shape.
#include <gtest/gtest.h>

#include <string>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "tests/support/TempMachineFolderC.h"
#include "tracker/hardware/TrkExtAgtTrackerC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"

using namespace trktest;

namespace {

// Runs the external agent tracker on small ini files and compares the entities it adds, as text,
// with what Entity builds. RunAgents does one complete run: it writes the files into a temporary
// folder, puts their paths into an environment, makes that environment current and then tracks
// into a new inventory. A null version leaves the property out of the expected text altogether,
// which is how a file without one must come out.
std::string Entity(const char* agent, const char* id, const char* version = nullptr) {
  std::string out = std::string("Hardware(Class=VRD_ExternalAgent Name=") + agent +
                    " Evidence=OS API){Property(Name=Name Value=" + agent +
                    ")Property(Name=Type Value=TLM)Property(Name=ID Value=" + id + ")";
  if (version != nullptr) out += std::string("Property(Name=Version Value=") + version + ")";
  return out + "}";
}

// The entities a run adds with the two files (null: no file; the path is
// still set) and the two preferences (null: empty value).
std::string RunAgents(const char* agentFile, const char* standaloneFile, bool agentPathSet = true,
                      bool standalonePathSet = true) {
  TempMachineFolderC folder;
  if (agentFile != nullptr) folder.Write("itlm/tlmagent.ini", agentFile);
  if (standaloneFile != nullptr) folder.Write("itlm/tlmstandalone.ini", standaloneFile);
  env_EnvironmentC environment;
  envtest::Put(&environment, "TLMAgentIniPath",
               agentPathSet ? folder.Path() + "/itlm/tlmagent.ini" : "");
  envtest::Put(&environment, "TLMStandaloneIniPath",
               standalonePathSet ? folder.Path() + "/itlm/tlmstandalone.ini" : "");
  // Stays current until the function returns, so it covers the run of the tracker below.
  envtest::ScopedContextC context(&environment);
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  TrkExtAgtTrackerC tracker;
  // The result is 0 in each of the cases here, also when a file is missing or has no identifier;
  // only the entities tell the difference.
  EXPECT_EQ(tracker.Track(inventory.Get(), nullptr, nullptr), 0);
  std::string out;
  for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    out += Describe(child);
  }
  return out;
}

TEST(TrkExtAgtTrackerTest, ReadsTheAgentIdentifierOfEachFile) {
  struct CaseT {
    const char* name;
    const char* file;
    // The text expected from RunAgents; empty when the file must give no entity.
    std::string tracked;
  };
  // Keys match in either letter case and need no section header. Blanks, tabs and the carriage
  // return are trimmed from values, so "\t7.2.1 \r" gives "7.2.1". A version alone makes no
  // entity, and neither "[agentid]" nor the key "agent" counts as an identifier.
  const CaseT cases[] = {
      {"mixed case key, blanks around the equals sign",
       "[agent]\nAgentID = 12345\nAGENT_VERSION=\t7.2.1 \r\n",
       Entity("TLMAgent", "12345", "7.2.1")},
      {"no version", "agentid=99\n", Entity("TLMAgent", "99")},
      {"the last identifier counts", "agentid=1\n# agentid=2\n=3\nagentid=4\n",
       Entity("TLMAgent", "4")},
      {"identifier empty after trimming", "agentid= \t\nagent_version=1\n", ""},
      {"no identifier line", "[agentid]\nagent=5\n", ""},
      {"a UTF-8 byte-order mark",
       "\xEF\xBB\xBF"
       "agentid=7\n",
       Entity("TLMAgent", "7")},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunAgents(c.file, nullptr), c.tracked);
  }
}

TEST(TrkExtAgtTrackerTest, BothFilesGiveTwoEntitiesAgentFirst) {
  const char* agent = "agentid=A1\n";
  const char* standalone = "agentid=S1\nagent_version=2\n";
  // The entities are joined without a separator, so this also checks that the agent file's entity
  // comes first.
  EXPECT_EQ(RunAgents(agent, standalone),
            Entity("TLMAgent", "A1") + Entity("TLMStandalone", "S1", "2"));
  // An empty preference skips its file; a missing file adds nothing.
  EXPECT_EQ(RunAgents(agent, standalone, false, true), Entity("TLMStandalone", "S1", "2"));
  EXPECT_EQ(RunAgents(agent, standalone, true, false), Entity("TLMAgent", "A1"));
  EXPECT_EQ(RunAgents(nullptr, nullptr), "");
}

}  // namespace
