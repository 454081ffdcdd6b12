// Starting the built wytrack (WY_WYTRACK_PATH, which the including test
// target defines) over a machine folder from a forked child.
//
// The test that forks has threads of its own (servers, links), any of
// which may hold a lock of the allocator, of the environment or of a
// stream at the moment of the fork; the child has none of those threads,
// so a lock held then is held in the child for good. The run is therefore
// made whole before the fork (its arguments, its environment, its output
// file's name), and the child only opens, duplicates and executes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

class WytrackCommandC {
 public:
  // Variables set (or, without a value, removed) for the run only.
  using EnvironmentT = std::vector<std::pair<std::string, std::optional<std::string>>>;

  // A run over machine (WY_MACHINE, unless environment names it) with
  // each option as "-o" "Name=Value", its output appended to wytrack.out
  // in the machine folder; the rest of the environment is the test's as
  // it is now. The run works at the normal priority unless the options
  // set LowProfile: in the background (its default) other tests' work
  // keeps it from a processor on a loaded machine, for minutes of a
  // test's time, and the tests that start it this way are not about its
  // priority.
  WytrackCommandC(const std::string& machine, const std::vector<std::string>& options,
                  const EnvironmentT& environment = {})
      : output_(machine + "/wytrack.out") {
    words_.push_back(WY_WYTRACK_PATH);
    bool profiled = false;
    for (const std::string& option : options) {
      words_.push_back("-o");
      words_.push_back(option);
      profiled = profiled || option.rfind("LowProfile=", 0) == 0;
    }
    if (!profiled) {
      words_.push_back("-o");
      words_.push_back("LowProfile=False");
    }
    EnvironmentT changes = environment;
    // The machine folder, unless environment says otherwise (a run whose
    // WY_MACHINE is removed works on the live machine).
    bool named = false;
    for (const auto& change : environment) named = named || change.first == "WY_MACHINE";
    if (!named) changes.emplace_back("WY_MACHINE", machine);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      const std::string name = variable.substr(0, variable.find('='));
      bool changed = false;
      for (const auto& change : changes) changed = changed || change.first == name;
      if (!changed) variables_.push_back(variable);
    }
    for (const auto& [name, value] : changes) {
      if (value) variables_.push_back(name + "=" + *value);
    }
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
    for (std::string& variable : variables_) envp_.push_back(variable.data());
    envp_.push_back(nullptr);
  }
  WytrackCommandC(const WytrackCommandC&) = delete;
  WytrackCommandC& operator=(const WytrackCommandC&) = delete;

  // In the forked child: runs wytrack. Never returns (exit 127 when
  // wytrack cannot start). Async-signal-safe calls only.
  [[noreturn]] void Exec() const {
    const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
      (void)dup2(out, STDOUT_FILENO);
      (void)dup2(out, STDERR_FILENO);
    }
    execve(argv_[0], argv_.data(), envp_.data());
    _exit(127);
  }

 private:
  std::string output_;
  std::vector<std::string> words_;
  std::vector<std::string> variables_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};
