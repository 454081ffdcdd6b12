// Test helper: where the shared fixtures are (tests/fixtures/). The
// environment variable WY_FIXTURES names the folder when set (CTest sets
// it); otherwise the folder of the source tree the tests were built from.
#pragma once

#include <string>

// The fixtures folder, without a trailing "/".
std::string FixturesDir();
// The path of the fixture file or folder relative (below FixturesDir()).
std::string FixturePath(const std::string& relative);
// The machine folder tests/fixtures/machines/<name>. Tests copy it before
// use (TempMachineFolderC), because the layers write into a machine folder.
std::string FixtureMachinePath(const std::string& name);
