// The process context stack and its current-context getter.
#include "foundation/WYContextC.h"

#include <new>

namespace {

// Plain process globals: only the main thread makes, pushes, pops or reads
// contexts.
WYContextC* g_current = nullptr;
const WYEnvironmentHooksT* g_hooks = nullptr;

}  // namespace

WYContextC::WYContextC() : previous_(g_current) { g_current = this; }

WYContextC::WYContextC(WYContextC* parent) : previous_(g_current) {
  if (parent != nullptr) environment_ = MakeNested(parent->GetEnvironment());
  g_current = this;
}

WYContextC::~WYContextC() {
  g_current = previous_;
  Destroy(environment_);
}

env_EnvironmentI* WYContextC::GetEnvironment() { return environment_; }

void WYContextC::SetEnvironment(env_EnvironmentI* outer) {
  // The copy would keep the environment about to be freed as its outer one.
  if (outer != nullptr && outer == environment_) return;
  Destroy(environment_);
  environment_ = MakeNested(outer);
}

WYContextC* WYContextC::PushChildContext() { return new (std::nothrow) WYContextC(GetCurrent()); }

void WYContextC::PopContext() { delete g_current; }

WYContextC* WYContextC::GetCurrent() {
  if (g_current == nullptr) {
    // The constructor makes it current; it lives until it is popped.
    new (std::nothrow) WYContextC();
  }
  return g_current;
}

void WYContextC::SetEnvironmentHooks(const WYEnvironmentHooksT* hooks) { g_hooks = hooks; }

env_EnvironmentI* WYContextC::MakeNested(env_EnvironmentI* outer) {
  if (outer == nullptr || g_hooks == nullptr || g_hooks->makeNested == nullptr) return nullptr;
  return g_hooks->makeNested(outer);
}

void WYContextC::Destroy(env_EnvironmentI* environment) {
  if (environment != nullptr && g_hooks != nullptr && g_hooks->destroy != nullptr) {
    g_hooks->destroy(environment);
  }
}
