// The process's platform and its default.
#include "os/platform/PlatformC.h"

#include <atomic>
#include <mutex>

#include "os/cpu/ProcessorsC.h"
#include "os/locale/LocaleProviderI.h"
#include "os/locks/LockDirectoryC.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/paths/PathMapperC.h"
#include "os/registry/RegistryC.h"

namespace {

std::atomic<uint64_t> g_serials{0};
// The installed platform (the program's or a test's); null when none is.
std::atomic<PlatformC*> g_installed{nullptr};
// The default platform, made on first use when none is installed.
std::atomic<PlatformC*> g_default{nullptr};
std::mutex g_defaultMutex;

PlatformC& DefaultPlatform() {
  PlatformC* platform = g_default.load(std::memory_order_acquire);
  if (platform != nullptr) return *platform;
  std::lock_guard<std::mutex> guard(g_defaultMutex);
  platform = g_default.load(std::memory_order_relaxed);
  if (platform == nullptr) {
    platform = PlatformC::FromEnvironment().release();
    g_default.store(platform, std::memory_order_release);
  }
  return *platform;
}

// Runs when the library unloads (with the process, after every static
// destructor of the modules above it): the default platform goes with it.
__attribute__((destructor)) void FreeDefaultPlatform() {
  delete g_default.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace

PlatformC::PlatformC(std::unique_ptr<MachineI> machine)
    : machine_(std::move(machine)),
      pathMapper_(std::make_unique<PathMapperC>(*machine_)),
      registry_(std::make_unique<RegistryC>(*machine_)),
      localeProvider_(CreateLocaleProvider(*machine_)),
      lockDirectory_(std::make_unique<LockDirectoryC>(*machine_)),
      processors_(std::make_unique<ProcessorsC>(*machine_)),
      serial_(g_serials.fetch_add(1, std::memory_order_relaxed) + 1) {}

// The parts, declared after the machine they hold on to, go before it.
PlatformC::~PlatformC() = default;

std::unique_ptr<PlatformC> PlatformC::FromEnvironment() {
  return std::make_unique<PlatformC>(CreateMachineFromEnvironment());
}

std::unique_ptr<PlatformC> PlatformC::FromFolder(std::string_view folder) {
  return std::make_unique<PlatformC>(CreateFixtureMachine(folder));
}

PlatformC& Platform() {
  PlatformC* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : DefaultPlatform();
}

ScopedPlatformC::ScopedPlatformC(std::unique_ptr<PlatformC> platform)
    : platform_(std::move(platform)),
      previous_(g_installed.exchange(platform_.get(), std::memory_order_acq_rel)) {}

ScopedPlatformC::ScopedPlatformC(std::string_view machineFolder)
    : ScopedPlatformC(PlatformC::FromFolder(machineFolder)) {}

ScopedPlatformC::~ScopedPlatformC() { g_installed.store(previous_, std::memory_order_release); }
