// TraceVarRefC: a static reference to one trace variable, held by the code
// that traces. Once the tracer has resolved the variable, IsEnabled is one
// read of its enable word, with no call into the tracer, so a trace point
// whose variable is off costs almost nothing.
#pragma once

#include "common/text/ArgListC.h"

class TraceVarRefC {
 public:
  // name: a path such as "Communication/Condition", optionally with a level
  // prefix ("3,Conf/Var"); it must live as long as the reference.
  explicit constexpr TraceVarRefC(const char* name) : cell_(nullptr), name_(name) {}

  // Test this before building costly arguments.
  bool IsEnabled() const;
  // True when the tracer printed the line; nothing is printed for a
  // variable that is off.
  bool Print(const char* format, ArgListC args) const;
  // Opens a trace scope (the following lines one level deeper) when the
  // variable is on; true then, and Leave closes it.
  bool Enter() const;
  void Leave() const;
  const char* Name() const { return name_; }

 private:
  // The variable's enable word once resolved; the tracer writes it, always
  // with the same address for the same variable.
  mutable int* cell_;
  const char* name_;
};
