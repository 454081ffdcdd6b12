// The one bound on entity expansion that every XML reader of the agent
// keeps, so that a file of a few hundred bytes never makes a reader build
// megabytes (references nested in each other, each standing for several
// of the next): the replacement texts that one document's references open
// add up to at most kXmlMaxExpandedBytes, and references open inside each
// other at most kXmlMaxEntityDepth deep. Real documents stay far below
// both: a package description's entities stand for a vendor's name or a
// few declarations.
//
// The validating parser of package descriptions (xml/dtd) counts both and
// marks the document past either, which the description reader then
// refuses. The expat readers leave references in content unexpanded or
// answer them themselves; expat expands declared entities only in
// attribute values, and measures that expansion against the input from
// kXmlMaxExpandedBytes on (its own guard against amplification), so the
// same total ends a nest of references there too.
#pragma once

#include <cstdint>

constexpr int64_t kXmlMaxExpandedBytes = int64_t{1} << 20;
constexpr int32_t kXmlMaxEntityDepth = 64;
