// How the toolkit (platform/) reaches the current context's options: the
// configuration layer installs these hooks at start-up, beside the process
// context's environment hooks and option reader.
//
// A started program's environment receives every option except those the
// one list of secrets names (config/SecretOptions.h): an environment is
// readable through /proc/<pid>/environ, so a secret never goes there.
#pragma once

// Installs the hooks (idempotent). To be called from the program's
// explicit start-up.
void InstallToolkitHooks();
