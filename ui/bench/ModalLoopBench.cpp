// A dialog that waits five seconds for an answer nobody gives, on the real
// clock: its modal loop must sleep in the queue's wait, not spin. Goal:
// under 5 ms of CPU for the whole wait.
#include <benchmark/benchmark.h>

#include <memory>

#include "config/InstallConfiguration.h"
#include "config/env/env_EnvironmentC.h"
#include "foundation/context/WYContextC.h"
#include "os/window/WindowBackend.h"
#include "ui/ngw_ChildDialogI.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"

namespace {

// Windows shown to a user: the dialog keeps the five seconds it was given.
class UserDisplayC : public WindowBackendI {
 public:
  void WindowCreated(HWND) override {}
  void WindowDestroyed(HWND) override {}
  void WindowShown(HWND, bool) override {}
  void WindowTitled(HWND, const std::string&) override {}
  void Present(HWND, const CanvasT&) override {}
  bool ShowsWindowsToUser() const override { return true; }
};

void BM_ModalLoopIdle(benchmark::State& state) {
  InstallConfiguration();
  env_EnvironmentC environment;
  WYContextC::GetCurrent()->SetEnvironment(&environment);
  UserDisplayC display;
  WindowBackendI* previous = SetWindowBackend(&display);
  {
    ngw_GUIStateC gui;
    ngw_InteractionManagerC manager(&gui, "Inventory");
    // The process's first dialog also makes the stock objects and paints
    // the main window for the first time: done before the measured wait.
    {
      ngw_ChildDialogI first(&gui, &manager, "wendMoorBenchDialog", 2, 0, 1);
      benchmark::DoNotOptimize(first.RunModal());
      first.Close();
    }
    for (auto _ : state) {
      gui.autoAnswerSeconds = 5;
      ngw_ChildDialogI dialog(&gui, &manager, "wendMoorBenchDialog", 2, 8 | 1, 1);
      benchmark::DoNotOptimize(dialog.RunModal());
      dialog.Close();
    }
    gui.DeleteFonts();
  }
  SetWindowBackend(previous);
  WYContextC::GetCurrent()->SetEnvironment(nullptr);
}
// The CPU time of the main thread is what counts: one five-second wait.
BENCHMARK(BM_ModalLoopIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
