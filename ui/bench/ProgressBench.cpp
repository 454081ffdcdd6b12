// The progress screen in the middle of a transfer, updated 100,000 times
// with nothing changed: Update must repaint nothing. Goal: under 50 ms for
// the 100,000 calls. The queue runs on a test clock that stands still, so
// the activity picture's frames do not come into the count.
//
// One step of the activity picture on that screen, as its timer makes one
// ten times a second while a run waits: the picture alone is painted and
// presented. Goal: under 100 us a step (0.1 % of a CPU).
#include <benchmark/benchmark.h>

#include <functional>

#include "config/InstallConfiguration.h"
#include "config/env/env_EnvironmentC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "os/msgqueue/TestClockC.h"
#include "os/window/Window.h"
#include "ui/ngw_ActivityWinC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_ProgressInteractionC.h"
#include "ui/ngw_StatusWinC.h"

namespace {

// Runs measure with the progress screen shown in the middle of a
// transfer, on a test clock that stands still.
void WithTransfer(const std::function<void(ngw_GUIStateC&, ngw_ProgressInteractionC&)>& measure) {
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
    measure(gui, *progress);
    gui.DeleteFonts();
  }
  WYContextC::GetCurrent()->SetEnvironment(nullptr);
}

void BM_ProgressUpdateUnchanged(benchmark::State& state) {
  WithTransfer([&state](ngw_GUIStateC&, ngw_ProgressInteractionC& progress) {
    const uint64_t paints = progress.GetStatusWindow()->GetPaintCount();
    for (auto _ : state) {
      for (int i = 0; i < 100000; ++i) progress.Update(false);
    }
    if (progress.GetStatusWindow()->GetPaintCount() != paints) {
      state.SkipWithError("an unchanged update repainted text");
    }
  });
}
BENCHMARK(BM_ProgressUpdateUnchanged)->Unit(benchmark::kMillisecond);

void BM_ActivityStep(benchmark::State& state) {
  WithTransfer([&state](ngw_GUIStateC& gui, ngw_ProgressInteractionC& progress) {
    (void)UpdateWindow(gui.mainWindow);
    const HWND activity = progress.GetActivityWindow()->GetWindow();
    for (auto _ : state) {
      (void)SendMessageA(activity, WM_TIMER, kNgwActivityTimer, 0);
      (void)UpdateWindow(gui.mainWindow);
    }
  });
}
BENCHMARK(BM_ActivityStep)->Unit(benchmark::kMicrosecond);

}  // namespace
