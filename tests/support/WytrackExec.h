// The child's half of starting the built wytrack (WY_WYTRACK_PATH, which
// the including test target defines) over a machine folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// In a forked child: sets WY_MACHINE to machine, appends the output to
// wytrack.out in the machine folder and runs wytrack with each option as
// "-o" "Name=Value". Never returns (exit 127 when wytrack cannot start).
[[noreturn]] inline void ExecWytrackOver(const std::string& machine,
                                         const std::vector<std::string>& options) {
  setenv("WY_MACHINE", machine.c_str(), 1);
  const std::string output = machine + "/wytrack.out";
  (void)!freopen(output.c_str(), "a", stdout);
  (void)!freopen(output.c_str(), "a", stderr);
  std::vector<std::string> words = {WY_WYTRACK_PATH};
  for (const std::string& option : options) {
    words.push_back("-o");
    words.push_back(option);
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}
