// Stub child windows for the user-interface tests.
#include "ui/tests/UiTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/support/Fixtures.h"
#include "tests/support/PngImage.h"
#include "ui/ngw_MainWindowC.h"

namespace uitest {

namespace {

// Owns the stubs that MakeStub hands out as plain pointers. Each sits behind a unique_ptr, so
// those pointers stay valid while the vector grows, until DestroyStubs clears it.
std::vector<std::unique_ptr<StubT>> g_stubs;

StubT* StubOf(HWND window) {
  for (auto& stub : g_stubs) {
    if (stub->window == window) return stub.get();
  }
  return nullptr;
}

LRESULT StubProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Null for a message that comes while CreateWindowExA still runs, because MakeStub stores the
  // window handle only after that call returns. The cases below check for it.
  StubT* stub = StubOf(window);
  switch (message) {
    case kNgwPreferredSize:
      if (stub != nullptr) *reinterpret_cast<SIZE*>(lParam) = stub->preferred;
      return 0;
    case WM_KEYDOWN:
      if (stub != nullptr) stub->keys.push_back(wParam);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Painting begins and ends even without a stub, so that the window's pending paint request
      // is settled either way.
      HDC dc = BeginPaint(window, &paint);
      if (stub != nullptr) {
        HBRUSH brush = CreateSolidBrush(stub->colour);
        FillRect(dc, &paint.rcPaint, brush);
        DeleteObject(brush);
        char text[64];
        const int length = GetWindowTextA(window, text, sizeof text);
        SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        TextOutA(dc, 2, 2, text, length);
      }
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

StubT* MakeStub(HWND parent, int32_t width, int32_t height, COLORREF colour, const char* text) {
  WNDCLASSA wc;
  // The class outlives the stubs, so later calls find it registered and skip this.
  if (!GetClassInfoA(nullptr, "WyStubChild", &wc)) {
    wc.lpfnWndProc = &StubProc;
    wc.lpszClassName = "WyStubChild";
    RegisterClassA(&wc);
  }
  auto stub = std::make_unique<StubT>();
  stub->colour = colour;
  stub->preferred = SIZE{width, height};
  StubT* raw = stub.get();
  g_stubs.push_back(std::move(stub));
  raw->window = CreateWindowExA(0, "WyStubChild", text, WS_CHILD, 0, 0, width, height, parent,
                                nullptr, nullptr, nullptr);
  return raw;
}

void DestroyStubs() {
  for (auto& stub : g_stubs) {
    // A stub's window may already be gone, destroyed along with its parent.
    if (IsWindow(stub->window)) DestroyWindow(stub->window);
  }
  g_stubs.clear();
}

void ExpectGoldenCanvas(HWND window, const std::string& name) {
  const CanvasT* canvas = HeadlessBackend().Canvas(window);
  ASSERT_NE(canvas, nullptr);
  PngImageT made{canvas->width, canvas->height, canvas->rgb};
  const std::string golden = FixturePath("ui/" + name + ".png");
  // In update mode the new picture is written first, then read back and compared like any other,
  // which also checks the round trip through the PNG file.
  if (const char* update = std::getenv("WY_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
    ASSERT_TRUE(WritePng(golden, made));
  }
  PngImageT expected;
  ASSERT_TRUE(ReadPng(golden, &expected)) << golden;
  const bool same =
      expected.width == made.width && expected.height == made.height && expected.rgb == made.rgb;
  if (!same) {
    const std::string out = std::string(WY_BINARY_DIR) + "/" + name + ".actual.png";
    (void)WritePng(out, made);
    ADD_FAILURE() << "the picture differs from " << golden << "; see " << out;
  }
}

bool ShowsAsAWholePaint(HWND window) {
  const CanvasT* canvas = HeadlessBackend().Canvas(window);
  if (canvas == nullptr) return false;
  // A copy, since the pointer leads to the backend's own canvas, which the repaint below may
  // change. Comparing through the pointer alone would set the new picture against itself.
  const CanvasT shown = *canvas;
  (void)InvalidateRect(window, nullptr, 1);
  (void)UpdateWindow(window);
  return shown == *HeadlessBackend().Canvas(window);
}

}  // namespace uitest
