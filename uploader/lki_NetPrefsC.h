// lki_NetPrefsC: the network preferences net control registers with the
// stream registry while it finds connection hosts and measures bandwidth.
// The stream stack asks it for the time-out, the rate limit and named
// settings (proxies, certificate checks); it answers from the options of
// the current environment. An optional network-rate controller, created
// through the class registry when a component provides one, may take over
// the rate.
#pragma once

#include <cstdint>

#include "common/refcount/RefPtrM.h"
#include "platform/net/NetIfC.h"
#include "uploader/net/streams/NetRateControllerI.h"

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
  RefPtrM<NetRateControllerI> controller_;
};
