// env_ReferenceExpanderC: expansion of references of the form $(Name) in
// option values and texts.
//
// A reference is "$(" up to the first ")" after it; the name may contain any
// character but ")" and there is no escape or nesting. Each reference is
// replaced by the expansion of the named option's raw value one level
// deeper; at depth 0 the text expands to nothing, so reference cycles end.
// A reference to the text's own name (or, for a plain text, to the whole
// text) stays as written. The search for the next reference starts one
// character after the start of the previous one, so the text a reference
// expanded to is scanned again from its second character; when a reference
// expanded to nothing, the search goes on right where it stood.
//
// References can multiply text (ten references over ten levels) or keep
// re-expanding what they produced, so one expansion is bounded: once its
// result passes the byte limit, or it has expanded the maximum number of
// references or scanned the maximum amount of text, expansion stops there
// and the rest of the text stays as written. The stop is traced under
// "Configuration/Preferences/Expansion"; the values are not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text/StringC.h"

// Where the expansion reads option values from.
class env_ExpansionSourceI {
 public:
  virtual ~env_ExpansionSourceI() = default;
  // True when the option exists; value then receives its raw current value
  // (reading a computed option computes it).
  virtual bool Lookup(const StringC& name, StringC* value) = 0;
};

struct env_ExpansionLimitsT {
  // The result may pass this by at most one inserted expansion.
  size_t maxResultBytes = size_t{1} << 20;
  uint32_t maxReferences = uint32_t{1} << 16;
  size_t maxScannedBytes = size_t{64} << 20;
};

class env_ReferenceExpanderC {
 public:
  // undefinedAsEmpty: a reference to a missing option expands to the empty
  // text; otherwise it stays as written.
  env_ReferenceExpanderC(env_ExpansionSourceI* source, bool undefinedAsEmpty,
                         const env_ExpansionLimitsT& limits = env_ExpansionLimitsT());

  // The expansion of the option named text (isName) or of text itself.
  StringC Expand(const StringC& text, bool isName, int depth);
  // Whether the last Expand stopped at a limit.
  bool Stopped() const { return stopped_; }

 private:
  std::string ExpandLevel(const StringC& text, bool isName, int depth);
  void Stop(const char* reason);

  env_ExpansionSourceI* source_;
  bool undefinedAsEmpty_;
  env_ExpansionLimitsT limits_;
  // Per call of Expand.
  StringC topText_;
  bool topIsName_ = false;
  uint32_t references_ = 0;
  size_t scanned_ = 0;
  bool stopped_ = false;
};
