// Helpers of the environment and preference tests: text conversion, value
// listing, a scoped process context and a counting computing function.
#pragma once

#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "config/env/WylEnvParamI.h"
#include "config/env/env_EnvironmentC.h"
#include "foundation/context/WYContextC.h"

namespace envtest {

inline StringC S(const std::string& text) { return StringC::FromUtf8(text); }

// Every value from the first (ForEach leaves the cursor on the first).
inline std::vector<std::string> Values(WylEnvParamI* holder) {
  class CollectC : public env_FunctionI {
   public:
    bool Call(StringC& value) override {
      values.push_back(value.ToStdString());
      return true;
    }
    std::vector<std::string> values;
  } collect;
  holder->ForEach(&collect);
  return collect.values;
}

// Makes a root context current for the test's duration, holding a nested
// copy of outer (when given); the previous context comes back at the end.
class ScopedContextC {
 public:
  explicit ScopedContextC(env_EnvironmentI* outer = nullptr) : context_(new WYContextC()) {
    if (outer != nullptr) context_->SetEnvironment(outer);
  }
  ~ScopedContextC() { delete context_; }
  ScopedContextC(const ScopedContextC&) = delete;
  ScopedContextC& operator=(const ScopedContextC&) = delete;
  WYContextC* Context() const { return context_; }
  env_EnvironmentI* Environment() const { return context_->GetEnvironment(); }

 private:
  WYContextC* context_;
};

// Computes a fixed text and counts its calls.
class CountingFunctionC : public env_FunctionI {
 public:
  explicit CountingFunctionC(std::string result) : result_(std::move(result)) {}
  bool Call(StringC& value) override {
    ++calls;
    value = S(result_);
    return true;
  }
  int calls = 0;

 private:
  std::string result_;
};

inline std::string Get(env_EnvironmentI* environment, const std::string& name) {
  return environment->FindParam(env_EnvOptsC(S(name), 0))->Get().ToStdString();
}

inline void Put(env_EnvironmentI* environment, const std::string& name, const std::string& value,
                int flags = 0) {
  environment->GetParam(env_EnvOptsC(S(name), flags))->Set(S(value));
}

}  // namespace envtest
