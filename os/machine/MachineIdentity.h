// Security identifiers (SIDs) of Linux accounts.
//
// The agent keys per-user data by SID. uid 0 is LocalSystem ("S-1-5-18");
// every other uid is an account of this machine's own domain,
// "S-1-5-21-<a>-<b>-<c>-<uid>", where a, b and c come from the machine's
// identifier, so one machine always gives one user the same SID and two
// machines give different ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kLocalSystemSid = "S-1-5-18";

struct SidNumbersT {
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t c = 0;
};

// The three domain numbers of a machine identifier. The identifier is the
// 32 hex digits of /etc/machine-id: its first 24 digits give the three
// numbers. Any other text (missing, short, not hex) is hashed instead, so
// the result is always defined and stable.
SidNumbersT SidNumbersFromMachineId(std::string_view machineId);

std::string SidOfUid(uint32_t uid, const SidNumbersT& numbers);
// The uid of a SID of this machine (LocalSystem gives 0); nothing for a SID
// of another machine or domain, or for malformed text.
std::optional<uint32_t> UidOfSid(std::string_view sid, const SidNumbersT& numbers);
