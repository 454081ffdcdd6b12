// WylEnvParamI: the value holder of one option, and env_FunctionI, the
// callback that visits a holder's values or computes a computed option.
//
// A holder keeps one value or an ordered list of values with a cursor; the
// "current value" is the value at the cursor (a single-value holder always
// has its one value as current value). Holders apply their descriptor's
// flags when values are stored.
//
// The upload library calls the program's holders through these tables, so
// the declaration order of both interfaces is fixed; new operations may only
// be appended.
#pragma once

#include "common/text/StringC.h"
#include "config/env/env_EnvOptsC.h"

class env_FunctionI {
 public:
  virtual ~env_FunctionI() = default;
  // Visits (or, for a computed option, fills) one value in place. For
  // ForEach and FindIf the result says whether the value matched.
  virtual bool Call(StringC& value) = 0;
};

class WylEnvParamI {
 public:
  virtual ~WylEnvParamI() = default;
  // Replaces the current value (a list without one adds the value).
  virtual void Set(const StringC& value) = 0;
  // The current value; the empty text when there is none.
  virtual StringC Get() = 0;
  // A single value is stored only into an empty holder; a list appends and
  // afterwards has no current value. True when the value was stored.
  virtual bool Add(const StringC& value) = 0;
  virtual void RemoveCurrent() = 0;
  virtual void First() = 0;
  // Past the last value: no current value.
  virtual void MoveToEnd() = 0;
  // Stays on the last value.
  virtual void Next() = 0;
  // Stays on the first value.
  virtual void Previous() = 0;
  virtual bool IsFirst() = 0;
  virtual bool IsLast() = 0;
  virtual bool IsEmpty() = 0;
  virtual int Count() = 0;
  virtual bool ForEach(env_FunctionI* function) = 0;
  virtual bool FindIf(env_FunctionI* function) = 0;
  // The holder's own copy of its descriptor; changing its flags changes how
  // the holder treats later values.
  virtual env_EnvOptsC* GetDescriptor() = 0;
  // Same as GetDescriptor.
  virtual env_EnvOptsC* GetOptions() = 0;
};
