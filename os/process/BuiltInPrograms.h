// Programs answered inside the process: a command line whose program is a
// registered name runs a function of ours instead of starting a child,
// with its words and an output text in place of its standard output.
//
// The table starts empty. The program's explicit start-up registers what
// it provides (never a static initialiser); tests remove an entry to run a
// real child under that name. Names match by their base name ignoring
// case, with or without ".exe" ("getSystemId.exe", "C:\tools\GETSYSTEMID").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Runs the program: arguments[0] is the program word as given. Writes what
// the program prints to output and returns its exit code.
using BuiltInProgramT = int32_t (*)(const std::vector<std::string>& arguments, std::string* output);

// Registers (or replaces) a program. False for an empty name or a null
// function.
bool RegisterBuiltInProgram(std::string_view name, BuiltInProgramT program);
// False when there was none.
bool RemoveBuiltInProgram(std::string_view name);
// The program registered for a program word, or null.
BuiltInProgramT FindBuiltInProgram(std::string_view programWord);
