// The table of programs answered inside the process.
#include "os/process/BuiltInPrograms.h"

#include <map>
#include <mutex>

#include "os/text/AsciiCase.h"

namespace {

// Maps program names to functions run in place of a child process; registering, removing and
// finding all reduce the name with KeyOf and touch the map only under its lock.
struct TableT {
  std::mutex lock;
  std::map<std::string, BuiltInProgramT> programs;
};

// Made on first use and kept to the end of the process.
TableT& Table() {
  static TableT* table = new TableT;
  return *table;
}

std::string KeyOf(std::string_view name) {
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // A drive without a slash is still there: "C:tool.exe" becomes "tool.exe".
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  std::string key;
  for (char c : name) {
    if (c != '"') key.push_back(AsciiToLower(c));
  }
  // Quotes and case are gone by now, so "Tool.EXE" in quotes matches too; a bare ".exe" stays,
  // never an empty key.
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".exe") == 0) key.resize(key.size() - 4);
  return key;
}

}  // namespace

bool RegisterBuiltInProgram(std::string_view name, BuiltInProgramT program) {
  std::string key = KeyOf(name);
  // Tested after reduction, so "C:\tools\" is refused as well.
  if (key.empty() || program == nullptr) return false;
  TableT& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  table.programs[key] = program;
  return true;
}

bool RemoveBuiltInProgram(std::string_view name) {
  TableT& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.programs.erase(KeyOf(name)) != 0;
}

BuiltInProgramT FindBuiltInProgram(std::string_view programWord) {
  std::string key = KeyOf(programWord);
  TableT& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.programs.find(key);
  // The pointer is copied out, so the caller runs the program without the lock.
  return found == table.programs.end() ? nullptr : found->second;
}
