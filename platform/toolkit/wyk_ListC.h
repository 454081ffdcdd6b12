// Small building blocks of the toolkit: a singly linked list of item
// pointers that can keep its items sorted and unique (wyk_ListC, with the
// cursor wyk_ListIterC), tags and variables (a name with a value, and a
// variable's two flags), and the variable list that expands references to
// named values in texts and makes the environment of started programs.
//
// Texts are NUL-terminated ANSI strings; every text a function returns is
// a new copy the caller frees with free(), unless said otherwise.
#pragma once

#include <cstdint>

class wyk_ListC {
 public:
  struct NodeT {
    void* item;
    NodeT* next;
  };

  wyk_ListC(bool sorted, bool unique);
  // Frees the nodes, not the items.
  virtual ~wyk_ListC();
  wyk_ListC(const wyk_ListC&) = delete;
  wyk_ListC& operator=(const wyk_ListC&) = delete;
  // Negative, 0 or positive; the base answers 0.
  virtual int32_t Compare(void* a, void* b);

  // The new node; null for a null item and for one a unique list refuses.
  NodeT* Insert(void* item);
  // Unlinks the first node holding that very item; the item is untouched.
  void Remove(void* item);
  NodeT* Head() const { return head_; }

 private:
  NodeT* head_ = nullptr;
  NodeT* tail_ = nullptr;
  bool sorted_;
  bool unique_;
};

class wyk_ListIterC {
 public:
  explicit wyk_ListIterC(const wyk_ListC* list) : list_(list) { Reset(); }
  void Reset();
  void Next();
  // Safe after the current node was removed.
  void NextAfterRemove();
  bool AtEnd() const { return current_ == nullptr; }
  void* Current() const { return current_ != nullptr ? current_->item : nullptr; }

 private:
  const wyk_ListC* list_;
  wyk_ListC::NodeT* current_ = nullptr;
  wyk_ListC::NodeT* next_ = nullptr;
};

class wyk_TagC {
 public:
  wyk_TagC(const char* name, const char* value);
  virtual ~wyk_TagC();
  wyk_TagC(const wyk_TagC&) = delete;
  wyk_TagC& operator=(const wyk_TagC&) = delete;
  // Replace the held text with a copy and return it.
  virtual const char* SetName(const char* name);
  virtual const char* SetValue(const char* value);
  virtual const char* GetName() const { return name_; }
  virtual const char* GetValue() const { return value_; }

 private:
  char* name_ = nullptr;
  char* value_ = nullptr;
};

class wyk_VariableC : public wyk_TagC {
 public:
  // override is kept only together with set.
  wyk_VariableC(const char* name, const char* value, bool set, bool override);
  bool IsSet() const { return set_; }
  bool Overrides() const { return override_; }
  // "name=value" (an empty value for null), new.
  char* ToEnvironmentEntry() const;
  // Whether entry ("name=value") is this variable's: 0 when it is; 1 for a
  // null entry; otherwise the case-ignoring comparison of the entry's first
  // characters with the name, or the entry's character after them.
  int32_t CompareEntry(const char* entry) const;

 private:
  bool set_;
  bool override_;
};

// Where the configuration layer lets the toolkit reach the current
// context's options; installed at start-up, never by a static
// initialiser. Both may be null (no options).
struct wyk_OptionHooksT {
  // Inserts every option of the current context's environment that may
  // reach a child as a variable (set and override on) into list; returns
  // the number of options visited.
  int32_t (*addOptions)(class wyk_VariableListC* list);
  // The value of the option name of the current context's environment as
  // ANSI text; false when there is no such option or it holds a secret.
  // The option is marked persistent (it was used by a reference).
  bool (*readOption)(const char* name, char** value);
  // Whether a reference to name stays in the text as written: a name whose
  // value is a secret is never expanded, from the options, the list or the
  // process environment. May be null.
  bool (*keepsReference)(const char* name);
};
// Installs hooks (which must stay valid); returns the previous ones.
const wyk_OptionHooksT* wyk_SetOptionHooks(const wyk_OptionHooksT* hooks);

class wyk_VariableListC : public wyk_ListC {
 public:
  wyk_VariableListC();
  // Deletes every variable and the directory text.
  ~wyk_VariableListC() override;
  // Names ignoring case; for equal names the variable with override first,
  // then by set.
  int32_t Compare(void* a, void* b) override;

  // The value of the first variable of that name (not a copy): with set
  // and without override the process environment's value wins when there
  // is one; no variable: the process environment's (wyk_GetEnv).
  const char* Lookup(const char* name) const;
  // The environment of a started program: a new null-terminated array of
  // new texts (free each, then the array with wyk_FreeEnvironment).
  char** BuildEnvironment() const;
  // The text with $(Name), $(~Name), $Name (with bareNames), $$, $%, %%,
  // %$ and %; replaced; with backslashes "/" and "\" become "\" first. A
  // reference the hooks keep (a secret) stays as written. Null for null;
  // new.
  char* Expand(const char* text, bool backslashes, bool bareNames) const;
  const char* SetDirectory(const char* directory);
  const char* GetDirectory() const { return directory_; }

 private:
  char* directory_ = nullptr;
};

void wyk_FreeEnvironment(char** environment);
