// How the toolkit (platform/) reaches the current context's options: the
// configuration layer installs these hooks at start-up, beside the process
// context's environment hooks and option reader.
//
// A started program's environment receives every option except those the
// one list of secrets names (config/SecretOptions.h): an environment is
// readable through /proc/<pid>/environ, so a secret never goes there. Nor
// does a reference to a secret expand: text expanded from documents keeps
// "$(UploadPassword)" as written.
#pragma once

struct wyk_OptionHooksT;

// The hooks, installed by InstallConfiguration() (config/InstallConfiguration.h).
const wyk_OptionHooksT* ToolkitOptionHooks();
