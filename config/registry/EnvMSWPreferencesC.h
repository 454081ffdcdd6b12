// EnvMSWPreferencesC: the registry layer of the preferences. It loads
// preference sections, whole registry keys and single options from the
// registry into an environment, and writes options back.
//
// Loading a section reads its product key first and its policy key second
// (PreferenceRegistryPaths.h), each value stored through the preference
// rules of EnvPreferencesC: a value read later replaces one read earlier
// unless the option is fixed. Within one key an option is stored before its
// "Fxd" and "Fixed" markers, so a key that fixes an option still sets it;
// marker values are skipped when a key is enumerated and read only together
// with their option.
//
// Registry values become option values thus: a text (or expandable text,
// unexpanded) is split at the separator characters for a list option and
// stored whole otherwise; a list of texts replaces a list option's values
// and is joined with the separators for any other option ("a" and "b" with
// ",;" give "a,;b"); 32- and 64-bit numbers arrive as decimal text. Writing
// stores an option's expanded values, joined with the separators, as one
// text value.
//
// Names found by enumeration, and the names given to the writing ...ByName
// operations, get their descriptors from the owner (the tracker's
// preferences, say, so that a list option stays a list); the reading
// ...ByName operations use this object's own GetOption.
//
// Every registry access goes through the common library's registry
// accessor (getConfiguration(1)), which decides how roots, views and the
// user's hive are applied; SetRegistry hands in another one. Keys are opened
// and closed within each call. Statuses are the accessor's, or E_FAIL
// (0x80004005) without an accessor.
//
// The operations below follow the 26 of EnvPreferencesC in this order, which
// the upload library's copy of this code shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "config/EnvPreferencesC.h"
#include "config/env/env_EnvOptsC.h"
#include "config/registry/PreferenceRegistryPaths.h"
#include "os/registry/RegistryI.h"

class ConfRegistryI;
class env_EnvironmentI;

// The separators of the system's loads, and of the tracker's write-back of
// its generation number.
extern const char kEnvRegistryLoadSeparators[];   // ",;"
extern const char kEnvRegistryWriteSeparators[];  // ";"

class EnvMSWPreferencesC : public EnvPreferencesC {
 public:
  // environment: borrowed, null for the current context's; owner: borrowed,
  // null makes this object its own owner.
  explicit EnvMSWPreferencesC(env_EnvironmentI* environment = nullptr,
                              EnvPreferencesC* owner = nullptr);
  ~EnvMSWPreferencesC() override;

  // The section's product key, then its policy key, in the machine's or the
  // user's hive. Always 0: what is missing leaves the environment as it was.
  [[nodiscard]] virtual int32_t LoadSection(const StringC& section, bool machine,
                                            const StringC& seps);
  // Every value of the open key except markers; 0, or the status of opening
  // the key again.
  [[nodiscard]] virtual int32_t LoadValues(HKEY key, const StringC& seps);
  // Every value of the key at path ("HKLM\..." or "HKCU\...").
  [[nodiscard]] virtual int32_t LoadKey(const StringC& path, const StringC& seps);
  [[nodiscard]] virtual int32_t LoadValueByName(const StringC& section, bool machine,
                                                const StringC& name, const StringC& seps);
  // One option from the section's product key, then from its policy key.
  // Always 0.
  [[nodiscard]] virtual int32_t LoadValue(const StringC& section, bool machine,
                                          const env_EnvOptsC& opts, const StringC& seps);
  // One option and its markers from the open key; E_FAIL when the value is
  // missing or cannot be read (its markers are still read when the value
  // exists).
  [[nodiscard]] virtual int32_t LoadKeyValue(HKEY key, const env_EnvOptsC& opts,
                                             const StringC& seps);
  // LoadKeyValue on the key at path.
  [[nodiscard]] virtual int32_t ReadKeyValue(const StringC& path, const env_EnvOptsC& opts,
                                             const StringC& seps);
  [[nodiscard]] virtual int32_t LoadKeyValueByName(HKEY key, const StringC& name,
                                                   const StringC& seps);
  [[nodiscard]] virtual int32_t ReadKeyValueByName(const StringC& path, const StringC& name,
                                                   const StringC& seps);
  // The option's expanded values, joined with seps, as one text value
  // under the option's name.
  [[nodiscard]] virtual int32_t WriteValue(HKEY key, const env_EnvOptsC& opts, const StringC& seps);
  // WriteValue into the key at path, created when missing.
  [[nodiscard]] virtual int32_t WriteKeyValue(const StringC& path, const env_EnvOptsC& opts,
                                              const StringC& seps);
  [[nodiscard]] virtual int32_t WriteValueByName(HKEY key, const StringC& name,
                                                 const StringC& seps);
  [[nodiscard]] virtual int32_t WriteKeyValueByName(const StringC& path, const StringC& name,
                                                    const StringC& seps);

  EnvPreferencesC* GetOwner() const { return owner_; }

  // A secret option (config/SecretOptions.h) with a value that this object
  // loaded from a hive file accounts other than the file's owner and root
  // can read: the option's name, the file and why others can read it
  // ("every account can read it (mode 0644)"), one entry a value read, in
  // the order they were read.
  struct ReadableSecretT {
    std::string option;
    std::string file;
    std::string why;
  };
  const std::vector<ReadableSecretT>& ReadableSecrets() const { return readableSecrets_; }
  // The values LoadKey read from a hive file, each with its key's path,
  // its file and its text (empty for a value that is no text), in the
  // order they were read: kept once KeepLoadedValues was called, for a
  // caller that checks what an administrator wrote.
  struct LoadedValueT {
    std::string name;
    std::string key;
    std::string file;
    std::string text;
  };
  void KeepLoadedValues() { keepLoaded_ = true; }
  const std::vector<LoadedValueT>& LoadedValues() const { return loaded_; }

  // The accessor to use from now on (borrowed); null goes back to the
  // process's (getConfiguration(1)). Tests hand in one over a machine
  // folder.
  void SetRegistry(ConfRegistryI* registry) { registry_ = registry; }

  // True for a value name that is a marker: longer than five characters and
  // ending in "Fixed", or longer than three and ending in "Fxd" (ignoring
  // case).
  static bool IsMarkerName(const StringC& name);

 private:
  ConfRegistryI* Registry() const;
  // Splits path at its first "\" into root name and key path and opens the
  // key, for reading or (create) creating it for reading and writing.
  [[nodiscard]] int32_t OpenPath(ConfRegistryI* registry, const StringC& path, bool create,
                                 HKEY* key);
  // A value of type REG_QWORD as signed decimal text.
  [[nodiscard]] static int32_t ReadQword(ConfRegistryI* registry, HKEY key, const StringC& name,
                                         StringC* text);

  // Adds the value name of the open key to readableSecrets_ when it is not
  // empty and comes from a file others can read.
  void NoteReadableSecret(ConfRegistryI* registry, HKEY key, const StringC& name);

  EnvPreferencesC* owner_;
  ConfRegistryI* registry_ = nullptr;
  std::vector<ReadableSecretT> readableSecrets_;
  bool keepLoaded_ = false;
  std::string loadingKey_;  // the path LoadKey is reading
  std::vector<LoadedValueT> loaded_;
};
