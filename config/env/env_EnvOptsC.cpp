// env_EnvOptsC: name and flag bits of one option (see the header).
#include "config/env/env_EnvOptsC.h"

env_EnvOptsC::env_EnvOptsC() : flags_(0) {}

env_EnvOptsC::env_EnvOptsC(const StringC& name, int flags) : name_(name), flags_(flags) {}

env_EnvOptsC::env_EnvOptsC(const env_EnvOptsC& other)
    : name_(other.GetName()), flags_(other.GetFlags()) {}

env_EnvOptsC& env_EnvOptsC::operator=(const env_EnvOptsC& other) {
  if (this != &other) {
    name_ = other.GetName();
    flags_ = other.GetFlags();
  }
  return *this;
}

env_EnvOptsC::~env_EnvOptsC() = default;

StringC env_EnvOptsC::GetName() const { return name_; }

void env_EnvOptsC::SetName(const StringC& name) { name_ = name; }

bool env_EnvOptsC::HasFlags(int mask) const { return (flags_ & mask) == mask; }

void env_EnvOptsC::SetFlags(int mask, bool on) {
  if (on) {
    flags_ |= mask;
  } else {
    flags_ &= ~mask;
  }
}

int env_EnvOptsC::GetFlags() const { return flags_; }

StringC env_EnvOptsC::GetOptionName() const { return name_; }
