// What the start-up tests and their plug-in libraries share.
#pragma once

#include <cstdint>

#include "base/GuidT.h"

// {5B0E9A10-3C2D-4E6F-8A1B-2C3D4E5F6071}
constexpr GuidT kClsidPluginTracker = {
    0x5B0E9A10, 0x3C2D, 0x4E6F, {0x8A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}};
// What the plug-in's tracker reports from its run.
constexpr int32_t kPluginTrackerExitCode = 4242;
