// The operating-system version record and its process-wide instance.
//
// Built from the version query of os/version (GetVersionExA: extended form
// first, basic form when that fails), with the network management
// library's workstation version taking precedence for major and minor.
// On Linux it reports an NT-family 10.0 workstation: kind 4, sub-kind 2,
// product type 1.
#pragma once

#include <cstdint>

class MachineI;

class OSVersionC {
 public:
  // Kinds.
  static constexpr int32_t kKindWin32s = 2;
  static constexpr int32_t kKindWindows9x = 3;
  static constexpr int32_t kKindNt = 4;
  // Product types (as the extended version query gives them).
  static constexpr int32_t kProductUnknown = 0;
  static constexpr int32_t kProductWorkstation = 1;
  static constexpr int32_t kProductDomainController = 2;
  static constexpr int32_t kProductServer = 3;

  // The record of Platform().Machine().
  OSVersionC();
  // The record of a given machine (tests build their own).
  explicit OSVersionC(const MachineI& machine);

  int32_t GetKind() const { return kind_; }
  int32_t GetSubKind() const { return subKind_; }
  int32_t GetProductType() const { return productType_; }
  int32_t GetMajorVersion() const { return majorVersion_; }
  int32_t GetMinorVersion() const { return minorVersion_; }
  int32_t GetServicePackMajor() const { return servicePackMajor_; }
  int32_t GetServicePackMinor() const { return servicePackMinor_; }

 private:
  void Build(const MachineI& machine);

  int32_t kind_ = 0;
  int32_t subKind_ = 0;
  int32_t productType_ = 0;
  int32_t majorVersion_ = 0;
  int32_t minorVersion_ = 0;
  int32_t servicePackMajor_ = 0;
  int32_t servicePackMinor_ = 0;
  // Two further words that start at -1; the agent keeps its cached WOW64
  // answer in the last one.
  int32_t reserved_ = -1;
  int32_t wow64State_ = -1;
};

// The process-wide record, built on the first call and never freed.
const OSVersionC& GetOSVersion();

// The version the network management library ("netapi32.dll") reports for
// the local workstation at level 100. False when the library or its
// NetWkstaGetInfo is missing or the call fails; the outputs are then left
// as they were.
bool GetWorkstationVersion(int32_t* major, int32_t* minor);
