// The platform: the one object that stands for the machine the process
// runs on, and everything of the system that exists once per process on
// Windows: the machine's facts, the path mapper, the registry store, the
// locale provider and the lock folder.
//
// Code reaches it through Platform(). The program makes its platform at
// start-up and destroys it at exit (a ScopedPlatformC in its main); a
// library loaded into a process uses the process's platform and never
// destroys one. A process that never made one (a test program, a library
// in a foreign process) gets a default platform built on first use from
// the setting WY_MACHINE, owned by this library and freed when it unloads.
//
// A test presents another machine by installing a platform of its own
// for a scope (ScopedPlatformC from a machine folder); two tests in one
// process can so present two machines one after the other. Objects that
// keep something of a platform (a mapper, a registry) must not outlive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

class HardwareReadingsC;
class LocaleProviderI;
class LockDirectoryC;
class MachineI;
class PathMapperC;
class ProcessorsC;
class RegistryI;

class PlatformC {
 public:
  // A platform over machine, which it owns.
  explicit PlatformC(std::unique_ptr<MachineI> machine);
  ~PlatformC();
  PlatformC(const PlatformC&) = delete;
  PlatformC& operator=(const PlatformC&) = delete;

  // As WY_MACHINE says: the live machine when unset or empty, else that
  // machine folder (see os/machine/Machine.h).
  static std::unique_ptr<PlatformC> FromEnvironment();
  // The machine folder at folder (relative to the current folder).
  static std::unique_ptr<PlatformC> FromFolder(std::string_view folder);

  MachineI& Machine() const { return *machine_; }
  const PathMapperC& PathMapper() const { return *pathMapper_; }
  RegistryI& Registry() const { return *registry_; }
  const LocaleProviderI& LocaleProvider() const { return *localeProvider_; }
  LockDirectoryC& LockDirectory() const { return *lockDirectory_; }
  // The processors: their seam, topology and clock (os/cpu/ProcessorsC.h).
  ProcessorsC& Processors() const { return *processors_; }

  // A number no other platform of the process had, for layers above that
  // keep facts of the platform and must tell when it changed.
  uint64_t Serial() const { return serial_; }

  // The hardware readings a run lends the platform for its length, so
  // that each source is read once a run (os/hardware/HardwareReadingsC.h);
  // null when none is lent.
  HardwareReadingsC* HardwareReadings() const {
    return hardwareReadings_.load(std::memory_order_acquire);
  }
  // Lends readings (null takes them back); returns those lent before.
  HardwareReadingsC* LendHardwareReadings(HardwareReadingsC* readings) {
    return hardwareReadings_.exchange(readings, std::memory_order_acq_rel);
  }

 private:
  std::unique_ptr<MachineI> machine_;
  std::unique_ptr<PathMapperC> pathMapper_;
  std::unique_ptr<RegistryI> registry_;
  std::unique_ptr<LocaleProviderI> localeProvider_;
  std::unique_ptr<LockDirectoryC> lockDirectory_;
  std::unique_ptr<ProcessorsC> processors_;
  uint64_t serial_;
  std::atomic<HardwareReadingsC*> hardwareReadings_{nullptr};
};

// The process's platform: the one installed, else the default one.
PlatformC& Platform();

// Installs a platform as the process's for the life of this object and
// puts back the one before it at the end. The program's main holds one for
// the whole run; a test holds one for a scope. Install and removal are not
// meant to race with other threads using the platform.
class ScopedPlatformC {
 public:
  explicit ScopedPlatformC(std::unique_ptr<PlatformC> platform);
  // A platform over the machine folder at folder.
  explicit ScopedPlatformC(std::string_view machineFolder);
  ~ScopedPlatformC();
  ScopedPlatformC(const ScopedPlatformC&) = delete;
  ScopedPlatformC& operator=(const ScopedPlatformC&) = delete;

  PlatformC& Get() const { return *platform_; }

 private:
  std::unique_ptr<PlatformC> platform_;
  PlatformC* previous_;
};
