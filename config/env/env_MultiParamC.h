// List holders: env_MultiParamC keeps an ordered list of values with a
// cursor; env_FilteredMultiParamC applies the descriptor's list flags (no
// duplicates, empty values accepted, kept sorted) when values are stored.
//
// The cursor is in one of three places: on a value, past the end (no
// current value, as after Add or MoveToEnd), or nowhere (the list is
// empty). Readers walk a list with First, then Get and Next until IsLast.
#pragma once

#include "config/env/env_MonoParamC.h"
#include "foundation/stl/stl_Iterators.h"
#include "foundation/stl/stl_ListC.h"

// List elements are heap env_MonoParamC objects with an empty descriptor;
// a copy carries the same value.
class stl_EnvMonoParamMemoryManagerC : public stl_ObjectMemoryManagerI {
 public:
  stl_WordT Copy(stl_WordT element) override;
  void Free(stl_WordT element) override;
  stl_ObjectMemoryManagerI* Clone() const override;
};

class env_MultiParamC : public WylEnvParamI {
 public:
  // An empty list with a copy of the descriptor's name and flags.
  explicit env_MultiParamC(const env_EnvOptsC& descriptor);
  env_MultiParamC(const env_MultiParamC&) = delete;
  env_MultiParamC& operator=(const env_MultiParamC&) = delete;
  // Deletes every value.
  ~env_MultiParamC() override;

  // Replaces the current value; without a current value, adds.
  void Set(const StringC& value) override;
  StringC Get() override;
  // Appends (at its sorted place when kEnvOptSorted is set); afterwards
  // there is no current value.
  bool Add(const StringC& value) override;
  // The cursor moves to the previous value, or to the new first value when
  // the first was removed; nothing without a current value.
  void RemoveCurrent() override;
  void First() override;
  void MoveToEnd() override;
  void Next() override;
  void Previous() override;
  bool IsFirst() override;
  // Also true without a current value, so that a loop "until IsLast"
  // always ends.
  bool IsLast() override;
  bool IsEmpty() override;
  int Count() override;
  // Visits every value from the first (results ignored), then puts the
  // cursor on the first value.
  bool ForEach(env_FunctionI* function) override;
  // From the current value on, stops on the first value the function
  // accepts (true); when none does, no current value remains (false).
  bool FindIf(env_FunctionI* function) override;
  env_EnvOptsC* GetDescriptor() override { return &descriptor_; }
  env_EnvOptsC* GetOptions() override { return &descriptor_; }

 protected:
  // Stores value as a new element; false when memory runs out.
  bool AppendValue(const StringC& value);
  // Replaces the current value, keeping a sorted list in order; the cursor
  // stays on the value.
  void ReplaceCurrent(const StringC& value);
  // True when a stored value equals value (case-sensitive).
  bool Contains(const StringC& value) const;
  bool HasCurrent() const { return !cursor_.AtEnd(); }
  StringC CurrentValue() const;

  env_EnvOptsC descriptor_;
  stl_ListC values_;
  stl_iterator cursor_;

 private:
  // The node before which value goes in a sorted list; null for the tail.
  stl_ListNodeC* SortedPosition(const StringC& value) const;
  // Links a new element before next (null: at the tail); the new node or
  // null when memory runs out.
  stl_ListNodeC* LinkValue(const StringC& value, stl_ListNodeC* next);
};

class env_FilteredMultiParamC : public env_MultiParamC {
 public:
  explicit env_FilteredMultiParamC(const env_EnvOptsC& descriptor);
  ~env_FilteredMultiParamC() override;

  // Without kEnvOptAcceptEmpty an empty value changes nothing; a value
  // equal to another stored value of a list without duplicates removes the
  // current value instead of storing a second copy.
  void Set(const StringC& value) override;
  // Refuses empty values (without kEnvOptAcceptEmpty) and duplicates (with
  // kEnvOptNoDuplicates).
  bool Add(const StringC& value) override;
  // Applied to every value before it is stored; the plain list keeps it.
  virtual StringC Filter(const StringC& value);
};
