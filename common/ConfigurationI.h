// The registry configuration handed out by getConfiguration: reads and
// writes keys below the product's common key, honouring alternate hives and
// a remote machine. Its operations arrive with the registry store.
#pragma once

class ConfigurationI {
 protected:
  ~ConfigurationI() = default;
};
