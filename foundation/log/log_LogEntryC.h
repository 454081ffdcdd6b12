// log_LogEntryC: what one log call becomes. It takes its text from the log
// manager's catalogue (or the default), formats the caller's values into
// it, stamps it with the local time and, as the log flags ask, the process
// id and processor times, and is handed to every logger that accepts it.
//
// The caller's values are read by the conversions of the DEFAULT text, the
// one the caller wrote them for; a translated catalogue text only chooses
// how they are shown (it may reorder or drop them), so a translation that
// names other types cannot make the entry read its arguments wrongly.
//
// Also here: log_FormatLogText, which formats one of the log catalogue's
// texts outside a log call (the file logger's time format and line layout),
// and the removal of user names and passwords from URLs in log texts.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>

#include "common/text/StringC.h"
#include "foundation/log/log_LoggerLibraryApi.h"

class ErrCatalogI;

// Log flags.
constexpr uint32_t kLogFlagProcessId = 0x1;
constexpr uint32_t kLogFlagProcessTimes = 0x2;

// The entry's local time record and the C library's broken-down time, both
// ways (the file logger formats the record with strftime).
WylLogTimeT log_TimeFromTm(const tm& local);
tm log_TmFromTime(const WylLogTimeT& time);

class log_LogEntryC {
 public:
  // catalog: the manager's catalogue (borrowed; may be null, then the
  // default text serves). args is copied; the caller's list must stay valid
  // while the entry lives.
  log_LogEntryC(ErrCatalogI* catalog, int32_t category, int32_t level, uint32_t flags, int32_t set,
                int32_t message, const char* defaultText, va_list args);
  log_LogEntryC(const log_LogEntryC&) = delete;
  log_LogEntryC& operator=(const log_LogEntryC&) = delete;
  virtual ~log_LogEntryC();

  // Builds the text, the severity and the record; true (the local time can
  // always be taken).
  virtual bool Format();

  // Removes the user name and password of every URL in the text.
  void MaskPasswords();

  // The values go into the text as they stand, control characters and all:
  // for an entry whose values are whole texts of the log (the file
  // logger's line layout), never for a message's own values. Call before
  // Format.
  void KeepValuesAsTheyStand() { escapeValues_ = false; }

  int32_t GetSeverity() const { return severity_; }
  int32_t GetSet() const { return set_; }
  int32_t GetMessage() const { return message_; }
  uint32_t GetCode() const;
  int32_t GetCategory() const { return record_.category; }
  int32_t GetLevel() const { return record_.level; }
  uint32_t GetFlags() const { return record_.flags; }
  const StringC& GetText() const { return text_; }
  // The catalogue the entry took its text from (borrowed; may be null).
  ErrCatalogI* GetCatalog() const { return catalog_; }
  const WylLogEntryRecordT& GetRecord() const { return record_; }
  const WylLogTimeT& GetTime() const { return time_; }
  // The text whose conversions describe the caller's values.
  const char* GetArgumentFormat() const;
  // A fresh copy of the caller's values into *copy, which the caller ends
  // with va_end.
  void CopyArguments(va_list* copy) const;

 private:
  ErrCatalogI* catalog_;
  int32_t severity_ = 0;
  int32_t set_;
  int32_t message_;
  StringC text_;
  WylLogTimeT time_ = {};
  WylLogEntryRecordT record_ = {};
  const char* defaultText_;
  char* argumentFormat_ = nullptr;
  bool escapeValues_ = true;
  va_list args_;
};

// The text of a value as a log line shows it: every control character
// (C0, DEL, C1) in a form that cannot end or start a line, "\n", "\r" and
// "\t" for line feed, carriage return and tab, "\x1b" for the other C0
// characters and DEL, "\u0085" for C1, and the same "\u" form for the
// characters that break a line or turn its direction in a viewer (U+2028,
// U+2029, U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069);
// every other character, "\" included, as it stands. Format applies it to every text value (file
// and folder names, servers' answers) of a message, never to the catalogue's own text, whose line
// breaks stay.
StringC log_EscapeControlCharacters(const StringC& value);

// Formats the log catalogue's text of code (or defaultText) with the
// values that follow, read by the conversions of defaultText, as an entry
// of category and level -1 and log flags 0 would. Used for texts that are
// not log calls of their own.
StringC log_FormatLogText(ErrCatalogI* catalog, uint32_t code, const char* defaultText, ...);

// The text with the user information ("user:password@") removed from the
// authority of every URL ("scheme://user:password@host..." becomes
// "scheme://host..."). After each "://" the user information runs to the
// last "@" before the next blank or control character and is removed when
// a ":" stands before that "@", whatever the password holds ("/", "?",
// "#", "@", "://"); a password with blanks, tabs or other control
// characters ("user:pa ss@host", "user:p@ ss@host") is found through the
// next "@" further on. Authorities without a ":" before their "@" (a plain
// user name) are left alone. A path or query holding ":" and "@", or a
// later text with an "@", is masked too: losing a little of a logged line
// is the price of never logging a password.
StringC log_MaskUrlPasswords(const StringC& text);
// The same for one part that begins with "://" and ends with its
// authority; any other part is returned unchanged.
StringC MaskUrlCredentials(const StringC& part);
