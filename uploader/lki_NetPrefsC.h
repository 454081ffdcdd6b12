// lki_NetPrefsC: the network preferences net control registers with the
// stream registry while it finds connection hosts and measures bandwidth.
// The stream stack asks it for the time-out, the rate limit and named
// settings (proxies, certificate checks); it answers from the options of
// the current environment. An optional network-rate controller, created
// through the class registry when a component provides one, may take over
// the rate.
#pragma once

#include <cstdint>

#include "os/com/ComInterfaces.h"
#include "platform/net/NetIfC.h"

class StringC;

// The optional network-rate controller. None is registered by this
// product: without it every value comes from the options.
class NetRateControllerI : public IUnknown {
 public:
  virtual int32_t SetText(const StringC& text) = 0;
  virtual int32_t SetValue(int32_t value) = 0;
  virtual int32_t SetMaxRate(int32_t rate) = 0;
  // 0: *rate is the current rate; 1: no limit; other: keep the configured
  // rate.
  virtual int32_t GetCurrentRate(int32_t* rate) = 0;
};

// The controller's second face, asked for once when the rate is loaded.
class NetRateControllerLoadI : public IUnknown {
 public:
  virtual int32_t Load(int32_t* unused) = 0;
};

// {2F9459D8-F0B0-11D3-9A00-004005E12D13} and its two interfaces.
inline constexpr GuidT kCLSID_NetRateController = {
    0x2F9459D8, 0xF0B0, 0x11D3, {0x9A, 0x00, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};
inline constexpr GuidT kIID_NetRateController = {
    0x2F9459D7, 0xF0B0, 0x11D3, {0x9A, 0x00, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};
inline constexpr GuidT kIID_NetRateControllerLoad = {
    0x2F9459D9, 0xF0B0, 0x11D3, {0x9A, 0x00, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};

class lki_NetPrefsC : public NetIfC {
 public:
  // Reads NetworkTimeout and NetworkMaxRate of the current environment and
  // creates the controller when one is registered.
  lki_NetPrefsC();
  lki_NetPrefsC(const lki_NetPrefsC&) = delete;
  lki_NetPrefsC& operator=(const lki_NetPrefsC&) = delete;
  ~lki_NetPrefsC() override;

  void* GetTrace() override;
  void Trace(const char* format, ArgListC args) override;
  // The text of a named setting: "Proxy" reads the option "PROXY";
  // http_proxy, https_proxy, no_proxy, CheckCertificateRevocation,
  // CheckServerCertificate and names beginning with "SSL" read the option
  // of that name; any other name is a setting of the net-transfer kit. An
  // unset option gives "". The text lives until the next call of the same
  // row.
  const char* GetSetting(const char* name) override;
  int32_t GetTimeout() override { return timeout_; }
  int32_t GetMaxRate() override;

  // NetworkMaxRate: 0 and -1 mean no limit (-1).
  void LoadMaxRate();

 private:
  int32_t timeout_ = 0;
  int32_t maxRate_ = -1;
  NetRateControllerI* controller_ = nullptr;
};
