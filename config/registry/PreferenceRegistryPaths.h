// Where preference sections live in the registry.
//
// A section (Common, InventoryAgent, ...) names a sub-key below the product
// key "Software\Tessvale Corp\Tessvale" and the same sub-key below the
// policy key. The policy key is the option MachineAlternateRegistryHive
// (machine) or UserAlternateRegistryHive (user) of the current process
// context's environment, expanded, or "Software\Policies\Tessvale
// Corp\Tessvale" when that option is empty; it is read at every call, so a
// value just loaded from the registry moves the policy key of every later
// call. Full paths start with "HKLM\" (machine) or "HKCU\" (user).
//
// Section names compare with case: "common" is not Common and, like any
// name outside the table, maps to the product or policy key itself.
#pragma once

#include "common/text/StringC.h"

class StringMapC;

// The sub-key of a section ("\Common", "\Tracker\CurrentVersion"), or the
// empty text.
StringC SectionToSubKey(const StringC& section);
// Product key + the section's sub-key.
StringC GetSectionRegistryKey(const StringC& section);
// "HKLM\" or "HKCU\" + GetSectionRegistryKey.
StringC GetSectionRegistryPath(const StringC& section, bool machine);
// Policy key of the hive + the section's sub-key.
StringC GetPolicyRegistryKey(const StringC& section, bool machine);
// "HKLM\" or "HKCU\" + GetPolicyRegistryKey.
StringC GetPolicyRegistryPath(const StringC& section, bool machine);

// The section table: section name to sub-key, with case, made on first
// use and kept until the process (or the library holding this code) ends.
// Null only when it could not be made.
StringMapC* GetSectionTable();
