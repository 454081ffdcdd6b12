// EnvPreferencesC: the base class of every preference set, a typed face
// over one environment of named values.
//
// Options are addressed by descriptor or by name (the ...ByName operations
// obtain the descriptor from GetOption, which a derived set with compiled-in
// option tables overrides). Values are read raw or with their $(Name)
// references expanded, lists are read and replaced as a whole, booleans are
// parsed with env_ParseBoolean, and writes that are not forced leave a fixed
// option alone. The object owns nothing: the environment outlives it.
//
// Derived sets (the tracker's, the upload library's, the registry layer)
// keep this virtual order and add their own operations after it, and the
// upload library's copy of this code runs against the program's
// environment, so the declaration order below must not change.
#pragma once

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "config/env/env_EnvOptsC.h"

class env_EnvironmentI;

class EnvPreferencesC {
 public:
  // environment: borrowed; null binds to the current process context's
  // environment. With neither, reads give empty results and writes are
  // dropped.
  explicit EnvPreferencesC(env_EnvironmentI* environment = nullptr);
  EnvPreferencesC(const EnvPreferencesC&) = delete;
  EnvPreferencesC& operator=(const EnvPreferencesC&) = delete;
  virtual ~EnvPreferencesC();

  // Replaces the option's values by values, in order; a value equal to
  // "$(" + the option's name + ")" (ignoring case) stands for all the
  // option's previous values, expanded. Nothing happens for null values or
  // when the option is fixed and force is false.
  virtual void SetList(const env_EnvOptsC& opts, const StringArrayC* values, bool force);
  virtual void SetListByName(const StringC& name, const StringArrayC* values, bool force);
  // Adds the value to a list option (opts has kEnvOptList), else replaces
  // the value; the holder's own flags decide what a list accepts.
  virtual void SetValue(const env_EnvOptsC& opts, const StringC& value, bool force);
  virtual void SetValueByName(const StringC& name, const StringC& value, bool force);
  // With expand (and expansion switched on) the expansion of a reference to
  // the option; otherwise its current value as stored (a missing option is
  // created empty).
  virtual StringC GetValue(const env_EnvOptsC& opts, bool expand);
  virtual StringC GetValueByName(const StringC& name, bool expand);
  // Every value from the first, each read (and expanded) on its own; the
  // holder is left on its last value. Empty for a missing option, which is
  // not created. The caller deletes the array; null when memory runs out.
  virtual StringArrayC* GetList(const env_EnvOptsC& opts, bool expand);
  virtual StringArrayC* GetListByName(const StringC& name, bool expand);
  // Expands the references in text, whatever the expansion switch says.
  virtual StringC ExpandText(const StringC& text);
  // The descriptor of a name; the base gives (name, 0).
  virtual env_EnvOptsC GetOption(const StringC& name);
  // Turns the bits on in the option's own descriptor, creating the option
  // when missing.
  virtual void SetOptionFlags(const StringC& name, int flags);
  virtual int Count();
  // True for a missing option, false for any defined list option, else
  // whether the expanded value is empty.
  virtual bool IsEmpty(const env_EnvOptsC& opts);
  virtual bool IsEmptyByName(const StringC& name);
  virtual bool Exists(const env_EnvOptsC& opts);
  virtual bool ExistsByName(const StringC& name);
  virtual bool GetExpandReferences();
  virtual void SetExpandReferences(bool expand);
  virtual bool GetUndefinedAsEmpty();
  virtual void SetUndefinedAsEmpty(bool asEmpty);
  // env_ParseBoolean of the expanded value.
  virtual bool GetBool(const env_EnvOptsC& opts, bool defaultValue);
  virtual bool GetBoolByName(const StringC& name, bool defaultValue);
  virtual void Remove(const env_EnvOptsC& opts);
  virtual void RemoveByName(const StringC& name);
  // Binds to the current process context's environment.
  virtual void Rebind();

  // An existing option is fixed when it is itself a marker (its name ends
  // in "Fixed" or "Fxd"), or when its marker name + "Fixed", else name +
  // "Fxd", reads as true with expansion. A missing option is not fixed.
  bool IsFixed(const env_EnvOptsC& opts);
  env_EnvironmentI* GetEnvironment() const { return environment_; }

 private:
  StringC Expand(const StringC& text, bool isName);
  // Stores without the fixed check.
  void Store(const env_EnvOptsC& opts, const StringC& value);

  env_EnvironmentI* environment_;
  bool expandReferences_ = true;
  bool undefinedAsEmpty_ = true;
};

// The value of the option name in environment with its $(Name) references
// expanded, as a preference object bound to environment reads it; empty
// when the option is not set. The process context (in the foundation layer,
// below this one) reads options through it once InstallConfiguration() has
// installed it.
StringC ReadExpandedOption(env_EnvironmentI* environment, const StringC& name);
