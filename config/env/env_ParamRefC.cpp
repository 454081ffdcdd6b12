// The environment's option holder, its conversion to a list, the map's
// memory manager and the shared empty holder.
#include "config/env/env_ParamRefC.h"

#include <new>

#include "config/env/env_MultiParamC.h"

namespace {

// Empty and write-proof. Its descriptor is handed out to callers that may
// change it, so it is reset before each hand-out; values passed to
// functions are temporary copies.
class env_EmptyParamC : public WylEnvParamI {
 public:
  void Set(const StringC&) override {}
  StringC Get() override { return StringC(); }
  bool Add(const StringC&) override { return false; }
  void RemoveCurrent() override {}
  void First() override {}
  void MoveToEnd() override {}
  void Next() override {}
  void Previous() override {}
  bool IsFirst() override { return true; }
  bool IsLast() override { return true; }
  bool IsEmpty() override { return true; }
  int Count() override { return 0; }
  bool ForEach(env_FunctionI* function) override { return Visit(function); }
  bool FindIf(env_FunctionI* function) override { return Visit(function); }
  env_EnvOptsC* GetDescriptor() override { return FreshDescriptor(); }
  env_EnvOptsC* GetOptions() override { return FreshDescriptor(); }

 private:
  static bool Visit(env_FunctionI* function) {
    StringC scratch;
    return function != nullptr && function->Call(scratch);
  }
  env_EnvOptsC* FreshDescriptor() {
    descriptor_ = env_EnvOptsC();
    return &descriptor_;
  }

  env_EnvOptsC descriptor_;
};

WylEnvParamI* NewHolder(const env_EnvOptsC& descriptor, bool list) {
  if (list) return new (std::nothrow) env_FilteredMultiParamC(descriptor);
  return new (std::nothrow) env_FilteredMonoParamC(descriptor);
}

}  // namespace

WylEnvParamI* env_GetSharedEmptyParam() {
  // Never destroyed: holders are looked up until the very end of the
  // process, also from other modules' exit code.
  static env_EmptyParamC* const holder = new env_EmptyParamC;
  return holder;
}

env_ParamRefC::env_ParamRefC() : env_ParamRefC(env_EnvOptsC()) {}

env_ParamRefC::env_ParamRefC(const env_EnvOptsC& descriptor)
    : isList_(descriptor.HasFlags(kEnvOptList)), holder_(NewHolder(descriptor, isList_)) {}

env_ParamRefC::env_ParamRefC(WylEnvParamI& source) {
  env_EnvOptsC descriptor(*source.GetOptions());
  isList_ = descriptor.HasFlags(kEnvOptList);
  if (isList_) {
    env_FilteredMultiParamC* list = new (std::nothrow) env_FilteredMultiParamC(descriptor);
    holder_ = list;
    if (list == nullptr) return;
    // An empty source adds nothing, not even the empty text that its
    // missing current value reads as.
    if (!source.IsEmpty()) {
      source.First();
      while (!source.IsLast()) {
        list->Add(source.Get());
        source.Next();
      }
      list->Add(source.Get());
    }
    list->First();
    return;
  }
  // The raw value, so copying never computes a computed option.
  auto* ref = dynamic_cast<env_ParamRefC*>(&source);
  WylEnvParamI* inner = ref != nullptr ? ref->Target() : &source;
  if (auto* mono = dynamic_cast<env_FilteredMonoParamC*>(inner); mono != nullptr) {
    holder_ = new (std::nothrow)
        env_FilteredMonoParamC(descriptor, mono->RawValue(), mono->GetFunction());
  } else if (auto* plain = dynamic_cast<env_MonoParamC*>(inner); plain != nullptr) {
    holder_ = new (std::nothrow) env_FilteredMonoParamC(descriptor, plain->RawValue());
  } else {
    holder_ = new (std::nothrow) env_FilteredMonoParamC(descriptor, source.Get());
  }
}

env_ParamRefC::~env_ParamRefC() { delete holder_; }

WylEnvParamI* env_ParamRefC::Target() const {
  return holder_ != nullptr ? holder_ : env_GetSharedEmptyParam();
}

void env_ParamRefC::ConvertToList() {
  auto* mono = dynamic_cast<env_MonoParamC*>(holder_);
  if (mono == nullptr) return;
  env_FilteredMultiParamC* list = new (std::nothrow) env_FilteredMultiParamC(*mono->GetOptions());
  if (list == nullptr) return;
  // An empty single value means "no value": it becomes an empty list
  // unless the list takes empty values.
  const StringC& value = mono->RawValue();
  if (!value.IsEmpty() || list->GetOptions()->HasFlags(kEnvOptAcceptEmpty)) {
    list->Add(value);
    list->First();
  }
  delete holder_;
  holder_ = list;
  isList_ = true;
}

void env_ParamRefC::Set(const StringC& value) { Target()->Set(value); }
StringC env_ParamRefC::Get() { return Target()->Get(); }

bool env_ParamRefC::Add(const StringC& value) {
  if (!isList_ && holder_ != nullptr && holder_->GetOptions()->HasFlags(kEnvOptList)) {
    ConvertToList();
  }
  return Target()->Add(value);
}

void env_ParamRefC::RemoveCurrent() { Target()->RemoveCurrent(); }
void env_ParamRefC::First() { Target()->First(); }
void env_ParamRefC::MoveToEnd() { Target()->MoveToEnd(); }
void env_ParamRefC::Next() { Target()->Next(); }
void env_ParamRefC::Previous() { Target()->Previous(); }
bool env_ParamRefC::IsFirst() { return Target()->IsFirst(); }
bool env_ParamRefC::IsLast() { return Target()->IsLast(); }
bool env_ParamRefC::IsEmpty() { return Target()->IsEmpty(); }
int env_ParamRefC::Count() { return Target()->Count(); }
bool env_ParamRefC::ForEach(env_FunctionI* function) { return Target()->ForEach(function); }
bool env_ParamRefC::FindIf(env_FunctionI* function) { return Target()->FindIf(function); }
env_EnvOptsC* env_ParamRefC::GetDescriptor() { return Target()->GetOptions(); }
env_EnvOptsC* env_ParamRefC::GetOptions() { return Target()->GetOptions(); }

stl_WordT stl_EnvParamRefMemoryManagerC::Copy(stl_WordT element) {
  if (element == 0) return 0;
  auto* source = reinterpret_cast<env_ParamRefC*>(element);
  return reinterpret_cast<stl_WordT>(new (std::nothrow) env_ParamRefC(*source));
}

void stl_EnvParamRefMemoryManagerC::Free(stl_WordT element) {
  delete reinterpret_cast<env_ParamRefC*>(element);
}

stl_ObjectMemoryManagerI* stl_EnvParamRefMemoryManagerC::Clone() const {
  return new (std::nothrow) stl_EnvParamRefMemoryManagerC;
}
