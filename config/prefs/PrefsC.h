// One INI-style preference file in memory: sections of key = value lines,
// looked up by section and key (both compared ignoring ASCII case, each
// keeping the case it was first stored with). The application preference
// object chains several of them; the package cache reads its package
// symbol files with it.
//
// The file format, as Load reads it with both flags off:
// - each line is trimmed of blanks, tabs, carriage returns and line feeds;
//   empty lines are skipped, a line starting with ";" is a comment;
// - "[name]" opens (or continues) the section name; text after the "]" is
//   ignored; a header without "]" is skipped, and a header whose name is
//   empty leaves no current section, so the key lines after it are skipped;
// - "key = value" splits at the first "="; both sides are trimmed; lines
//   without "=", with an empty key, or before the first header are skipped;
// - a repeated key keeps its first position and takes the last value;
// - a backslash at the end of a line is part of the value.
// The file is UTF-8 ("system-8") text; a UTF-8 byte-order mark is skipped
// and a UTF-16 one (either byte order) makes the file UTF-16. Values are
// kept as "system-8" C texts.
#pragma once

#include <cstdint>
#include <string_view>

struct PrefsEntryT {
  char* key;
  char* value;    // never null once stored
  uint8_t state;  // the "added" flag of the last store
  PrefsEntryT* next;
};

struct PrefsSectionT {
  char* name;
  PrefsEntryT* entries;
  PrefsEntryT* lastEntry;
  uint8_t state;  // 0 read from a file or found again, 1 added by a store
  PrefsSectionT* next;
};

class PrefsC {
 public:
  PrefsC() = default;
  // Remembers a copy of path; no file is read.
  explicit PrefsC(const char* path);
  virtual ~PrefsC();
  PrefsC(const PrefsC&) = delete;
  PrefsC& operator=(const PrefsC&) = delete;

  // Stores value (its leading blanks and tabs and trailing blanks, tabs,
  // carriage returns and line feeds removed) under key in section, adding
  // the section (state 1) and the key at the end when missing. False for a
  // null or empty section or key, or when memory runs out.
  virtual bool SetValue(const char* section, const char* key, const char* value, bool added);
  // The same under the empty key.
  virtual bool SetSectionValue(const char* section, const char* value, bool added);

  // Replaces the contents with the file at path (Windows-shaped or Linux
  // name) and remembers path. False, with the object unchanged, for a null
  // or empty path or a file that cannot be opened (or is not a regular
  // file); nothing is left in the thread's error buffer either way. With
  // stopOnError a malformed line clears the object and fails the load; with
  // joinContinuations a line ending in an odd number of backslashes loses
  // the last one and is joined with the next line.
  bool Load(const char* path, bool stopOnError = false, bool joinContinuations = false);
  // The same over text already in memory ("system-8"); the path is not
  // changed.
  bool LoadText(std::string_view text, bool stopOnError = false, bool joinContinuations = false);

  // The stored value, or defaultValue when section or key is null or empty
  // or missing. Valid until the value is replaced or the object cleared.
  const char* GetValue(const char* section, const char* key, const char* defaultValue) const;

  // Frees the path and every section and entry.
  void Clear();

  const char* GetPath() const { return path_; }
  const PrefsSectionT* FirstSection() const { return sections_; }

  // The next file of a chain; not owned.
  PrefsC* GetNext() const { return next_; }
  void SetNext(PrefsC* next) { next_ = next; }

 private:
  bool Store(const char* section, const char* key, const char* value, bool added);
  void ClearSections();
  PrefsSectionT* FindSection(const char* name) const;
  PrefsSectionT* AddSection(const char* name, uint8_t state);
  bool ApplyLine(std::string_view line, PrefsSectionT** current);
  bool ApplyText(std::string_view text, bool stopOnError, bool joinContinuations);

  char* path_ = nullptr;
  PrefsSectionT* sections_ = nullptr;
  PrefsSectionT* lastSection_ = nullptr;
  PrefsC* next_ = nullptr;
};
