// The screen's device context from the DRM connectors.
#include "os/gdi/ScreenContext.h"

#include <new>
#include <optional>

#include "os/hardware/HardwareReaders.h"
#include "os/platform/PlatformC.h"

struct ScreenContextT {
  ScreenModeT mode;
};

HdcT GetDC(HwndTag* window) {
  if (window != nullptr) return nullptr;
  std::optional<ScreenModeT> mode = ReadScreenMode(Platform().Machine());
  if (!mode) return nullptr;
  return new (std::nothrow) ScreenContextT{*mode};
}

int32_t ReleaseDC(HwndTag* /*window*/, HdcT context) {
  if (context == nullptr) return 0;
  delete context;
  return 1;
}

int32_t GetDeviceCaps(HdcT context, int32_t index) {
  if (context == nullptr) return 0;
  switch (index) {
    case kHorzRes:
      return static_cast<int32_t>(context->mode.width);
    case kVertRes:
      return static_cast<int32_t>(context->mode.height);
    case kBitsPixel:
      return static_cast<int32_t>(context->mode.bitsPerPixel);
    default:
      return 0;
  }
}
