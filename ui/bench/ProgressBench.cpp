// The progress screen in the middle of a transfer, updated 100,000 times
// with nothing changed: Update must repaint nothing. Goal: under 50 ms for
// the 100,000 calls. The queue runs on a test clock that stands still, so
// the activity picture's frames (which repaint the window they share) do
// not come into the count.
#include <benchmark/benchmark.h>

#include "config/InstallConfiguration.h"
#include "config/env/env_EnvironmentC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "os/msgqueue/TestClockC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_ProgressInteractionC.h"
#include "ui/ngw_StatusWinC.h"

namespace {

void BM_ProgressUpdateUnchanged(benchmark::State& state) {
  InstallConfiguration();
  TestClockC clock;
  env_EnvironmentC environment;
  WYContextC::GetCurrent()->SetEnvironment(&environment);
  {
    ngw_GUIStateC gui;
    ngw_InteractionManagerC manager(&gui, "Inventory");
    auto* progress = static_cast<ngw_ProgressInteractionC*>(manager.GetInteraction(kNgiProgress));
    const ngi_OutputStringC text("Inventory");
    const ngi_OutputStringC detail("Sending\tC:\\ProgramData\\Tessvale\\Inventories\\host.xml.gz");
    progress->SetText(&text);
    progress->SetDetailText(&detail);
    progress->SetState(1);
    progress->ShowProgressBar(true);
    progress->SetMaximum(10 * 1024 * 1024);
    progress->SetPosition(3 * 1024 * 1024);
    progress->Update(true);
    const uint64_t paints = progress->GetStatusWindow()->GetPaintCount();
    for (auto _ : state) {
      for (int i = 0; i < 100000; ++i) progress->Update(false);
    }
    if (progress->GetStatusWindow()->GetPaintCount() != paints) {
      state.SkipWithError("an unchanged update repainted text");
    }
    gui.DeleteFonts();
  }
  WYContextC::GetCurrent()->SetEnvironment(nullptr);
}
BENCHMARK(BM_ProgressUpdateUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
