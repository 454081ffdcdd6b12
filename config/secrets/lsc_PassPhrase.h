// The pass phrase that keys the saved-credential list.
//
// The agent's Windows installations key the list with a phrase built into
// the program. Here the phrase is a setting whose default is that phrase,
// so stored lists stay readable, and a site can choose its own. It is read
// from the application preference file (GetPreferenceValue), section
// "Security", never from the environment of options, so no $(Name)
// reference, child environment or document can reach it:
//   PasswordListPassPhrase      the phrase itself;
//   PasswordListPassPhraseFile  a file holding the phrase (one trailing
//                               line end is not part of it); it must be a
//                               plain file of mode 0600 (no bits for group
//                               and others) owned by the account that runs
//                               the agent, or it is refused.
// The file wins when both are given; an empty value counts as unset. A
// refused or unreadable file gives no key at all (never the built-in one),
// so nothing is written under a phrase the site did not choose.
//
// The phrase never appears in a log, a trace or an error text.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char kPassPhraseSection[] = "Security";
inline constexpr char kPassPhraseSetting[] = "PasswordListPassPhrase";
inline constexpr char kPassPhraseFileSetting[] = "PasswordListPassPhraseFile";

// Answers a preference lookup (key, section) as GetPreferenceValue does;
// null when there is no value.
using lsc_PreferenceLookupT = const char* (*)(const char* key, const char* section);

// The phrase as the settings give it into *phrase. Returns 0; or, for a
// refused or unreadable file, kErrPassPhraseFileRefused or
// kErrPassPhraseFileUnreadable, posted to the calling thread's error buffer
// when post is true. lookup null: GetPreferenceValue.
[[nodiscard]] uint32_t lsc_ReadPassPhrase(std::string* phrase, bool post,
                                          lsc_PreferenceLookupT lookup = nullptr);

// The value of a secret setting of section "Security" that follows the same
// rules as the phrase: the file named by fileSetting wins (checked as
// above), then setting, then defaultValue for an unset or empty one. The
// phrase, the upload credentials file's default key and IV, and the stored
// upload passwords' pass phrase are read this way. Returns as
// lsc_ReadPassPhrase.
[[nodiscard]] uint32_t lsc_ReadSecretSetting(const char* setting, const char* fileSetting,
                                             const char* defaultValue, std::string* value,
                                             bool post, lsc_PreferenceLookupT lookup = nullptr);

// The key-material callback of the list's key generator: a new[] copy of
// the phrase (without terminating zero) and its length; null when the
// phrase cannot be had. Nothing is posted.
uint8_t* lsc_GetPasswordListKey(int32_t* length);
