// The desktop display's copy of a finished canvas to its X window: a
// 600 x 400 canvas presented to an Xvfb the benchmark starts. Goal: under
// 2 ms a frame, so the progress window's 100-ms animation costs under 2%
// of a CPU. The copy is written to the server's socket, which holds back
// a writer the server does not keep up with, so the figure is the
// server's pace as well.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "os/window/Window.h"
#include "os/window/WindowBackend.h"

namespace {

// One Xvfb for the whole program (Google Benchmark runs the function more
// than once), stopped when the program ends.
struct XvfbT {
  std::string folder = "/tmp/wy-x11-bench-" + std::to_string(getpid());
  std::string script = std::string(WY_SOURCE_DIR) + "/tests/servers/xvfb.py";
  std::string display;

  XvfbT() {
    if (std::system(("python3 " + script + " start " + folder + " >/dev/null").c_str()) != 0) {
      return;
    }
    std::ifstream state(folder + "/state");
    std::string line;
    while (std::getline(state, line)) {
      if (line.rfind("display=", 0) == 0) display = ":" + line.substr(8);
    }
  }
  ~XvfbT() { (void)std::system(("python3 " + script + " stop " + folder).c_str()); }
};

void BM_X11Present(benchmark::State& state) {
  static XvfbT xvfb;
  const std::string& display = xvfb.display;
  if (display.empty()) {
    state.SkipWithError("Xvfb did not start (tools/install-deps installs it)");
    return;
  }
  setenv("DISPLAY", display.c_str(), 1);
  RequestDesktopDisplay();
  WNDCLASSA wc;
  wc.lpfnWndProc = &DefWindowProcA;
  wc.lpszClassName = "WyPresentBench";
  (void)RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "WyPresentBench", "Present", 0, 0, 0, 600, 400, nullptr, nullptr,
                                nullptr, nullptr);
  (void)ShowWindow(window, SW_SHOW);
  if (!DesktopDisplayLoaded()) {
    state.SkipWithError("the display library did not open the display");
  } else {
    CanvasT canvas;
    canvas.Resize(600, 400);
    uint8_t shade = 0;
    for (auto _ : state) {
      // A different picture each frame, as an animation's.
      canvas.SetPixel(shade % 600, 0, RGB(shade, 0, 0));
      CurrentWindowBackend().Present(window, canvas);
      ++shade;
    }
    state.SetItemsProcessed(state.iterations());
  }
  (void)DestroyWindow(window);
  (void)UnregisterClassA("WyPresentBench", nullptr);
}
BENCHMARK(BM_X11Present)->Unit(benchmark::kMillisecond);

}  // namespace
