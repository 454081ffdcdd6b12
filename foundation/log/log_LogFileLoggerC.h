// log_LogFileLoggerC: the logger named "default", which appends one text
// line per entry to the log file named by the preference LogFile.
//
// The file is opened once, when the logger is made (that is, when the log
// manager is created). Only then, when the file is larger than LogFileSize
// bytes, is it moved to the name LogFileOld first; a file may grow past the
// limit during a run. Names are Windows-shaped and go through the path
// mapper. Missing folders are made with mode 0700 and the file with mode
// 0600. Only regular files are rotated: a LogFile or LogFileOld that names
// a folder is left alone and reported (GetRefusal).
//
// A line is the catalogue's layout (default "[%1$s (%2$c, %3$d)] %4$s") of
// the time (strftime of the catalogue's time format, default "%c"), the
// category letter, the level and the entry's text, which the log flags
// prefix with "{<process id>: <user s>.<ms>U+<kernel s>.<ms>K} ", followed
// by "\n". The log manager has already removed credentials from URLs in
// the text.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"
#include "foundation/log/log_LoggerC.h"

class log_LogFileLoggerC : public log_LoggerC {
 public:
  // Reads LogFile, LogFileOld and LogFileSize from the current context and
  // opens the file; the outcome is printed on the standard output.
  log_LogFileLoggerC();
  // Closes the file.
  ~log_LogFileLoggerC() override;

  void Write(const log_LogEntryC& entry) override;
  // True while the file is open.
  bool IsReady() override;

  // A problem found while opening that the log manager reports in the log:
  // the code of its message and the name concerned; 0 when there was none.
  uint32_t GetRefusal(StringC* name) const;
  // The Linux path of the log file; empty when it could not be mapped.
  const std::string& GetPath() const { return path_; }

  // The prefix the log flags ask for ("" for flags 0): "{", the process id
  // (flag 0x1), ": " (both flags), the processor times as
  // "<s>.<ms>U+<s>.<ms>K" (flag 0x2), "} ".
  static std::string FormatPrefix(uint32_t flags, uint32_t processId, uint32_t userMilliseconds,
                                  uint32_t kernelMilliseconds);

 private:
  void Open();
  void Close();
  // Moves an oversized log file to the old-log name (regular files only).
  void Rotate(int64_t limit, const StringC& oldName);
  void Refuse(uint32_t code, const StringC& name);

  StringC fileName_;
  std::string path_;
  int fd_ = -1;
  uint32_t refusalCode_ = 0;
  StringC refusedName_;
};
