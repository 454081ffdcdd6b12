// WYContextC: the process context. Contexts form a stack whose top is the
// current context; each holds its own environment of named values (a nested
// copy of the environment it was given, or of its parent's), which it owns.
// Everything that needs the program's options reaches them through
// WYContextC::GetCurrent.
//
// This layer knows environments only through two functions that the
// configuration layer registers at start-up (SetEnvironmentHooks): making a
// nested copy and destroying one. Without them a context holds no
// environment.
//
// The virtual order is shared with the upload library, which calls the
// program's contexts. The whole order is: destructor, GetOptionListener,
// SetOptionListener, GetInteractionManager, GetEnvironment, GetFlags,
// GetHostChannel, GetServiceObject, SetInteractionManager, SetEnvironment,
// SetFlags, SetHostChannel, SetServiceObject, PushChildContext, PopContext.
// Operations not declared below are added in those places together with
// the state they serve.
#pragma once

class env_EnvironmentI;

// How the context makes and frees environments without depending on the
// configuration layer that implements them.
struct WYEnvironmentHooksT {
  // A new environment holding a copy of outer's options, with outer as its
  // outer environment; null when it cannot be made.
  env_EnvironmentI* (*makeNested)(env_EnvironmentI* outer);
  void (*destroy)(env_EnvironmentI* environment);
};

class WYContextC {
 public:
  // A root context without environment; it becomes current.
  WYContextC();
  // A child of parent holding a nested copy of parent's environment; it
  // becomes current.
  explicit WYContextC(WYContextC* parent);
  WYContextC(const WYContextC&) = delete;
  WYContextC& operator=(const WYContextC&) = delete;
  // The context that was current when this one was made becomes current
  // again; the owned environment is destroyed.
  virtual ~WYContextC();

  // The context's own environment (borrowed by the caller); null until one
  // is set.
  virtual env_EnvironmentI* GetEnvironment();
  // Replaces the held environment by a nested copy of outer, which stays the
  // caller's. A null outer only drops the held environment.
  virtual void SetEnvironment(env_EnvironmentI* outer);
  // Pushes a child of the current context (not necessarily this one); null
  // when it cannot be made.
  virtual WYContextC* PushChildContext();
  // Deletes the current context, when there is one.
  virtual void PopContext();

  // The current context; a root context is made on first use. Null only
  // when memory runs out.
  static WYContextC* GetCurrent();
  // Registered once by the configuration layer; the hooks must stay valid
  // for the rest of the process.
  static void SetEnvironmentHooks(const WYEnvironmentHooksT* hooks);

 private:
  static env_EnvironmentI* MakeNested(env_EnvironmentI* outer);
  static void Destroy(env_EnvironmentI* environment);

  env_EnvironmentI* environment_ = nullptr;
  WYContextC* previous_ = nullptr;
};
