// The markers that fix an option: the option X is fixed while its marker
// "XFixed" or "XFxd" holds a true value (env_ParseBoolean), so a write that
// is not forced leaves it alone. A marker is an option of its own whose
// name is longer than the suffix and ends in it, ignoring case. The
// environment, the preference sets and the registry layer all follow this
// one rule.
#pragma once

#include "common/text/StringC.h"

// The marker suffixes, "Fixed" and "Fxd".
const StringC& env_FixedSuffix();
const StringC& env_FxdSuffix();

// Whether name is itself a marker: longer than "Fixed" and ending in it, or
// longer than "Fxd" and ending in it, ignoring case.
bool env_IsFixedMarkerName(const StringC& name);

// Whether one of name's markers, name + "Fixed" then name + "Fxd", is true
// by markerIsTrue(markerName), which answers false for a missing marker.
template <typename MarkerIsTrueT>
bool env_IsFixedByMarker(const StringC& name, MarkerIsTrueT markerIsTrue) {
  return markerIsTrue(name + env_FixedSuffix()) || markerIsTrue(name + env_FxdSuffix());
}
