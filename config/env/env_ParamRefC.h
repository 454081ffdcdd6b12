// env_ParamRefC: the holder the environment stores for every option. It
// owns the concrete holder (a computed-capable single value or a filtered
// list) and turns a single value into a list when the list flag is turned on
// in its descriptor after it was created.
//
// Also here: the memory manager through which the environment's map copies
// and frees these holders, and the shared empty holder that the
// environment answers for a missing option.
#pragma once

#include "config/env/WylEnvParamI.h"
#include "foundation/stl/stl_MemoryManagers.h"

class env_ParamRefC : public WylEnvParamI {
 public:
  // A single value with the empty name and flags 0.
  env_ParamRefC();
  // A list when the descriptor has kEnvOptList, else a single value; either
  // holds its own copy of the descriptor's name and flags.
  explicit env_ParamRefC(const env_EnvOptsC& descriptor);
  // A copy whose kind follows the source's descriptor. A list is rebuilt
  // value by value through the copy's own Add rules, leaving the source's
  // cursor on its last value and the copy's on its first; a single value
  // takes the raw value, the descriptor and the computing function, which
  // both holders then share.
  explicit env_ParamRefC(WylEnvParamI& source);
  // Copying moves the source's cursor, so the source is not const.
  env_ParamRefC(env_ParamRefC& source) : env_ParamRefC(static_cast<WylEnvParamI&>(source)) {}
  env_ParamRefC(const env_ParamRefC&) = delete;
  env_ParamRefC& operator=(const env_ParamRefC&) = delete;
  ~env_ParamRefC() override;

  void Set(const StringC& value) override;
  StringC Get() override;
  // Converts a single value whose descriptor has become a list option into
  // a list first, then adds.
  bool Add(const StringC& value) override;
  void RemoveCurrent() override;
  void First() override;
  void MoveToEnd() override;
  void Next() override;
  void Previous() override;
  bool IsFirst() override;
  bool IsLast() override;
  bool IsEmpty() override;
  int Count() override;
  bool ForEach(env_FunctionI* function) override;
  bool FindIf(env_FunctionI* function) override;
  env_EnvOptsC* GetDescriptor() override;
  env_EnvOptsC* GetOptions() override;

  bool IsList() const { return isList_; }

 private:
  // The held holder; the shared empty holder when memory ran out.
  WylEnvParamI* Target() const;
  void ConvertToList();

  bool isList_ = false;
  WylEnvParamI* holder_ = nullptr;
};

// The environment's map values: heap env_ParamRefC objects; a copy is a new
// env_ParamRefC built from the source.
class stl_EnvParamRefMemoryManagerC : public stl_ObjectMemoryManagerI {
 public:
  stl_WordT Copy(stl_WordT element) override;
  void Free(stl_WordT element) override;
  stl_ObjectMemoryManagerI* Clone() const override;
};

// The holder answered for every missing option: empty, and it ignores every
// write, so nothing stored through one miss is seen by the next. It lives
// until the process ends.
WylEnvParamI* env_GetSharedEmptyParam();
