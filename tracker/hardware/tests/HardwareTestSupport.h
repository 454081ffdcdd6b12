// Helpers of the hardware section tests: the entities a section added, as
// text to compare.
#pragma once

#include <string>

#include "tracker/inventory/tests/TrkInventoryTestSupport.h"

namespace trktest {

// Each child of parent described on a line of its own.
inline std::string DescribeChildren(TrkInventoryEntityC* parent) {
  std::string out;
  for (TrkInventoryEntityC* child = parent->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    out += Describe(child) + "\n";
  }
  return out;
}

// A property child as Describe writes it.
inline std::string PropertyText(const char* name, const std::string& value) {
  return std::string("Property(Name=") + name + " Value=" + value + ")";
}

}  // namespace trktest
