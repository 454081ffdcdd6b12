// The agent's debug trace and its messages to the user.
//
// Trace points test a category and level of the process's trace object
// (an IndentedTraceC: the TraceC masks that a trace specification such as
// WYTRKTRACE switches, and an indentation depth) before they format
// anything. Trace lines are printf-style texts (the formatter's grammar)
// written to the trace file or to the console, each line indented by that
// object's depth and, when WYTRACETIME was set as the file was opened,
// prefixed with the time elapsed since then ("(2.500): ").
// OutputMessage shows a formatted message to the user: on the console, or
// in a message box (which, without windows, is a line on standard error).
//
// Settings, read through GetEnvironmentValue:
//   WYTRACEFILE        the trace file, a Windows-shaped or Linux name
//                      ("wytrace.txt" beside the log when unset, in the
//                      current folder before the log is open);
//   WYTRACETOCONSOLE   trace lines go to the console instead of the file;
//   WYOUTPUTTOCONSOLE  messages go to the console instead of a message box;
//   WYTRACETIME        the time prefix, read when the file is opened;
//   WYTRACE            only listed in the file's header.
// A setting with an empty value counts as unset. The console is the
// process's standard error, so that trace lines never mix into what the
// program writes on standard output; the row count the two console
// settings carry does not apply to it.
//
// The trace file is opened through OpenSharedTraceFile, which the upload
// library's network trace opens the same file with too. It is opened by
// the first line that finds neither the console nor a file; a failure is
// shown once per process and lines are dropped.
//
// The trace header lists the three WY settings above and no preference
// values, so no secret option can reach the file.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/log/TraceC.h"

class ProcessRecordC;

// TraceC with the indentation depth the trace output uses: every trace
// line starts with depth x columns-per-level blanks.
class IndentedTraceC : public TraceC {
 public:
  // The most blanks a line is indented by, whatever depth and multiplier
  // say, so that a runaway depth cannot make every line huge.
  static constexpr int32_t kMaxIndentColumns = 1024;

  // Columns per level from the preference "TraceDepthMultiplier" (section
  // "Environment"), 2 without one; a negative value counts as 0, as does
  // a depth below 0.
  explicit IndentedTraceC(int32_t depth);
  ~IndentedTraceC() override;

  int32_t GetDepth() const { return depth_; }
  void SetDepth(int32_t depth) { depth_ = depth > 0 ? depth : 0; }
  // One level deeper, one level back. Outdent stops at 0, so an unpaired
  // Outdent cannot push later lines to a negative column.
  void Indent();
  void Outdent();
  int32_t GetColumnsPerLevel() const { return columnsPerLevel_; }
  // depth x columns per level, at most kMaxIndentColumns.
  int32_t GetIndentColumns() const;

 private:
  int32_t columnsPerLevel_;
  int32_t depth_;
};

// A process-record initialiser: replaces the record's trace by a new
// IndentedTraceC with the depth of the old one (0 when there was none).
// Returns true; when memory runs out the old trace stays.
bool CreateAppTrace(ProcessRecordC* record);

// The trace of the current process record; null when there is none.
IndentedTraceC* GetAppTrace();

// The C library's atoi without its undefined overflow: leading blanks, a
// sign and digits, clamped to the 32-bit range; 0 for null or no digits.
int32_t ParseLeadingInt(const char* text);

// Receives the bytes of a formatted line, its terminating NUL included.
using TraceSinkT = void (*)(char byte);

// One trace line through PutTraceChar.
void TracePrintf(const char* format, ...);
// One trace line through sink; nothing for a null or empty format.
void TraceVPrintf(TraceSinkT sink, const char* format, va_list args);
// One message to the user; nothing for a null or empty format.
void OutputMessage(const char* format, ...);

// Opens the trace file name (a Windows-shaped or Linux name, mapped as
// the trace file's name is) for appending. A run's traces are files it
// makes itself: made 0600 with a first line that marks it, never through
// a link, in a folder where, for a run as root, no other account can put
// a file or a link in its place (OpenJudgedObject: root's and closed to
// others all the way; not a sticky folder such as /tmp, where another
// account may take the name first). A file already at the name is never
// emptied, and is added to only where it is a plain file of the effective
// user alone (no other name, no other account's write) that either
// another trace of this process holds open (the upload library keeps its
// own) or a run of the agent made (it begins with the mark); a device or
// a FIFO is never opened. Null when it is not opened, with *why (when
// given) saying why.
std::FILE* OpenSharedTraceFile(const char* name, std::string* why = nullptr);

// (Re)opens the trace file and writes its header.
void OpenTraceFile();
void WriteTraceHeader();
// The trace file name, read once; null only when memory ran out.
const char* GetTraceFileName();
// The folder of the trace file where WYTRACEFILE names none: the log's,
// which the log file sets when it opens (so the trace never lands in
// whatever folder is current, such as the upload queue's); until then, and
// with null, the current folder. A name chosen before for a file not
// opened yet is chosen again.
void SetTraceFolder(const char* folder);
// Makes the console the output of the console settings, once per process.
// rows is what the setting asked for; it does not apply here.
void OpenOutputConsole(int32_t rows);

// The sinks: one byte into the line buffer. PutTraceChar starts a line
// with the time prefix and the indentation and writes a tab as 8 blanks;
// PutOutputChar starts a line with the time prefix only.
void PutTraceChar(char byte);
void PutOutputChar(char byte);

// What stands in for a message box (tests record what would be shown).
using DebugMessageBoxT = void (*)(const char* text, const char* caption, uint32_t style);
// Null goes back to ShowMessageBox.
void SetDebugMessageBoxForTest(DebugMessageBoxT show);
// The descriptor the console writes to; -1 goes back to standard error.
// Takes effect when the console is next opened.
void SetDebugConsoleForTest(int fd);
// Closes the trace file and forgets the file name, the console and every
// switch, as in a process that has not traced yet.
void ResetDebugTraceForTest();
