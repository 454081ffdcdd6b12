// Choosing the locale provider of a machine.
#include <memory>

#include "os/locale/LocaleProviderI.h"
#include "os/locale/fixture/FixtureLocaleProviderC.h"
#include "os/locale/linux/PosixLocaleProviderC.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"

std::unique_ptr<LocaleProviderI> CreateLocaleProvider(const MachineI& machine) {
  if (machine.IsFixture()) return std::make_unique<FixtureLocaleProviderC>(machine);
  return std::make_unique<PosixLocaleProviderC>(machine);
}
