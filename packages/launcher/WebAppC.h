// The reader of a launcher application descriptor, "contents.wyc" in the
// application's folder: a header section of tag lines (title, version,
// copyright, self-update marks) up to the first blank line, then a body of
// tag lines, comments and conditional sections (WebLineC.h).
//
// Physical lines end with LF, CR, CR LF or LF CR; a line whose text ends
// with a backslash continues on the next one (the backslash removed). The
// reader joins a logical line from pieces of 511 bytes; a logical line is
// kept up to kWebMaxLineBytes, and a longer one is reported (0xE05B000D)
// and skipped, the lines after it read on. Trailing blanks (space, tab, CR,
// LF, VT, FF) are removed from every line.
//
// The header section ends at the first blank line, at a line that is not a
// tag line, at a file line without a name, or at the end of the file (that
// line is not kept); its comments and conditions are dropped, and its
// "Execute", "AppDir", "Installer", "InstExecute" and "Reboot" lines go to
// the body. Everything after it is the body, in file order.
//
// A descriptor is a file of a cache that a user may be able to write: it
// is opened only as a regular file (no FIFO, device or final symbolic
// link), so such a name reads as a descriptor that cannot be opened, at
// once. Problems of single lines are reported through wyk_ReportError and
// reading goes on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "packages/launcher/WebLineC.h"
#include "platform/toolkit/wyk_ListC.h"

class RegularFileC;

// The longest logical line the reader keeps, in bytes.
constexpr size_t kWebMaxLineBytes = 1024 * 1024;

// WebAppC flags.
constexpr uint32_t kWebAppCannotOpen = 0x8;
constexpr uint32_t kWebAppSelfUpdate = 0x20;
constexpr uint32_t kWebAppSelfPatch = 0x40;

// Results of WebAppC::Read and ReadBody.
constexpr int32_t kWebReadWhole = 1;
constexpr int32_t kWebReadCannotOpen = 5;
constexpr int32_t kWebReadStopped = 6;

// An open descriptor: the file and the reader's place in it.
class WebDescriptorC {
 public:
  ~WebDescriptorC();
  WebDescriptorC(const WebDescriptorC&) = delete;
  WebDescriptorC& operator=(const WebDescriptorC&) = delete;

  const std::string& GetPath() const { return path_; }
  // The physical line the last logical line started on, from 1.
  int32_t GetLineNumber() const { return lineNumber_; }

 private:
  friend class WebAppC;
  WebDescriptorC(std::unique_ptr<RegularFileC> file, std::string path);
  // The next byte; -1 at the end or after a read error.
  int Next();
  int Peek();
  // Up to 511 bytes of one physical line into piece, its line end (one of
  // the four forms) consumed and stored as one '\n'. False at the end with
  // nothing read.
  bool ReadPiece(std::string* piece);

  std::unique_ptr<RegularFileC> file_;
  std::string path_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  size_t length_ = 0;
  bool failed_ = false;
  bool atEnd_ = false;
  int32_t nextLine_ = 1;
  int32_t lineNumber_ = 0;
};

// Slot order: destructor, CreateLine.
class WebAppC {
 public:
  explicit WebAppC(uint32_t flags = 0);
  virtual ~WebAppC();
  WebAppC(const WebAppC&) = delete;
  WebAppC& operator=(const WebAppC&) = delete;

  // The line object of a logical line: a blank line for null or empty
  // text, a condition ('#'), a comment (';'), else a tag line by its tag
  // (file, icon, AppDir, other); null for text that is not a tag line and
  // for a file line without a name.
  virtual std::unique_ptr<WebLineC> CreateLine(const char* text);

  // Keeps folder and the application directory (folder joined with
  // application) and opens the descriptor named name there for reading;
  // null (flag 8 set) when it cannot be opened as a regular file, with
  // GetRefusedKind telling what stood there when that was no regular file.
  std::unique_ptr<WebDescriptorC> Open(const char* folder, const char* application,
                                       const char* name);
  // Open, ReadHeader, ReadBody: 1 when the file was read to its end, 5 when
  // it cannot be opened, 6 when reading stopped before the end.
  int32_t Read(const char* folder, const char* application, const char* name);
  // The header section, then the self-update and self-patch marks.
  bool ReadHeader(WebDescriptorC* file);
  // The body: 1 at the end of the file, 6 when a read failed.
  int32_t ReadBody(WebDescriptorC* file);
  // The next logical line without its line end (its trailing blanks are
  // the line object's to drop); none at the end.
  std::optional<std::string> ReadLine(WebDescriptorC* file);
  // The next tag line of the header section; null at its end.
  std::unique_ptr<WebLineC> ReadHeaderLine(WebDescriptorC* file);

  // The value of the first header line of that tag (ignoring case); null
  // when there is none or its value is empty.
  const char* GetHeaderValue(const char* tag) const;
  // The names of the machine's platform and family, from the options OS
  // and OSVERSION of the current context's environment.
  const std::string& GetPlatform();
  const std::string& GetFamily();
  void AppendHeader(std::unique_ptr<WebLineC> line);
  void AppendBody(std::unique_ptr<WebLineC> line);
  // Makes directory the application directory of the references: on line,
  // else the header's first AppDir line, else (with a directory) a new
  // "AppDir: set" header line; the line's value becomes "set", its
  // "directory" attribute the directory, and it is formatted again and
  // marked expanded.
  void SetAppDir(const char* directory, WebHdrC* line);

  uint32_t GetFlags() const { return flags_; }
  // What stood in the descriptor's place when Open refused it for its kind
  // (RegularFileC::RefusedKind); 0 otherwise.
  mode_t GetRefusedKind() const { return refusedKind_; }
  const std::string& GetFolder() const { return folder_; }
  const std::string& GetAppDirectory() const { return appDirectory_; }
  const std::vector<std::unique_ptr<WebLineC>>& GetHeader() const { return header_; }
  const std::vector<std::unique_ptr<WebLineC>>& GetBody() const { return body_; }
  const wyk_VariableListC& GetVariables() const { return variables_; }

 private:
  void ComputePlatform();

  uint32_t flags_;
  mode_t refusedKind_ = 0;
  std::string folder_;
  std::string appDirectory_;
  std::vector<std::unique_ptr<WebLineC>> header_;
  std::vector<std::unique_ptr<WebLineC>> body_;
  // The state of the conditional sections: conditions are not evaluated,
  // so it stays "every line is read" (4).
  int32_t conditionState_ = 4;
  wyk_VariableListC variables_;
  std::optional<std::string> platform_;
  std::string family_;
};

// The part after the last '.', trailing dots ignored: "com.tessvale.Launcher"
// gives "Launcher", a text without '.' stays, a text of dots only gives the
// empty text.
std::string GetLastDottedPart(const std::string& text);
