// Lists, tags, variables and the variable list.
#include "platform/toolkit/wyk_ListC.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "platform/toolkit/wyk_StartProgram.h"

extern char** environ;

namespace {

std::atomic<const wyk_OptionHooksT*> gHooks{nullptr};

char* Copy(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The short form of a path, or empty after logging why there is none (the
// path does not exist).
std::string ShortPath(const std::string& value) {
  ErrBufI* errors = getErrBuf(2);
  uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  FileServiceI* files = GetFileService();
  FileNameC name(StringC(value.c_str(), "system-8"));
  FileNameC* shortName = files != nullptr ? files->GetShortPath(name) : nullptr;
  if (shortName != nullptr) {
    // Linux keeps no short names: the short form of an existing path is
    // the path as the value wrote it (the normalised form would turn a
    // Linux path's "/" into "\").
    delete shortName;
    return value;
  }
  std::string why;
  if (errors != nullptr && errors->Count() > 0) {
    ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(errors->Count() - 1));
    if (entry != nullptr) why = entry->GetText().ToStdString();
  }
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log('G', 0, kMsgShortPathFailed, StatusDefaultText(kMsgShortPathFailed),
                          why.c_str(), value.c_str()),
                 "a log line that cannot be written has nowhere else to go");
  }
  if (errors != nullptr) errors->RecoverTo(mark);
  return {};
}

}  // namespace

// ---- list

wyk_ListC::wyk_ListC(bool sorted, bool unique) : sorted_(sorted), unique_(unique) {}

wyk_ListC::~wyk_ListC() {
  while (head_ != nullptr) {
    NodeT* next = head_->next;
    delete head_;
    head_ = next;
  }
}

int32_t wyk_ListC::Compare(void* /*a*/, void* /*b*/) { return 0; }

wyk_ListC::NodeT* wyk_ListC::Insert(void* item) {
  if (item == nullptr) return nullptr;
  NodeT* previous = nullptr;
  NodeT* at = nullptr;
  if (sorted_) {
    at = head_;
    while (at != nullptr && Compare(at->item, item) < 0) {
      previous = at;
      at = at->next;
    }
  } else if (unique_) {
    at = head_;
    while (at != nullptr && Compare(at->item, item) != 0) {
      previous = at;
      at = at->next;
    }
  } else {
    previous = tail_;
  }
  if (unique_ && at != nullptr && Compare(at->item, item) == 0) return nullptr;
  auto* node = new NodeT{item, nullptr};
  if (previous == nullptr) {
    node->next = head_;
    head_ = node;
  } else {
    node->next = previous->next;
    previous->next = node;
  }
  if (node->next == nullptr) tail_ = node;
  return node;
}

void wyk_ListC::Remove(void* item) {
  NodeT* previous = nullptr;
  for (NodeT* node = head_; node != nullptr; previous = node, node = node->next) {
    if (node->item != item) continue;
    if (previous == nullptr) {
      head_ = node->next;
    } else {
      previous->next = node->next;
    }
    if (tail_ == node) tail_ = previous;
    delete node;
    return;
  }
}

void wyk_ListIterC::Reset() {
  current_ = list_ != nullptr ? list_->Head() : nullptr;
  next_ = current_ != nullptr ? current_->next : nullptr;
}

void wyk_ListIterC::Next() {
  if (current_ == nullptr || current_->next == nullptr) {
    current_ = current_ != nullptr ? current_->next : nullptr;
    next_ = nullptr;
    return;
  }
  current_ = current_->next;
  next_ = current_->next;
}

void wyk_ListIterC::NextAfterRemove() {
  current_ = next_;
  next_ = current_ != nullptr ? current_->next : nullptr;
}

// ---- tags and variables

wyk_TagC::wyk_TagC(const char* name, const char* value) : name_(Copy(name)), value_(Copy(value)) {}

wyk_TagC::~wyk_TagC() {
  free(name_);
  free(value_);
}

const char* wyk_TagC::SetName(const char* name) {
  free(name_);
  name_ = Copy(name);
  return name_;
}

const char* wyk_TagC::SetValue(const char* value) {
  free(value_);
  value_ = Copy(value);
  return value_;
}

wyk_VariableC::wyk_VariableC(const char* name, const char* value, bool set, bool override)
    : wyk_TagC(name, value), set_(set), override_(set && override) {}

char* wyk_VariableC::ToEnvironmentEntry() const {
  std::string entry = std::string(GetName() != nullptr ? GetName() : "") + "=" +
                      (GetValue() != nullptr ? GetValue() : "");
  return strdup(entry.c_str());
}

int32_t wyk_VariableC::CompareEntry(const char* entry) const {
  if (entry == nullptr) return 1;
  const char* name = GetName() != nullptr ? GetName() : "";
  size_t length = std::strlen(name);
  int32_t order = strncasecmp(entry, name, length);
  if (order != 0) return order;
  if (std::strlen(entry) < length) return -1;
  char next = entry[length];
  return next == '=' ? 0 : static_cast<unsigned char>(next);
}

// ---- the variable list

const wyk_OptionHooksT* wyk_SetOptionHooks(const wyk_OptionHooksT* hooks) {
  return gHooks.exchange(hooks);
}

wyk_VariableListC::wyk_VariableListC() : wyk_ListC(true, true) {}

wyk_VariableListC::~wyk_VariableListC() {
  wyk_ListIterC it(this);
  while (!it.AtEnd()) {
    auto* variable = static_cast<wyk_VariableC*>(it.Current());
    Remove(variable);
    delete variable;
    it.NextAfterRemove();
  }
  free(directory_);
}

int32_t wyk_VariableListC::Compare(void* a, void* b) {
  auto* first = static_cast<wyk_VariableC*>(a);
  auto* second = static_cast<wyk_VariableC*>(b);
  int32_t order = strcasecmp(first->GetName() != nullptr ? first->GetName() : "",
                             second->GetName() != nullptr ? second->GetName() : "");
  if (order != 0) return order;
  if (first->Overrides() != second->Overrides()) {
    return static_cast<int32_t>(second->Overrides()) - static_cast<int32_t>(first->Overrides());
  }
  return static_cast<int32_t>(first->IsSet()) - static_cast<int32_t>(second->IsSet());
}

const char* wyk_VariableListC::SetDirectory(const char* directory) {
  free(directory_);
  directory_ = Copy(directory);
  return directory_;
}

const char* wyk_VariableListC::Lookup(const char* name) const {
  if (name == nullptr) return nullptr;
  for (wyk_ListIterC it(this); !it.AtEnd(); it.Next()) {
    auto* variable = static_cast<const wyk_VariableC*>(it.Current());
    if (variable->GetName() == nullptr || strcasecmp(variable->GetName(), name) != 0) continue;
    if (variable->IsSet() && !variable->Overrides()) {
      const char* value = wyk_GetEnv(name);
      return value != nullptr ? value : variable->GetValue();
    }
    return variable->GetValue();
  }
  return wyk_GetEnv(name);
}

char** wyk_VariableListC::BuildEnvironment() const {
  // A sorted copy of the process environment: other threads may read the
  // environment meanwhile, so the runtime's own array is never reordered.
  std::vector<const char*> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.push_back(*entry);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const char* a, const char* b) { return strcasecmp(a, b) < 0; });

  wyk_VariableListC all;
  int32_t variables = 0;
  for (wyk_ListIterC it(this); !it.AtEnd(); it.Next()) {
    auto* variable = static_cast<const wyk_VariableC*>(it.Current());
    auto* copy = new wyk_VariableC(variable->GetName(), variable->GetValue(), variable->IsSet(),
                                   variable->Overrides());
    if (all.Insert(copy) == nullptr) {
      delete copy;
    } else {
      ++variables;
    }
  }
  int32_t options = 0;
  const wyk_OptionHooksT* hooks = gHooks.load();
  if (hooks != nullptr && hooks->addOptions != nullptr) options = hooks->addOptions(&all);

  std::vector<char*> out;
  out.reserve(entries.size() + static_cast<size_t>(variables + options) + 1);
  size_t next = 0;
  for (wyk_ListIterC it(&all); !it.AtEnd(); it.Next()) {
    auto* variable = static_cast<const wyk_VariableC*>(it.Current());
    if (!variable->IsSet()) continue;
    if (!out.empty() && variable->CompareEntry(out.back()) == 0) continue;
    while (next < entries.size() && variable->CompareEntry(entries[next]) < 0) {
      out.push_back(strdup(entries[next++]));
    }
    if (next < entries.size() && variable->CompareEntry(entries[next]) == 0) {
      out.push_back(variable->Overrides() ? variable->ToEnvironmentEntry() : strdup(entries[next]));
      ++next;
    } else {
      out.push_back(variable->ToEnvironmentEntry());
    }
  }
  while (next < entries.size()) out.push_back(strdup(entries[next++]));
  auto** result = static_cast<char**>(calloc(out.size() + 1, sizeof(char*)));
  if (result == nullptr) {
    for (char* text : out) free(text);
    return nullptr;
  }
  std::copy(out.begin(), out.end(), result);
  return result;
}

void wyk_FreeEnvironment(char** environment) {
  if (environment == nullptr) return;
  for (char** entry = environment; *entry != nullptr; ++entry) free(*entry);
  free(environment);
}

char* wyk_VariableListC::Expand(const char* text, bool backslashes, bool bareNames) const {
  if (text == nullptr) return nullptr;
  std::string in(text);
  if (backslashes) std::replace(in.begin(), in.end(), '/', '\\');
  const wyk_OptionHooksT* hooks = gHooks.load();
  auto valueOf = [&](const std::string& name) -> std::string {
    char* option = nullptr;
    if (hooks != nullptr && hooks->readOption != nullptr &&
        hooks->readOption(name.c_str(), &option)) {
      std::string value = option != nullptr ? option : "";
      free(option);
      return value;
    }
    const char* value = Lookup(name.c_str());
    return value != nullptr ? value : "";
  };
  auto keeps = [&](const std::string& name) {
    return !name.empty() && hooks != nullptr && hooks->keepsReference != nullptr &&
           hooks->keepsReference(name.c_str());
  };
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    char next = i + 1 < in.size() ? in[i + 1] : '\0';
    if (c == '%') {
      if (next == '%' || next == '$' || next == ';') {
        out.push_back(next == '%' ? '%' : next == '$' ? '$' : ';');
        i += 2;
      } else {
        out.push_back('%');
        ++i;
      }
      continue;
    }
    if (c != '$') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (next == '$' || next == '%') {
      out.push_back(next);
      i += 2;
      continue;
    }
    if (next == '(') {
      size_t pos = i + 2;
      bool shortForm = pos < in.size() && in[pos] == '~';
      if (shortForm) ++pos;
      size_t start = pos;
      while (pos < in.size() && IsNameChar(in[pos])) ++pos;
      std::string name = in.substr(start, pos - start);
      if (pos < in.size() && in[pos] == ')') ++pos;
      if (keeps(name)) {
        out.append(in, i, pos - i);
      } else if (!name.empty()) {
        std::string value = valueOf(name);
        out += shortForm && !value.empty() ? ShortPath(value) : value;
      }
      i = pos;
      continue;
    }
    if (bareNames && IsNameChar(next)) {
      size_t pos = i + 1;
      while (pos < in.size() && IsNameChar(in[pos])) ++pos;
      const std::string name = in.substr(i + 1, pos - i - 1);
      if (keeps(name)) {
        out.append(in, i, pos - i);
      } else {
        out += valueOf(name);
      }
      i = pos;
      continue;
    }
    out.push_back('$');
    ++i;
  }
  if (out.size() > 2 && out[0] == '\\' && out[2] == ':') out.erase(0, 1);
  return strdup(out.c_str());
}
