// The security analysis of a large result: a plug-in reporting 10,000
// patches, the analysis, and the document written from it. Goal: under
// one second for the whole.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <string>

#include "config/InstallConfiguration.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "platform/FileNameC.h"
#include "tests/support/TempTreeC.h"
#include "tracker/security/SecurityPatchInformationC.h"

namespace {

// Times analysis and document writing together. The plug-in is copied into a temporary install
// tree and chosen through the environment before the loop, so none of this preparation is
// measured. The benchmark argument reaches the plug-in as SecurityBenchPatches.
void BM_AnalyzeAndWriteDocument(benchmark::State& state) {
  InstallConfiguration();
  TempTreeC tree("wy-security-bench");
  tree.MakeDirectory("install/SecurityAnalysis/Plugins");
  const std::string plugin = tree.Path("install/SecurityAnalysis/Plugins/bench.so");
  WriteWholeFile(plugin, ReadWholeFile(WY_SECPLUGIN_BENCH));
  chmod(plugin.c_str(), 0755);
  env_EnvironmentC environment;
  envtest::ScopedContextC context(&environment);
  envtest::Put(context.Environment(), "QXMRInstallDir", tree.Path("install"));
  envtest::Put(context.Environment(), "SecurityPlugins", "bench");
  envtest::Put(context.Environment(), "SecurityBenchPatches", std::to_string(state.range(0)));
  envtest::Put(context.Environment(), "MachineId", "bench");
  FileNameC file(StringC::FromUtf8(tree.Path("analysis.vsa")));
  // One object serves all iterations. Analyze is called with fresh set, so each round starts from
  // empty results and the records do not pile up.
  SecurityPatchInformationC results;
  for (auto _ : state) {
    if (results.Analyze(kVrdKindAll, true) != 0) state.SkipWithError("analyze");
    if (results.WriteDocument(&file) != 0) state.SkipWithError("document");
  }
  // Counts patches rather than rounds: 5 iterations with the argument 10000 are reported as 50000
  // items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnalyzeAndWriteDocument)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
