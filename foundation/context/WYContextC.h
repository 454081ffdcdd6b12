// WYContextC: the process context. Contexts form a stack whose top is the
// current context; each carries the environment of named values (its own
// nested copy, which it owns), the interaction manager, a flags word and
// three hooks a host may fill (an option listener, a host channel and a
// service object). Everything that needs the program's setting reaches it
// through WYContextC::GetCurrent. A child context copies its parent and
// holds its own copy of the environment, so that what is changed under the
// child is discarded when it is popped.
//
// The same code runs in the program and in the upload library. While the
// upload library runs inside the program it installs the program's plug-in
// context as its host context (SetHostContext); its GetCurrent then answers
// with the program's current context and its calls go through this class's
// virtual table, so the virtual order below is shared with the upload
// library: declare in this order and only ever append.
//
// This layer knows environments only through the functions the
// configuration layer installs at start-up, in InstallConfiguration()
// (SetEnvironmentHooks: making a nested copy and destroying one;
// SetOptionReader: reading an option with its references expanded). A
// context that needs one of them and finds none reports the missing hook on
// the standard error and holds no environment or reads no option.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "common/text/StringC.h"

class env_EnvironmentI;
class ngi_InteractionManagerI;
class HostChannelI;
class KVXWYContextI;

// How the context makes and frees environments without depending on the
// configuration layer that implements them.
struct WYEnvironmentHooksT {
  // A new environment holding a copy of outer's options, with outer as its
  // outer environment; null when it cannot be made.
  env_EnvironmentI* (*makeNested)(env_EnvironmentI* outer);
  void (*destroy)(env_EnvironmentI* environment);
};

// Reads the value of the option name from environment with its $(Name)
// references expanded, as a preference object bound to that environment
// reads it; empty when the option is not set.
using WYOptionReaderT = StringC (*)(env_EnvironmentI* environment, const StringC& name);

// Told the name of an option after a component changed that option in the
// context's environment.
class WYOptionListenerI {
 public:
  virtual void OptionChanged(const StringC& name) = 0;

 protected:
  ~WYOptionListenerI() = default;
};

// Context flag values. The context gives them no meaning of its own.
constexpr uint32_t kWYContextFlagNone = 0x0;
constexpr uint32_t kWYContextFlag1 = 0x1;
constexpr uint32_t kWYContextFlag2 = 0x2;
constexpr uint32_t kWYContextFlag4 = 0x4;
constexpr uint32_t kWYContextFlag8 = 0x8;
constexpr uint32_t kWYContextFlag10 = 0x10;
constexpr uint32_t kWYContextFlag20 = 0x20;
constexpr uint32_t kWYContextFlag40 = 0x40;
// Every bit but 0x10 and 0x20: what a root context starts with.
constexpr uint32_t kWYContextDefaultFlags = 0xFFFFFFCFu;

// The process context's identifier in the plug-in context's service lookup:
// {30652766-14BB-4334-9373-B648DC236C92}.
constexpr GuidT kIID_WYContext = {
    0x30652766, 0x14BB, 0x4334, {0x93, 0x73, 0xB6, 0x48, 0xDC, 0x23, 0x6C, 0x92}};

class WYContextC {
 public:
  // A root context: nothing held, default flags; it becomes current.
  WYContextC();
  // A child of parent: interaction manager, flags, listener, host channel
  // and service object copied, and a nested copy of parent's environment;
  // it becomes current.
  explicit WYContextC(WYContextC* parent);
  WYContextC(const WYContextC&) = delete;
  WYContextC& operator=(const WYContextC&) = delete;

  // Virtual operations, in the shared order.

  // The context that was current when this one was made becomes current
  // again (whether or not this one is the top); the owned environment is
  // destroyed. Nothing borrowed is released.
  virtual ~WYContextC();
  virtual WYOptionListenerI* GetOptionListener();
  virtual void SetOptionListener(WYOptionListenerI* listener);
  virtual ngi_InteractionManagerI* GetInteractionManager();
  // The context's own environment (borrowed by the caller), not the object
  // given to SetEnvironment; null until one is set.
  virtual env_EnvironmentI* GetEnvironment();
  virtual uint32_t GetFlags();
  virtual HostChannelI* GetHostChannel();
  virtual void* GetServiceObject();
  // Stores the manager (borrowed); the previous one is not released.
  virtual void SetInteractionManager(ngi_InteractionManagerI* manager);
  // Replaces the held environment by a nested copy of outer, which stays the
  // caller's. A null outer only drops the held environment.
  virtual void SetEnvironment(env_EnvironmentI* outer);
  virtual void SetFlags(uint32_t flags);
  virtual void SetHostChannel(HostChannelI* channel);
  virtual void SetServiceObject(void* object);
  // Pushes a child of the current context (not necessarily this one); null,
  // with the stack unchanged, when it cannot be made.
  virtual WYContextC* PushChildContext();
  // Deletes the current context (not necessarily this one), when there is
  // one.
  virtual void PopContext();

  // Non-virtual operations.

  // The current context: the host context's answer while a host is
  // installed and answers, else the top of this module's stack, a root
  // being made on first use. Null only when memory runs out.
  static WYContextC* GetCurrent();
  // True when the current context holds a host channel.
  static bool CurrentHasHostChannel();
  bool HasInteractionManager();
  // Installs host (a counted reference is kept) or, with null, removes the
  // installed one; installing the host already in charge changes nothing.
  // Returns the current context.
  static WYContextC* SetHostContext(KVXWYContextI* host);

  // Registered once by the configuration layer; the hooks must stay valid
  // for the rest of the process. Each returns the previous registration.
  static const WYEnvironmentHooksT* SetEnvironmentHooks(const WYEnvironmentHooksT* hooks);
  static WYOptionReaderT SetOptionReader(WYOptionReaderT reader);
  // The expanded value of the option name in the current context's
  // environment; empty when there is no context, environment or reader.
  static StringC GetCurrentOptionValue(const StringC& name);

  // Deletes this module's whole stack, top first, so that a test starts
  // without contexts (tests only).
  static void DeleteAllContextsForTest();

 private:
  static env_EnvironmentI* MakeNested(env_EnvironmentI* outer);
  static void Destroy(env_EnvironmentI* environment);

  ngi_InteractionManagerI* interactionManager_ = nullptr;
  uint32_t flags_ = kWYContextDefaultFlags;
  env_EnvironmentI* environment_ = nullptr;
  WYOptionListenerI* optionListener_ = nullptr;
  WYContextC* previous_ = nullptr;
  HostChannelI* hostChannel_ = nullptr;
  void* serviceObject_ = nullptr;
};
