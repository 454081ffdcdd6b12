// The binder and the file loader.
#include "xml/XmlBinderC.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "common/files/PrivateFile.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "xml/XmlNodeStoreC.h"
#include "xml/XmlOutputStreamC.h"
#include "xml/XmlStatus.h"
#include "xml/XmlTexts.h"

namespace {

constexpr size_t kLoadBlock = 1024;
// The stream's own buffer: the blocks are read from it with fread, and it
// is filled from the file in pieces of this size, so a large file costs one
// system call every 256 KiB rather than one every 4 KiB.
constexpr size_t kStreamBuffer = 256 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
static_assert(kXmlBlanks == " \t\r\n");

// The index of a predefined entity named without regard to case, or -1.
int PredefinedEntity(const char* name) {
  for (size_t k = 0; k < kXmlEntityNames.size(); ++k) {
    const std::string_view known = kXmlEntityNames[k];
    if (strncasecmp(name, known.data(), known.size()) == 0 && name[known.size()] == '\0') {
      return static_cast<int>(k);
    }
  }
  return -1;
}

// Reads a C runtime stream as its text mode would: carriage return and
// line feed become one line feed, a byte 0x1A ends the input.
class TextModeReaderC {
 public:
  explicit TextModeReaderC(FILE* file) : file_(file) {}

  // Up to size bytes; 0 at the end of the input or after a read error.
  size_t Read(char* out, size_t size) {
    size_t produced = 0;
    while (produced < size && !ended_) {
      if (next_ == filled_ && !Fill()) break;
      // The bytes before the next carriage return or end mark go in one
      // copy; only those two need a look of their own.
      const size_t limit = std::min(filled_, next_ + (size - produced));
      const char* from = raw_ + next_;
      const size_t stop = std::min(limit, endMark_);
      const void* cr = std::memchr(from, '\r', stop - next_);
      const size_t run =
          cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - from) : stop - next_;
      std::memcpy(out + produced, from, run);
      produced += run;
      next_ += run;
      if (next_ == limit || produced == size) continue;
      char c = raw_[next_++];
      if (c == '\x1A') {
        ended_ = true;
        break;
      }
      if (next_ == filled_ && !Fill()) {
        out[produced++] = '\r';
        break;
      }
      if (raw_[next_] == '\n') c = raw_[next_++];
      out[produced++] = c;
    }
    return produced;
  }
  bool Failed() const { return failed_; }
  int Error() const { return error_; }

 private:
  bool Fill() {
    next_ = 0;
    errno = 0;
    filled_ = std::fread(raw_, 1, sizeof raw_, file_);
    if (filled_ == 0) {
      if (std::ferror(file_)) {
        failed_ = true;
        error_ = errno;
      }
      ended_ = true;
      return false;
    }
    const void* mark = std::memchr(raw_, '\x1A', filled_);
    endMark_ =
        mark != nullptr ? static_cast<size_t>(static_cast<const char*>(mark) - raw_) : filled_;
    return true;
  }

  FILE* file_;
  char raw_[kLoadBlock];
  size_t next_ = 0;
  size_t filled_ = 0;
  size_t endMark_ = 0;  // the first byte 0x1A of the buffer, else filled_
  bool ended_ = false;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace

int32_t XmlDocTypeHandlerI::CreateDocument(const StringC& name, const StringC* names,
                                           const StringC* values, int32_t count,
                                           XmlDocumentI** document) {
  int32_t status = NewDocument(name, document);
  if (status != 0 || *document == nullptr) return status;
  XmlParentI* root = (*document)->GetRoot();
  if (root == nullptr) return 0;
  for (int32_t i = 0; i < count; ++i) {
    status = root->SetAttribute(names[i], values[i]);
    if (status != 0) return status;
  }
  return 0;
}

int32_t XmlDocTypeHandlerI::NewDocument(const StringC&, XmlDocumentI** document) {
  *document = nullptr;
  return 0;
}

int32_t XmlDocTypeHandlerI::CreateElement(XmlNodeI* parent, const StringC& name,
                                          const StringC* names, const StringC* values,
                                          int32_t count, XmlNodeI** node) {
  int32_t status = NewElement(parent, name, node);
  if (status != 0 || *node == nullptr) return status;
  for (int32_t i = 0; i < count; ++i) {
    status = (*node)->SetAttribute(names[i], values[i]);
    if (status != 0) return status;
  }
  return 0;
}

int32_t XmlDocTypeHandlerI::NewElement(XmlNodeI*, const StringC&, XmlNodeI** node) {
  *node = nullptr;
  return 0;
}

XmlNodeI* XmlNodeStackC::PopLast() {
  if (Count() == 0) return nullptr;
  return static_cast<XmlNodeI*>(RemoveAt(Count() - 1));
}

XmlBinderC::XmlBinderC(XmlDocTypeHandlerI* handler, bool expandEntities, const char* encoding)
    : XmlParserC(StringC(encoding, "system-8")),
      handler_(handler),
      expandEntities_(expandEntities),
      space_(kXmlSpace.data(), static_cast<int32_t>(kXmlSpace.size()), "utf8") {
  ReportEntityReferences();
}

XmlBinderC::~XmlBinderC() {
  // Open elements above the root were never linked: they are ours. The
  // root belongs to the document.
  while (stack_.Count() > 1) delete stack_.Pop();
  stack_.RemoveAll();
  delete document_;
}

int32_t XmlBinderC::ParseBlock(const char* bytes, int32_t length, bool final) {
  if (status_ != 0) return status_;
  if (Parse(bytes, length, final) == 0 && status_ == 0) {
    status_ = XmlSyntaxStatus(GetErrorCode());
  }
  return status_;
}

XmlDocumentI* XmlBinderC::GetRoot() {
  if (status_ != 0 || stack_.Count() != 0) return nullptr;
  XmlDocumentI* document = document_;
  document_ = nullptr;
  return document;
}

void XmlBinderC::StartElement(const StringC& name, const StringC* names, const StringC* values,
                              int count) {
  if (status_ != 0) return;
  if (HasPendingText()) {
    FlushText();
    if (status_ != 0) return;
  }
  XmlNodeI* node = nullptr;
  if (stack_.Count() == 0) {
    XmlDocumentI* document = nullptr;
    status_ = handler_->CreateDocument(name, names, values, count, &document);
    if (status_ != 0) {
      delete document;
      return;
    }
    delete document_;  // expat allows one root; this is only for safety
    document_ = document;
    if (document != nullptr) node = document->GetRoot();
  } else {
    status_ = handler_->CreateElement(stack_.Top(), name, names, values, count, &node);
    if (status_ != 0) {
      delete node;
      return;
    }
  }
  stack_.Push(node);
}

void XmlBinderC::HandleEndElement(const char*) { CloseElement(); }

void XmlBinderC::EndElement(const StringC&) { CloseElement(); }

void XmlBinderC::CloseElement() {
  if (status_ != 0) return;
  if (HasPendingText()) {
    FlushText();
    if (status_ != 0) return;
  }
  if (stack_.Count() == 0) {
    status_ = kXmlStatusEndWithoutElement;
    return;
  }
  if (stack_.Count() == 1) {
    stack_.Pop();
    return;
  }
  XmlNodeI* child = stack_.Pop();
  XmlNodeI* parent = stack_.Top();
  if (child == nullptr) return;
  if (parent == nullptr) {
    // Complete, but inside an element nobody keeps: nobody would own it.
    delete child;
    return;
  }
  status_ = parent->AddChild(child);
  // A refused child stays with the caller, that is here.
  if (status_ != 0) delete child;
}

void XmlBinderC::AddPending(const char* bytes, size_t length) {
  if (status_ != 0 || stack_.Top() == nullptr) return;
  if (pending_.empty()) {
    // White space before any text (as between elements, where it comes in
    // runs of its own) is only noted: it ends as one space whatever it was.
    size_t blank = 0;
    while (blank < length && IsBlank(bytes[blank])) ++blank;
    if (blank == length) {
      blankBefore_ = blankBefore_ || blank > 0;
      return;
    }
    if (blank > 0 || blankBefore_) pending_ += ' ';
    blankBefore_ = false;
    bytes += blank;
    length -= blank;
  }
  pending_.append(bytes, length);
}

void XmlBinderC::CharacterData(const StringC& text) {
  AddPending(text.ToUtf8(), static_cast<size_t>(text.Utf8Length()));
}

void XmlBinderC::HandleCharacterData(const char* bytes, int length) {
  AddPending(bytes, length > 0 ? static_cast<size_t>(length) : 0);
}

void XmlBinderC::FlushText() {
  XmlNodeI* top = stack_.Top();
  blankBefore_ = false;
  if (top == nullptr) {
    pending_.clear();
    return;
  }
  // The blanks are ASCII, so the ends can be found in the UTF-8 bytes.
  const std::string_view bytes(pending_);
  size_t first = 0;
  while (first < bytes.size() && IsBlank(bytes[first])) ++first;
  if (first == bytes.size()) {
    // Only white space, as between elements: the one shared space.
    pending_.clear();
    status_ = top->AddText(space_);
    return;
  }
  size_t last = bytes.size() - 1;
  while (IsBlank(bytes[last])) --last;
  // One space stands for the white space at each end.
  if (first > 0) pending_[--first] = ' ';
  if (last < bytes.size() - 1) pending_[++last] = ' ';
  // The bytes came from expat, which hands out well-formed UTF-8 only.
  const StringC& text = SharedText(pending_.data() + first, last - first + 1);
  pending_.clear();
  status_ = top->AddText(text);
}

int XmlBinderC::HandleEntityReference(bool inAttribute, const char* name, char** text,
                                      int* length) {
  if (status_ == 0 && expandEntities_) {
    const int known = PredefinedEntity(name);
    if (known >= 0) {
      *text = static_cast<char*>(std::malloc(2));
      if (*text == nullptr) throw std::bad_alloc();
      (*text)[0] = kXmlEntityValues[static_cast<size_t>(known)][0];
      (*text)[1] = '\0';
      *length = 1;
      return 0;
    }
  }
  return XmlParserC::HandleEntityReference(inAttribute, name, text, length);
}

bool XmlBinderC::LeavesPredefinedEntitiesToExpat() const {
  // HandleEntityReference answers these with their own character.
  return status_ == 0 && expandEntities_;
}

int XmlBinderC::EntityReference(bool inAttribute, const StringC& name, StringC& text) {
  text = StringC();
  if (status_ != 0) return -1;
  if (expandEntities_) {
    const int known = PredefinedEntity(name.ToUtf8());
    if (known >= 0) {
      const std::string_view value = kXmlEntityValues[static_cast<size_t>(known)];
      text = StringC(value.data(), static_cast<int32_t>(value.size()), "utf8");
      return 0;
    }
    text = handler_->GetEntityText(name);
    return 0;
  }
  if (inAttribute) {
    text = StringC("&", "utf8") + name + StringC(";", "utf8");
    return 0;
  }
  XmlNodeI* top = stack_.Top();
  if (top != nullptr) {
    if (HasPendingText()) FlushText();
    if (status_ == 0) status_ = top->AddEntityReference(name);
  }
  return 0;
}

FILE* OpenFileForStdio(const FileNameC& fileName, const StringC& mode) {
  const std::string how = mode.ToStdString();
  std::string path;
  uint32_t mapError = Platform().PathMapper().MapName(fileName.GetName().ToStdString(), &path);
  if (mapError != kErrorSuccess) {
    errno = mapError == kErrorFileNotFound || mapError == kErrorPathNotFound ? ENOENT : EINVAL;
    return nullptr;
  }
  int fd = -1;
  if (!how.empty() && how[0] == 'r' && how.find('+') == std::string::npos) {
    // A FIFO opens at once rather than waiting for a writer; the reader
    // decides what kind of file it takes.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
  } else if (!how.empty() && (how[0] == 'w' || how[0] == 'a')) {
    const int error = OpenPrivateFile(
        path, how[0] == 'a' ? PrivateFileModeE::kAppend : PrivateFileModeE::kTruncate, false, &fd);
    if (error != 0) {
      errno = error;
      return nullptr;
    }
  } else {
    errno = EINVAL;
    return nullptr;
  }
  FILE* file = fdopen(fd, how[0] == 'r' ? "r" : how[0] == 'a' ? "a" : "w");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

int32_t LoadXmlDocument(const FileNameC* fileName, XmlDocTypeHandlerI* handler, bool expandEntities,
                        XmlDocumentI** document, int32_t* line, int32_t* column) {
  if (line != nullptr) *line = 0;
  if (column != nullptr) *column = 0;
  if (fileName == nullptr || document == nullptr || handler == nullptr) {
    return kComPointer;
  }
  *document = nullptr;
  XmlBinderC binder(handler, expandEntities, nullptr);
  const int32_t status = ReadXmlFileInto(*fileName, &binder, line, column);
  if (status == 0) *document = binder.GetRoot();
  return status;
}

int32_t ReadXmlFileInto(const FileNameC& fileName, XmlBinderC* binder, int32_t* line,
                        int32_t* column) {
  if (line != nullptr) *line = 0;
  if (column != nullptr) *column = 0;
  FILE* file = OpenFileForStdio(fileName, StringC("r", "utf8"));
  if (file == nullptr) {
    int32_t status = MapRuntimeError();
    return status < 0 ? status : HresultFromWin32(kErrorGenFailure);
  }
  // Only a regular file, judged on what was opened: a FIFO would wait for
  // a writer or end whenever its writer chose, a device might never end.
  struct stat opened {};
  if (fstat(fileno(file), &opened) != 0 || !S_ISREG(opened.st_mode)) {
    std::fclose(file);
    return kXmlStatusOpenFile;
  }
  // Without a buffer of its own the stream keeps its default one.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kStreamBuffer]);
  if (buffer != nullptr)
    IgnoreStatus(std::setvbuf(file, buffer.get(), _IOFBF, kStreamBuffer),
                 "without a buffer of its own the stream keeps its default one");
  TextModeReaderC reader(file);
  // The nodes of the load are cut from chunks of their own (see
  // xml/XmlNodeStoreC.h).
  XmlNodeStoreC store;
  char block[kLoadBlock];
  int32_t status = 0;
  bool firstBlock = true;
  while (status == 0) {
    size_t count = reader.Read(block, sizeof block);
    if (count == 0) break;
    const char* bytes = block;
    if (firstBlock && count >= 3 && static_cast<uint8_t>(bytes[0]) == 0xEF &&
        ((static_cast<uint8_t>(bytes[1]) == 0xBB && static_cast<uint8_t>(bytes[2]) == 0xBF) ||
         (static_cast<uint8_t>(bytes[1]) == 0xBF && static_cast<uint8_t>(bytes[2]) == 0xBE))) {
      bytes += 3;
      count -= 3;
    }
    firstBlock = false;
    status = binder->ParseBlock(bytes, static_cast<int32_t>(count), false);
  }
  // A read that failed part-way must not pass for the end of the file.
  if (status == 0 && reader.Failed()) {
    status = MapRuntimeError(reader.Error());
    if (status >= 0) status = HresultFromWin32(kErrorGenFailure);
  }
  std::fclose(file);
  if (status == 0) status = binder->ParseBlock(nullptr, 0, true);
  if (status != 0) {
    if (line != nullptr) *line = static_cast<int32_t>(binder->GetCurrentLine());
    if (column != nullptr) *column = static_cast<int32_t>(binder->GetCurrentColumn());
  }
  return status;
}
