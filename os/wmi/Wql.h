// The subset of WQL the agent's queries use:
//
//   SELECT * | Prop[, Prop...] FROM Class [WHERE Prop = literal [AND ...]]
//
// Keywords ignore case; a literal is a text in single or double quotes
// (with \' \" and \\ standing for the character itself), a number, TRUE or
// FALSE. A condition holds when the property's value, as text, equals the
// literal ignoring case (text comparisons in WQL ignore case).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/wmi/WmiValue.h"

struct WqlQueryT {
  std::u16string className;
  std::vector<std::u16string> properties;  // empty for "*"
  std::vector<std::pair<std::u16string, std::u16string>> conditions;
};

// Returns 0, or kWbemEInvalidQuery for a text outside the subset.
[[nodiscard]] int32_t ParseWql(std::u16string_view text, WqlQueryT* query);

// Whether the object meets every condition of the query.
bool WqlMatches(const WqlQueryT& query, const WmiObjectT& object);

// The object cut down to the query's properties (keys kept, so the
// result still has its relative path). Returns 0, or kWbemEInvalidQuery
// when a selected property is not one of the object's class.
[[nodiscard]] int32_t WqlProject(const WqlQueryT& query, WmiObjectT* object);
