// NetRateControllerI: the optional network-rate component both network
// preference classes consult, created through the class registry. None is
// registered by this product: without it every rate comes from the
// options.
#pragma once

#include <cstdint>

#include "os/com/ComInterfaces.h"

class StringC;

class NetRateControllerI : public IUnknown {
 public:
  [[nodiscard]] virtual int32_t SetText(const StringC& text) = 0;
  [[nodiscard]] virtual int32_t SetValue(int32_t value) = 0;
  [[nodiscard]] virtual int32_t SetMaxRate(int32_t rate) = 0;
  // 0: *rate is the current rate; 1: no limit; other: keep the configured
  // rate.
  [[nodiscard]] virtual int32_t GetCurrentRate(int32_t* rate) = 0;

 protected:
  ~NetRateControllerI() = default;
};

// The controller's second face, asked for once when the rate is loaded.
class NetRateControllerLoadI : public IUnknown {
 public:
  [[nodiscard]] virtual int32_t Load(int32_t* unused) = 0;

 protected:
  ~NetRateControllerLoadI() = default;
};

// {2F9459D8-F0B0-11D3-9A00-004005E12D13} and its two interfaces.
inline constexpr GuidT kCLSID_NetRateController = {
    0x2F9459D8, 0xF0B0, 0x11D3, {0x9A, 0x00, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};
inline constexpr GuidT kIID_NetRateController = {
    0x2F9459D7, 0xF0B0, 0x11D3, {0x9A, 0x00, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};
inline constexpr GuidT kIID_NetRateControllerLoad = {
    0x2F9459D9, 0xF0B0, 0x11D3, {0x9A, 0x00, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};
