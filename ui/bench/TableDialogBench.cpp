// A table question of 10,000 rows, headless: the dialog opens, its list
// paints the rows it shows (asking the table for those texts only) and it
// answers by default. The second a headless dialog waits passes on the
// test clock, so the time is that of building, painting and closing.
// Goal: under 200 ms an iteration.
#include <benchmark/benchmark.h>

#include <string>

#include "config/InstallConfiguration.h"
#include "config/env/env_EnvironmentC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_QueryInteractionI.h"
#include "foundation/ui/ngi_QueryTableC.h"
#include "os/msgqueue/TestClockC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"

namespace {

void BM_TableDialog10000(benchmark::State& state) {
  InstallConfiguration();
  env_EnvironmentC environment;
  WYContextC::GetCurrent()->SetEnvironment(&environment);
  {
    TestClockC clock;
    ngw_GUIStateC gui;
    ngw_InteractionManagerC manager(&gui, "Inventory");
    ngi_QueryTableC table(3, true, false);
    table.SetColumnHeader(0, "Product");
    table.SetColumnHeader(1, "Version");
    table.SetColumnHeader(2, "Files");
    for (int32_t row = 0; row < 10000; ++row) {
      const int32_t r = table.AddRow();
      table.SetCell(r, 0, ("Product " + std::to_string(row)).c_str());
      table.SetCell(r, 1, "1.0.0");
      table.SetCell(r, 2, std::to_string(row % 97).c_str());
    }
    const ngi_OutputStringC title("Software");
    const ngi_OutputStringC prompt("Choose a product:");
    auto* query = static_cast<ngi_QueryInteractionI*>(manager.GetInteraction(1));
    for (auto _ : state) {
      benchmark::DoNotOptimize(query->AskTable(0x9, 8, &table, &prompt, &title, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr));
    }
    manager.GetDialogHolder().CloseCurrent();
    gui.DeleteFonts();
  }
  WYContextC::GetCurrent()->SetEnvironment(nullptr);
}
BENCHMARK(BM_TableDialog10000)->Unit(benchmark::kMillisecond);

}  // namespace
