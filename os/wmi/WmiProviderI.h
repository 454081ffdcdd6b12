// The providers behind the WMI stand-in: each answers the instances of the
// classes it knows in the namespaces it serves. A connection consults its
// providers in order (WmiProviderSetC); the first that knows a class
// answers for it, so a machine folder's captured classes win over classes
// made from its captured Linux files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/wmi/WmiValue.h"

class MachineI;

class WmiProviderI {
 public:
  virtual ~WmiProviderI() = default;

  // Whether the namespace ("root\cimv2", any case) exists here.
  virtual bool HasNamespace(std::u16string_view nameSpace) const = 0;
  // The names of the namespaces directly below nameSpace.
  virtual void ChildNamespaces(std::u16string_view nameSpace,
                               std::vector<std::u16string>* names) const = 0;
  // The instances of a class. Returns 0; kWbemEInvalidClass when this
  // provider does not know the class (another may); another WMI status
  // when the class's data cannot be read.
  virtual int32_t Instances(std::u16string_view nameSpace, std::u16string_view className,
                            std::vector<WmiObjectT>* objects) const = 0;
};

class WmiProviderSetC {
 public:
  void Add(std::unique_ptr<WmiProviderI> provider) { providers_.push_back(std::move(provider)); }

  bool HasNamespace(std::u16string_view nameSpace) const;
  // The child namespaces of every provider, each name once (ignoring case).
  std::vector<std::u16string> ChildNamespaces(std::u16string_view nameSpace) const;
  // The first provider that knows the class answers; "__NAMESPACE" lists
  // the child namespaces. kWbemEInvalidClass when none knows the class.
  int32_t Instances(std::u16string_view nameSpace, std::u16string_view className,
                    std::vector<WmiObjectT>* objects) const;

 private:
  std::vector<std::unique_ptr<WmiProviderI>> providers_;
};

// The providers of a machine: for a machine folder its wmi/ captures, then
// the classes made from its captured Linux files; for the live machine the
// latter alone.
std::unique_ptr<WmiProviderSetC> CreateWmiProviders(const MachineI& machine);

// The key properties of well-known classes, for their relative paths;
// for any other class "DeviceID" when it has one, else "Name", else none.
std::vector<std::u16string> WmiKeyProperties(std::u16string_view className,
                                             const std::vector<WmiPropertyT>& properties);
