// The names of every setting of the agent and of the libraries it loads,
// for the command line's word on a name that is none (a typing error, or
// a plug-in's own option), and the settings read as whole numbers, for
// the preferences' check.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Whether name, in any letter case, is a setting of the agent or of its
// libraries: an option of the tracker, the upload library or the package
// caches, a name the environment's defaults set, or a value of the
// registry configuration schema.
bool trk_IsSettingName(std::string_view name);

// Whether name, in any letter case, is a setting read as True or False:
// a boolean value of the registry configuration schema, or a boolean
// option of the tracker or the upload library.
bool trk_IsBooleanSettingName(std::string_view name);

// The settings read as whole numbers (the schema's integer values and the
// number options of the tracker and the upload library), ProgressDepth
// left out: its check corrects it instead.
const std::vector<std::string>& trk_NumberSettingNames();

// Whether text reads whole as a number the way the readers of those
// settings read one (base 0: decimal, 0x hexadecimal or 0 octal, an
// optional sign, blanks around). The empty text counts: the setting then
// takes its default.
bool trk_IsNumberText(std::string_view text);
