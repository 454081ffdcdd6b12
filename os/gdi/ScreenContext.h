// The screen's device context as the hardware sections ask for it: GetDC
// of no window, GetDeviceCaps for its resolution and colour depth, and
// ReleaseDC. The screen is the first mode of the first connected DRM
// connector (os/hardware ReadScreenMode) at 32 bits per pixel; with no
// connector connected (a server, a virtual machine without a display)
// GetDC fails and every capability of a null context reads 0. The calls
// are the window layer's (os/window/Gdi.h).
#pragma once

#include <cstdint>

#include "os/window/Gdi.h"

using HdcT = HDC;

inline constexpr int32_t kHorzRes = HORZRES;
inline constexpr int32_t kVertRes = VERTRES;
inline constexpr int32_t kBitsPixel = BITSPIXEL;
