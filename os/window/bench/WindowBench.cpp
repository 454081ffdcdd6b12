// The window layer's message path: a message posted to a window, taken
// out and dispatched to its procedure. Goal: at least 1,000,000 a second.
#include <benchmark/benchmark.h>

#include "os/window/Window.h"

namespace {

int64_t g_handled = 0;

LRESULT CountingProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    ++g_handled;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void BM_PostDispatch(benchmark::State& state) {
  WNDCLASSA wc;
  wc.lpfnWndProc = &CountingProc;
  wc.lpszClassName = "WyBenchWindow";
  (void)RegisterClassA(&wc);
  HWND window =
      CreateWindowExA(0, "WyBenchWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  MSG msg;
  for (auto _ : state) {
    (void)PostMessageA(window, WM_USER, 1, 2);
    (void)GetMessageA(&msg, nullptr, 0, 0);
    (void)DispatchMessageA(&msg);
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(g_handled);
  (void)DestroyWindow(window);
  (void)UnregisterClassA("WyBenchWindow", nullptr);
}
BENCHMARK(BM_PostDispatch);

}  // namespace
