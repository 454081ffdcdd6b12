// An upload with the GUI manager's progress screen shown (headless
// backend): the transfer's event loop serves the screen's windows while
// the activity picture animates. BM_OwnStackUpload is the same upload in
// the same run without a screen. Goal: at least 95% of its throughput.
#include <benchmark/benchmark.h>

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/window/Window.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_ProgressInteractionC.h"
#include "ui/ngw_StatusWinC.h"
#include "uploader/bench/UploadBenchSetup.h"

namespace {

void BM_OwnStackUpload(benchmark::State& state) { uploadbench::OwnStackUploads(state, "own-"); }

void BM_OwnStackUploadWithProgressScreen(benchmark::State& state) {
  uploadbench::Setup();
  ngw_GUIStateC gui;
  {
    ngw_InteractionManagerC manager(&gui, "Inventory");
    auto* progress = static_cast<ngw_ProgressInteractionC*>(manager.GetInteraction(kNgiProgress));
    const ngi_OutputStringC detail("Uploading inventory");
    progress->SetDetailText(&detail);
    manager.Show(true);
    progress->Update(true);
    if (progress->GetStatusWindow() == nullptr ||
        IsWindowVisible(progress->GetStatusWindow()->GetWindow()) == 0) {
      state.SkipWithError("the progress screen is not shown");
    } else {
      uploadbench::OwnStackUploads(state, "screen-");
    }
  }
  gui.DeleteFonts();
}

BENCHMARK(BM_OwnStackUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OwnStackUploadWithProgressScreen)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
