// The process context stack, its current-context getter and the host
// context through which the upload library reaches the program's stack.
#include "foundation/context/WYContextC.h"

#include <new>

#include "foundation/context/HostChannelI.h"
#include "foundation/context/KVXWYContextI.h"
#include "foundation/log/ComInterfaces.h"
#include "foundation/system/StartupHooks.h"

namespace {

// Plain process globals: only the main thread makes, pushes, pops or reads
// contexts.
WYContextC* g_current = nullptr;
// While set, one counted reference is held on it.
KVXWYContextI* g_host = nullptr;
const WYEnvironmentHooksT* g_hooks = nullptr;
WYOptionReaderT g_optionReader = nullptr;

// The process context the host hands out; null when it answers none. The
// answer is borrowed: the host keeps it alive while it is installed.
WYContextC* AskHost(KVXWYContextI* host) {
  if (host == nullptr) return nullptr;
  void* answer = nullptr;
  (void)host->GetService(kIID_WYContext, &answer);
  return static_cast<WYContextC*>(answer);
}

// GetCurrent without making a root.
WYContextC* CurrentOrNull() {
  if (WYContextC* hosted = AskHost(g_host)) return hosted;
  return g_current;
}

}  // namespace

WYContextC::WYContextC() : previous_(g_current) { g_current = this; }

WYContextC::WYContextC(WYContextC* parent) : previous_(g_current) {
  if (parent != nullptr) {
    interactionManager_ = parent->GetInteractionManager();
    flags_ = parent->GetFlags();
    optionListener_ = parent->GetOptionListener();
    hostChannel_ = parent->GetHostChannel();
    serviceObject_ = parent->GetServiceObject();
    environment_ = MakeNested(parent->GetEnvironment());
  }
  g_current = this;
}

WYContextC::~WYContextC() {
  g_current = previous_;
  Destroy(environment_);
}

WYOptionListenerI* WYContextC::GetOptionListener() { return optionListener_; }

void WYContextC::SetOptionListener(WYOptionListenerI* listener) { optionListener_ = listener; }

ngi_InteractionManagerI* WYContextC::GetInteractionManager() { return interactionManager_; }

env_EnvironmentI* WYContextC::GetEnvironment() { return environment_; }

uint32_t WYContextC::GetFlags() { return flags_; }

HostChannelI* WYContextC::GetHostChannel() { return hostChannel_; }

HostAccountCallC::HostAccountCallC() {
  WYContextC* current = WYContextC::GetCurrent();
  channel_ = current != nullptr ? current->GetHostChannel() : nullptr;
  if (channel_ != nullptr) channel_->BeginAccountCall();
}

HostAccountCallC::~HostAccountCallC() {
  if (channel_ != nullptr) channel_->EndAccountCall();
}

void* WYContextC::GetServiceObject() { return serviceObject_; }

void WYContextC::SetInteractionManager(ngi_InteractionManagerI* manager) {
  interactionManager_ = manager;
}

void WYContextC::SetEnvironment(env_EnvironmentI* outer) {
  // The copy would keep the environment about to be freed as its outer one.
  if (outer != nullptr && outer == environment_) return;
  Destroy(environment_);
  environment_ = MakeNested(outer);
}

void WYContextC::SetFlags(uint32_t flags) { flags_ = flags; }

void WYContextC::SetHostChannel(HostChannelI* channel) { hostChannel_ = channel; }

void WYContextC::SetServiceObject(void* object) { serviceObject_ = object; }

WYContextC* WYContextC::PushChildContext() {
  WYContextC* parent = GetCurrent();
  if (parent == nullptr) return nullptr;
  return new (std::nothrow) WYContextC(parent);
}

void WYContextC::PopContext() {
  // With a host in charge the current context is the host's top, which is
  // what the host's own PopContext would delete.
  delete CurrentOrNull();
}

WYContextC* WYContextC::GetCurrent() {
  if (WYContextC* hosted = AskHost(g_host)) return hosted;
  if (g_current == nullptr) {
    // The constructor makes it current; it lives until it is popped.
    (void)new (std::nothrow) WYContextC();
  }
  return g_current;
}

bool WYContextC::CurrentHasHostChannel() {
  WYContextC* current = GetCurrent();
  return current != nullptr && current->GetHostChannel() != nullptr;
}

bool WYContextC::HasInteractionManager() { return GetInteractionManager() != nullptr; }

WYContextC* WYContextC::SetHostContext(KVXWYContextI* host) {
  WYContextC* answer = AskHost(host);
  if (answer != GetCurrent()) {
    if (host != nullptr) host->AddRef();
    KVXWYContextI* previous = g_host;
    g_host = host;
    if (previous != nullptr) previous->Release();
  }
  return GetCurrent();
}

const WYEnvironmentHooksT* WYContextC::SetEnvironmentHooks(const WYEnvironmentHooksT* hooks) {
  const WYEnvironmentHooksT* previous = g_hooks;
  g_hooks = hooks;
  return previous;
}

WYOptionReaderT WYContextC::SetOptionReader(WYOptionReaderT reader) {
  WYOptionReaderT previous = g_optionReader;
  g_optionReader = reader;
  return previous;
}

StringC WYContextC::GetCurrentOptionValue(const StringC& name) {
  WYContextC* current = GetCurrent();
  env_EnvironmentI* environment = current != nullptr ? current->GetEnvironment() : nullptr;
  if (environment == nullptr) return StringC();
  if (g_optionReader == nullptr) {
    ReportMissingStartupHook("the option reader of the process context");
    return StringC();
  }
  return g_optionReader(environment, name);
}

void WYContextC::DeleteAllContextsForTest() {
  // Each destructor makes the context below current.
  while (g_current != nullptr) delete g_current;
}

env_EnvironmentI* WYContextC::MakeNested(env_EnvironmentI* outer) {
  if (outer == nullptr) return nullptr;
  if (g_hooks == nullptr || g_hooks->makeNested == nullptr) {
    ReportMissingStartupHook("the environment hooks of the process context");
    return nullptr;
  }
  return g_hooks->makeNested(outer);
}

void WYContextC::Destroy(env_EnvironmentI* environment) {
  if (environment != nullptr && g_hooks != nullptr && g_hooks->destroy != nullptr) {
    g_hooks->destroy(environment);
  }
}
