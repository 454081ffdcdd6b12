// TraceVarRefC: a static reference to one trace variable, tested at every
// trace point. Once the tracer has resolved the variable, IsEnabled is one
// read of its enable cell.
#pragma once

#include <cstdint>

class ArgListC;

class TraceVarRefC {
 public:
  explicit constexpr TraceVarRefC(const char* name) : cell_(nullptr), name_(name) {}

  bool IsEnabled() const;
  // True when the tracer printed the line.
  bool Print(const char* format, const ArgListC& args) const;
  const char* Name() const { return name_; }

 private:
  mutable uint32_t* cell_;
  const char* name_;
};
