// Finding the shared fixtures.
#include "tests/support/Fixtures.h"

#include <cstdlib>

// Joins fixture paths as plain text, reading the environment afresh on each call; nothing here
// checks that they exist.
std::string FixturesDir() {
  const char* set = std::getenv("WY_FIXTURES");
  // A variable set but empty counts as unset.
  std::string dir = set != nullptr && *set != '\0' ? set : WY_FIXTURES_DIR;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string FixturePath(const std::string& relative) { return FixturesDir() + "/" + relative; }

std::string FixtureMachinePath(const std::string& name) { return FixturePath("machines/" + name); }
