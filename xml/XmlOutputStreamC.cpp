// The XML writer and the whole-document save.
#include "xml/XmlOutputStreamC.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/errors/ErrBufI.h"
#include "common/files/PrivateFile.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "platform/streams/FileStreamC.h"
#include "xml/XmlStatus.h"
#include "xml/XmlTexts.h"

namespace {

// For each byte: 0 unchanged, 1 "~", 2 + k the replacement k of
// kXmlReplacements, 2 + 5 + k the reference k of kXmlBreakReferences.
struct EscapeTableT {
  uint8_t action[256] = {};
  // inAttribute: tab, line feed and carriage return become references,
  // else they stay as they are.
  constexpr explicit EscapeTableT(bool inAttribute) {
    for (int c = 0; c < 0x20; ++c) action[c] = 1;
    for (size_t k = 0; k < kXmlBreaks.size(); ++k) {
      action[static_cast<uint8_t>(kXmlBreaks[k])] =
          inAttribute ? static_cast<uint8_t>(2 + kXmlReplacements.size() + k) : 0;
    }
    for (size_t k = 0; k < kXmlSpecials.size(); ++k) {
      action[static_cast<uint8_t>(kXmlSpecials[k])] = static_cast<uint8_t>(2 + k);
    }
  }
};
constexpr EscapeTableT kEscapes(false);
constexpr EscapeTableT kAttributeEscapes(true);

// The first byte from p on that needs a replacement, or end. Sixteen bytes
// are looked at at once where the processor can: most texts written need
// none, and a record's values are looked at for every file.
const char* SkipPlain(const char* p, const char* const end, const EscapeTableT& escapes) {
#if defined(__SSE2__)
  const __m128i controls = _mm_set1_epi8(0x1F);
  const __m128i ampersand = _mm_set1_epi8('&');
  const __m128i less = _mm_set1_epi8('<');
  const __m128i greater = _mm_set1_epi8('>');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes up to 0x1F (compared unsigned), then the specials.
    __m128i flagged = _mm_cmpeq_epi8(_mm_max_epu8(v, controls), controls);
    flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(v, ampersand));
    flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(v, less));
    flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(v, greater));
    flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(v, quote));
    flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(v, apostrophe));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(flagged));
    if (mask == 0) {
      p += 16;
      continue;
    }
    p += __builtin_ctz(mask);
    // Tab, line feed and carriage return are flagged with the controls
    // but pass unchanged in a text.
    if (escapes.action[static_cast<uint8_t>(*p)] != 0) return p;
    ++p;
  }
#endif
  while (p != end && escapes.action[static_cast<uint8_t>(*p)] == 0) ++p;
  return p;
}

// Appends the bytes to out with the replacements made. UTF-8 sequences
// pass whole: their bytes are all above 0x7F.
void AppendEscaped(std::string_view bytes, std::string& out,
                   const EscapeTableT& escapes = kEscapes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  for (;;) {
    const char* run = p;
    p = SkipPlain(p, end, escapes);
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) return;
    const size_t action = escapes.action[static_cast<uint8_t>(*p++)];
    if (action == 1) {
      out.push_back('~');
    } else if (action - 2 < kXmlReplacements.size()) {
      out.append(kXmlReplacements[action - 2]);
    } else {
      out.append(kXmlBreakReferences[action - 2 - kXmlReplacements.size()]);
    }
  }
}

// Sets out to the bytes escaped; false (out untouched) when no byte needs
// it.
bool EscapeBytes(std::string_view bytes, std::string& out) {
  const size_t i = static_cast<size_t>(
      SkipPlain(bytes.data(), bytes.data() + bytes.size(), kEscapes) - bytes.data());
  if (i == bytes.size()) return false;
  out.assign(bytes.data(), i);
  out.reserve(bytes.size() + 16);
  AppendEscaped(bytes.substr(i), out);
  return true;
}

std::string_view Utf8Of(const StringC& text) {
  return std::string_view(text.ToUtf8(), static_cast<size_t>(text.Utf8Length()));
}

constexpr size_t kOutputBufferSize = 64 * 1024;
// Markup pending beyond this is written through.
constexpr size_t kPendingBytes = 4096;

}  // namespace

StringC XmlEscape(const StringC& text) {
  std::string out;
  if (!EscapeBytes(Utf8Of(text), out)) return text;
  return StringC::FromUtf8(out);
}

std::string_view XmlOutputStreamC::Escaped(const StringC& text) {
  std::string_view bytes = Utf8Of(text);
  if (!EscapeBytes(bytes, scratch_)) return bytes;
  return scratch_;
}

int32_t XmlOutputStreamC::WriteBytes(const char* bytes, size_t length) {
  return WriteRaw(StringC(bytes, static_cast<int32_t>(length), "utf8"));
}

void XmlOutputStreamC::FlushPending() {
  if (piece_.empty()) return;
  if (status_ == 0) status_ = WriteBytes(piece_.data(), piece_.size());
  piece_.clear();
  if (piece_.capacity() > kOutputBufferSize) std::string().swap(piece_);  // a rare long value
}

void XmlOutputStreamC::Write(std::string_view bytes) {
  FlushPending();
  if (status_ != 0 || bytes.empty()) return;
  status_ = WriteBytes(bytes.data(), bytes.size());
}

void XmlOutputStreamC::ClosePendingTag() {
  piece_.append(kXmlGreater);
  startTagOpen_ = false;
}

void XmlOutputStreamC::WriteIndent(int32_t depth) {
  static constexpr char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  constexpr int32_t kRun = sizeof kTabs - 1;
  while (depth > 0) {
    int32_t run = depth < kRun ? depth : kRun;
    Write(std::string_view(kTabs, static_cast<size_t>(run)));
    depth -= run;
  }
}

int32_t XmlOutputStreamC::WriteHeader(const StringC& root, const StringC& publicId,
                                      const StringC& systemId) {
  Write(kXmlDeclaration);
  Write("\n<!DOCTYPE ");
  Write(Utf8Of(root));
  if (!publicId.IsEmpty()) {
    Write(" PUBLIC \"");
    Write(Utf8Of(publicId));
    Write("\" \"");
    Write(Utf8Of(systemId));
    Write("\"");
  } else if (!systemId.IsEmpty()) {
    Write(" SYSTEM \"");
    Write(Utf8Of(systemId));
    Write("\"");
  }
  Write(">\n\n");
  return status_;
}

int32_t XmlOutputStreamC::WriteDocument(XmlDocumentI* document) {
  XmlParentI* root = document->GetRoot();
  StringC name;
  StringC publicId;
  StringC systemId;
  root->GetName(name);
  document->GetPublicId(publicId);
  document->GetSystemId(systemId);
  int32_t status = WriteHeader(name, publicId, systemId);
  if (status != 0) return status;
  return WriteNode(root);
}

int32_t XmlOutputStreamC::WriteNode(XmlNodeI* node) {
  StringC name;
  node->GetName(name);
  int32_t status = StartElement(name);
  if (status != 0) return status;
  status = node->WriteContent(this);
  if (status != 0) return status;
  return EndElement(name);
}

int32_t XmlOutputStreamC::StartElement(const StringC& name) {
  // Markup gathers in the pending piece, written through when text or
  // other output follows, or when the piece has grown: the tags and
  // attributes of small elements go on in one piece.
  if (startTagOpen_) {
    piece_.append(kXmlGreater);
    piece_.append(kXmlLineFeed);
  }
  if (depth_ > 0) piece_.append(static_cast<size_t>(depth_), '\t');
  piece_.append(kXmlLess);
  piece_.append(Utf8Of(name));
  if (piece_.size() >= kPendingBytes) FlushPending();
  startTagOpen_ = true;
  emptyElement_ = true;
  closeInline_ = true;
  ++depth_;
  return status_;
}

int32_t XmlOutputStreamC::WriteAttribute(const StringC& name, const StringC& value) {
  // As the attribute format " %S=\"%S\"" gives it, escaped straight into
  // the pending piece.
  piece_.push_back(' ');
  piece_.append(Utf8Of(name));
  piece_.append("=\"");
  AppendEscaped(Utf8Of(value), piece_, kAttributeEscapes);
  piece_.push_back('"');
  if (piece_.size() >= kPendingBytes) FlushPending();
  return status_;
}

int32_t XmlOutputStreamC::WriteText(const StringC& text) {
  if (startTagOpen_) ClosePendingTag();
  std::string_view escaped = Escaped(text);
  if (!escaped.empty() && escaped.front() == ' ') {
    Write(kXmlLineFeed);
    WriteIndent(depth_);
    escaped.remove_prefix(1);
  }
  bool trailingBreak = false;
  if (!escaped.empty() && escaped.back() == ' ') {
    trailingBreak = true;
    escaped.remove_suffix(1);
  }
  Write(escaped);
  if (trailingBreak) {
    Write(kXmlLineFeed);
    WriteIndent(depth_ - 1);
  }
  emptyElement_ = false;
  return status_;
}

int32_t XmlOutputStreamC::EndElement(const StringC& name) {
  --depth_;
  if (emptyElement_) {
    piece_.append(kXmlEmptyEnd);
  } else {
    if (!closeInline_ && depth_ > 0) piece_.append(static_cast<size_t>(depth_), '\t');
    piece_.append(kXmlEndOpen);
    piece_.append(Utf8Of(name));
    piece_.append(kXmlEndClose);
  }
  if (depth_ == 0 || piece_.size() >= kPendingBytes) FlushPending();
  startTagOpen_ = false;
  emptyElement_ = false;
  closeInline_ = false;
  return status_;
}

int32_t XmlOutputStreamC::Finish() {
  if (startTagOpen_) {
    ClosePendingTag();
    Write(kXmlLineFeed);
  }
  FlushPending();
  if (status_ == 0) status_ = FlushOutput();
  return status_;
}

XmlTextModeOutputStreamC::XmlTextModeOutputStreamC()
    : buffer_(static_cast<char*>(std::malloc(kOutputBufferSize))) {
  if (buffer_ == nullptr) SetStatus(HresultFromWin32(kErrorNotEnoughMemory));
}

XmlTextModeOutputStreamC::~XmlTextModeOutputStreamC() { std::free(buffer_); }

int32_t XmlTextModeOutputStreamC::WriteRaw(const StringC& text) {
  // After the markup still pending.
  FlushPending();
  std::string_view bytes = Utf8Of(text);
  return WriteBytes(bytes.data(), bytes.size());
}

int32_t XmlTextModeOutputStreamC::WriteBytes(const char* bytes, size_t length) {
  while (length > 0) {
    // Room for one run and, after it, a line end of two bytes.
    if (kOutputBufferSize - used_ < 2) {
      int32_t status = FlushOutput();
      if (status != 0) return status;
    }
    size_t room = kOutputBufferSize - used_ - 1;
    size_t take = length < room ? length : room;
    const char* lineFeed = static_cast<const char*>(std::memchr(bytes, '\n', take));
    size_t run = lineFeed != nullptr ? static_cast<size_t>(lineFeed - bytes) : take;
    std::memcpy(buffer_ + used_, bytes, run);
    used_ += run;
    bytes += run;
    length -= run;
    if (lineFeed != nullptr) {
      buffer_[used_++] = '\r';
      buffer_[used_++] = '\n';
      ++bytes;
      --length;
    }
  }
  return 0;
}

int32_t XmlTextModeOutputStreamC::FlushOutput() {
  if (used_ == 0) return 0;
  int32_t status = Emit(buffer_, used_);
  used_ = 0;
  return status;
}

XmlStreamOutputC::~XmlStreamOutputC() { (void)Finish(); }

int32_t XmlStreamOutputC::Emit(const char* bytes, size_t length) {
  if (stream_ == nullptr) return kXmlStatusShortWrite;
  const int32_t status = stream_->write(bytes, static_cast<int32_t>(length));
  if (status == 0 && copy_ != nullptr) copy_->Copy(bytes, length);
  return status;
}

XmlStdioOutputStreamC::XmlStdioOutputStreamC(const char* fileName, const char* mode) {
  if (fileName == nullptr || mode == nullptr) {
    SetStatus(HresultFromWin32(kErrorInvalidParameter));
    return;
  }
  PrivateFileModeE openMode = PrivateFileModeE::kTruncate;
  const char* fdMode = "w";
  bool exclusive = false;
  switch (mode[0]) {
    case 'w':
      break;
    case 'a':
      openMode = PrivateFileModeE::kAppend;
      fdMode = "a";
      break;
    default:
      // The writer only writes.
      SetStatus(HresultFromWin32(kErrorInvalidParameter));
      return;
  }
  for (const char* c = mode + 1; *c != '\0'; ++c) {
    if (*c == 'x') {
      exclusive = true;
    } else if (*c != 'b' && *c != 't') {
      SetStatus(HresultFromWin32(kErrorInvalidParameter));
      return;
    }
  }
  std::string path;
  uint32_t mapError =
      Platform().PathMapper().MapName(StringC(fileName, "system-8").ToStdString(), &path);
  if (mapError != kErrorSuccess) {
    SetStatus(HresultFromWin32(mapError));
    return;
  }
  int fd = -1;
  int error = OpenPrivateFile(path, openMode, exclusive, &fd);
  if (error != 0) {
    SetStatus(MapRuntimeError(error));
    return;
  }
  file_ = fdopen(fd, fdMode);
  if (file_ == nullptr) {
    SetStatus(MapRuntimeError());
    close(fd);
  }
}

XmlStdioOutputStreamC::~XmlStdioOutputStreamC() { (void)Close(); }

int32_t XmlStdioOutputStreamC::Close() {
  int32_t status = Finish();
  if (file_ != nullptr && owned_) {
    errno = 0;
    if (fclose(file_) != 0 && status == 0) {
      status = MapRuntimeError();
      if (status == 0) status = kXmlStatusShortWrite;
      SetStatus(status);
    }
    file_ = nullptr;
  }
  return status;
}

int32_t XmlStdioOutputStreamC::Emit(const char* bytes, size_t length) {
  errno = 0;
  size_t written = file_ != nullptr ? fwrite(bytes, 1, length, file_) : 0;
  if (written == length) return 0;
  int32_t status = MapRuntimeError();
  return status != 0 ? status : kXmlStatusShortWrite;
}

int32_t MapRuntimeError() { return MapRuntimeError(errno); }

int32_t MapRuntimeError(int errnoValue) {
  if (errnoValue <= 0) return errnoValue;
  return HresultFromWin32(Win32FromErrno(errnoValue));
}

int32_t SaveXmlDocument(const FileNameC* fileName, XmlDocumentI* document, XmlByteCopyI* copy) {
  if (fileName == nullptr || document == nullptr) return kComPointer;
  // The stream posts what goes wrong; the callers of this function post
  // the status they get, so the buffer is left as it was.
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  std::unique_ptr<FileStreamC> stream(
      OpenFileStream(*fileName, kOpenCreateAlways, kAccessWrite, 0, false));
  int32_t status = 0;
  if (stream == nullptr) {
    // The system's error is the first code posted, before the stream's own.
    status = HresultFromWin32(kErrorGenFailure);
    if (errors != nullptr) {
      for (int32_t i = errors->Count(); i > 0; --i) {
        ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i - 1));
        if (entry == nullptr || entry->GetOccurrence() < mark) break;
        if ((entry->GetCode() & 0xFFFF0000u) == 0x80070000u) {
          status = static_cast<int32_t>(entry->GetCode());
        }
      }
    }
  } else {
    {
      XmlStreamOutputC writer(stream.get(), copy);
      status = writer.WriteDocument(document);
      int32_t finished = writer.Finish();
      if (status == 0) status = finished;
    }
    // A document that was not written whole never replaces the old one.
    if (status != 0) stream->DiscardOnClose();
    int32_t closed = stream->Close();
    if (status == 0) status = closed;
  }
  if (errors != nullptr) errors->RecoverTo(mark);
  return status;
}
