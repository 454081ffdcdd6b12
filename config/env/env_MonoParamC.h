// Single-value holders: env_MonoParamC keeps one value, and
// env_FilteredMonoParamC adds the computing function of a computed option
// (flag kEnvOptComputed), whose value is obtained the first time it is read.
//
// env_MonoParamC is also the element of list holders, with an empty
// descriptor.
#pragma once

#include "config/env/WylEnvParamI.h"

class env_MonoParamC : public WylEnvParamI {
 public:
  // Copies the descriptor's name and flags; the caller's object is not kept.
  explicit env_MonoParamC(const env_EnvOptsC& descriptor, const StringC& value = StringC());
  env_MonoParamC(const env_MonoParamC&) = delete;
  env_MonoParamC& operator=(const env_MonoParamC&) = delete;
  ~env_MonoParamC() override;

  void Set(const StringC& value) override;
  StringC Get() override;
  bool Add(const StringC& value) override;
  // Empties the value.
  void RemoveCurrent() override;
  void First() override {}
  void MoveToEnd() override {}
  void Next() override {}
  void Previous() override {}
  bool IsFirst() override { return true; }
  bool IsLast() override { return true; }
  bool IsEmpty() override;
  int Count() override;
  // Calls the function with the stored value itself, so the function may
  // change it; returns the function's answer (false without a function).
  bool ForEach(env_FunctionI* function) override;
  bool FindIf(env_FunctionI* function) override;
  env_EnvOptsC* GetDescriptor() override { return &descriptor_; }
  env_EnvOptsC* GetOptions() override { return &descriptor_; }

  // The stored value as it is, without computing anything.
  StringC& RawValue() { return value_; }

 protected:
  env_EnvOptsC descriptor_;
  StringC value_;
};

class env_FilteredMonoParamC : public env_MonoParamC {
 public:
  // function: computes the value of a computed option; borrowed, the code
  // that installed it keeps it alive as long as any holder refers to it.
  explicit env_FilteredMonoParamC(const env_EnvOptsC& descriptor, const StringC& value = StringC(),
                                  env_FunctionI* function = nullptr);
  ~env_FilteredMonoParamC() override;

  // An explicit value replaces the computation: clears kEnvOptComputed.
  void Set(const StringC& value) override;
  // A computed option not yet computed calls its function once and stores
  // the result in this option along the current context's chain of
  // environments (which clears the flag there), then answers the value.
  StringC Get() override;
  // Attaches the computing function: on a computed option without one, the
  // function is installed (not called) and true is returned. Otherwise the
  // function visits the stored value as for a plain single value.
  bool ForEach(env_FunctionI* function) override;

  env_FunctionI* GetFunction() const { return function_; }

 private:
  void Compute();

  env_FunctionI* function_;
  // Set while the function runs, so a function that reads its own option
  // gets the stored value instead of recursing.
  bool computing_ = false;
};
