// The screen's device context as the hardware sections ask for it: GetDC
// of no window, GetDeviceCaps for its resolution and colour depth, and
// ReleaseDC. The screen is the first mode of the first connected DRM
// connector (os/hardware ReadScreenMode) at 32 bits per pixel; with no
// connector connected (a server, a virtual machine without a display)
// GetDC fails and every capability of a null context reads 0.
#pragma once

#include <cstdint>

struct HwndTag;
struct ScreenContextT;
using HdcT = ScreenContextT*;

inline constexpr int32_t kHorzRes = 8;
inline constexpr int32_t kVertRes = 10;
inline constexpr int32_t kBitsPixel = 12;

// The screen's context for a null window; null for any window or when no
// screen is connected.
HdcT GetDC(HwndTag* window);
// 1 when the context was released, 0 for null.
int32_t ReleaseDC(HwndTag* window, HdcT context);
// HORZRES, VERTRES or BITSPIXEL of the context; 0 for another index or a
// null context.
int32_t GetDeviceCaps(HdcT context, int32_t index);
