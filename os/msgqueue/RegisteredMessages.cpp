// The process's table of registered window messages.
#include "os/msgqueue/RegisteredMessages.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Gives each distinct name a number by its place in one table for the whole process:
// RegisterWindowMessageW folds a to z to capitals, searches the table under its mutex and appends
// a name it does not find.
char16_t FoldUnit(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

struct RegisteredTableT {
  std::mutex mutex;
  std::vector<std::u16string> names;  // folded; index + 0xC000 is the number
};

RegisteredTableT& Table() {
  // Never destroyed: a module may register while the process exits.
  static RegisteredTableT* table = new RegisteredTableT;
  return *table;
}

}  // namespace

uint32_t RegisterWindowMessageW(const char16_t* name) {
  if (name == nullptr || name[0] == u'\0') return 0;
  std::u16string folded;
  for (const char16_t* unit = name; *unit != u'\0'; ++unit) folded.push_back(FoldUnit(*unit));
  RegisteredTableT& table = Table();
  std::lock_guard<std::mutex> guard(table.mutex);
  for (size_t i = 0; i < table.names.size(); ++i) {
    if (table.names[i] == folded) return kFirstRegisteredMessage + static_cast<uint32_t>(i);
  }
  // Comes after the search, so known names keep their numbers when the table is full. 0xFFFF -
  // 0xC000 is 0x3FFF, so 0x4000 names fill it and a further new one gets 0.
  if (table.names.size() > kLastRegisteredMessage - kFirstRegisteredMessage) return 0;
  try {
    table.names.push_back(std::move(folded));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return kFirstRegisteredMessage + static_cast<uint32_t>(table.names.size() - 1);
}
