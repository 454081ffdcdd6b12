// Dropping a status on purpose.
#pragma once

// Drops a status where nobody can act on it. why says what makes that safe
// (a clean-up whose failure changes nothing, a step whose failure the next
// one reports, a log line with nowhere else to go) and stays in the code
// where a reader looks for it.
template <typename T>
constexpr void IgnoreStatus(const T& /*status*/, const char* /*why*/) {}
