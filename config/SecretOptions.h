// The one list of options whose values are secrets. Every place that shows
// option values (debug output of the preference lookups, traces, logs,
// child environments, text expanded from documents) asks this list, so a
// secret added here is masked everywhere at once.
//
// Secret: "UploadPassword", "CurlSSLKeyPassword", "UploadCredFileKey",
// "ServerAuthentication", "UploadCredFileIV", "UploadCredFileIVFile",
// every pass-phrase setting (a setting holding a
// pass phrase has "PassPhrase" in its name), and every option whose name
// contains "Password". Names compare ignoring ASCII case, as option names
// do everywhere.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/text/StringC.h"

bool IsSecretOption(std::string_view name);
// Null is not secret.
bool IsSecretOption(const char* name);
bool IsSecretOption(const StringC& name);

// The names listed one by one (the rule for "Password" and "PassPhrase"
// covers the others).
const char* const* SecretOptionNames(size_t* count);
// The name parts that make any option secret.
const char* const* SecretOptionNameParts(size_t* count);

// What is shown in place of a secret value.
const char* SecretValueMask();
// value, or the mask when name is secret and value is not null.
const char* MaskSecretValue(std::string_view name, const char* value);
