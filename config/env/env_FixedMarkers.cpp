// The markers that fix an option.
#include "config/env/env_FixedMarkers.h"

namespace {

bool EndsWithIgnoringCase(const StringC& text, const StringC& suffix) {
  const int32_t length = text.Length();
  const int32_t suffixLength = suffix.Length();
  return length >= suffixLength &&
         EqualsIgnoringCase(text.Substring(length - suffixLength), suffix);
}

}  // namespace

// Function-local, so the texts exist whenever the first option is written,
// even from another file's static initialiser.
const StringC& env_FixedSuffix() {
  static const StringC text("Fixed", "ascii");
  return text;
}

const StringC& env_FxdSuffix() {
  static const StringC text("Fxd", "ascii");
  return text;
}

bool env_IsFixedMarkerName(const StringC& name) {
  const int32_t length = name.Length();
  return (length > env_FixedSuffix().Length() && EndsWithIgnoringCase(name, env_FixedSuffix())) ||
         (length > env_FxdSuffix().Length() && EndsWithIgnoringCase(name, env_FxdSuffix()));
}
