// The launcher descriptor reader: logical lines from the open file, the
// line objects, the header and body sections, the self-update marks, the
// AppDir rule and the machine's platform names.
#include "packages/launcher/WebAppC.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/system/OSVersionC.h"
#include "config/EnvPreferencesC.h"
#include "config/env/env_EnvironmentI.h"
#include "config/names/PreferenceNames.h"
#include "foundation/files/PathHelpers.h"
#include "os/status/StatusCodes.h"
#include "packages/compare/lod_PkgComparerC.h"
#include "packages/launcher/lki_Keywords.h"
#include "platform/RegularFileC.h"
#include "platform/toolkit/wyk_DirScan.h"

namespace {

// The reader's piece of a physical line: 511 bytes.
constexpr size_t kPieceBytes = 511;
constexpr size_t kReadBlock = 64 * 1024;

bool SameKeyword(const std::string& text, int32_t keyword) {
  return strcasecmp(text.c_str(), lki_GetKeyword(keyword)) == 0;
}

void TrimTrailingBlanks(std::string* text) {
  size_t end = text->size();
  while (end > 0 && std::strchr(" \t\r\n\v\f", (*text)[end - 1]) != nullptr) --end;
  text->resize(end);
}

std::string Join(const std::string& directory, const std::string& name) {
  std::string joined(kPathBufferSize, '\0');
  if (CombinePath(directory.c_str(), name.c_str(), joined.data(), joined.size()) == nullptr) {
    return {};
  }
  joined.resize(std::strlen(joined.c_str()));
  return joined;
}

}  // namespace

std::string GetLastDottedPart(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '.') --end;
  const size_t dot = text.rfind('.', end == 0 ? 0 : end - 1);
  if (end == 0) return {};
  return dot == std::string::npos ? text.substr(0, end) : text.substr(dot + 1, end - dot - 1);
}

// ---- the open descriptor

WebDescriptorC::WebDescriptorC(std::unique_ptr<RegularFileC> file, std::string path)
    : file_(std::move(file)), path_(std::move(path)), buffer_(kReadBlock) {}

WebDescriptorC::~WebDescriptorC() = default;

int WebDescriptorC::Peek() {
  if (used_ == length_) {
    if (atEnd_) return -1;
    const int64_t count = file_->Read(buffer_.data(), buffer_.size());
    if (count <= 0) {
      atEnd_ = true;
      failed_ = count < 0;
      return -1;
    }
    used_ = 0;
    length_ = static_cast<size_t>(count);
  }
  return static_cast<unsigned char>(buffer_[used_]);
}

int WebDescriptorC::Next() {
  const int c = Peek();
  if (c >= 0) ++used_;
  return c;
}

bool WebDescriptorC::ReadPiece(std::string* piece) {
  piece->clear();
  while (piece->size() < kPieceBytes && Peek() >= 0) {
    // The run of the buffer up to a line end, as much as the piece holds.
    const size_t room = std::min(kPieceBytes - piece->size(), length_ - used_);
    const char* start = buffer_.data() + used_;
    size_t run = 0;
    while (run < room && start[run] != '\r' && start[run] != '\n') ++run;
    piece->append(start, run);
    used_ += run;
    if (run < room) {
      // CR LF and LF CR are one line end, like LF and CR alone.
      const int c = Next();
      const int pair = c == '\r' ? '\n' : '\r';
      if (Peek() == pair) Next();
      piece->push_back('\n');
      return true;
    }
  }
  return !piece->empty();
}

// ---- the reader

WebAppC::WebAppC(uint32_t flags) : flags_(flags) {}

WebAppC::~WebAppC() = default;

std::unique_ptr<WebDescriptorC> WebAppC::Open(const char* folder, const char* application,
                                              const char* name) {
  folder_ = folder != nullptr ? folder : "";
  appDirectory_ = Join(folder_, application != nullptr ? application : "");
  const std::string path = Join(appDirectory_, name != nullptr ? name : "");
  auto file = std::make_unique<RegularFileC>();
  refusedKind_ = 0;
  if (appDirectory_.empty() || path.empty() || !file->Open(StringC(path.c_str(), "system-8"))) {
    flags_ |= kWebAppCannotOpen;
    refusedKind_ = file->RefusedKind();
    return nullptr;
  }
  return std::unique_ptr<WebDescriptorC>(new WebDescriptorC(std::move(file), path));
}

int32_t WebAppC::Read(const char* folder, const char* application, const char* name) {
  std::unique_ptr<WebDescriptorC> file = Open(folder, application, name);
  if (file == nullptr) return kWebReadCannotOpen;
  ReadHeader(file.get());
  return ReadBody(file.get());
}

std::optional<std::string> WebAppC::ReadLine(WebDescriptorC* file) {
  for (;;) {
    std::string line;
    bool any = false;
    bool tooLong = false;
    // The last byte of the current physical line: a backslash there joins
    // the next one.
    char last = '\0';
    file->lineNumber_ = file->nextLine_;
    std::string piece;
    while (file->ReadPiece(&piece)) {
      any = true;
      const bool ended = piece.back() == '\n';
      if (ended) {
        piece.pop_back();
        ++file->nextLine_;
      }
      if (!piece.empty()) last = piece.back();
      if (!tooLong && line.size() + piece.size() > kWebMaxLineBytes) {
        tooLong = true;
        std::string().swap(line);
      }
      if (!tooLong) line += piece;
      if (!ended && piece.size() == kPieceBytes) continue;
      if (last != '\\') break;
      // A continued line: the backslash goes, the next physical line joins.
      if (!tooLong) line.pop_back();
      last = '\0';
    }
    if (!any) return std::nullopt;
    if (tooLong) {
      wyk_ReportError(kMsgWebLineTooLong, StatusDefaultText(kMsgWebLineTooLong), file->lineNumber_,
                      file->path_.c_str(), static_cast<int>(kWebMaxLineBytes));
      continue;
    }
    return line;
  }
}

std::unique_ptr<WebLineC> WebAppC::CreateLine(const char* text) {
  if (text == nullptr || *text == '\0') return std::make_unique<WebLineC>(kWebBlank, "");
  // The first character decides the kind, before the trailing blanks go.
  std::string trimmed = text;
  TrimTrailingBlanks(&trimmed);
  if (*text == '#') return std::make_unique<WebCondC>(trimmed, GetPlatform(), GetFamily());
  if (*text == ';') return std::make_unique<WebLineC>(kWebComment, trimmed);
  auto line = std::make_unique<WebHdrC>(trimmed);
  if (!line->IsValid()) return nullptr;
  switch (line->GetKind()) {
    case kWebFile:
    case kWebFont: {
      std::unique_ptr<WebFileC> file;
      if (SameKeyword(line->GetTag(), lki_kw::kSAFile)) {
        file = std::make_unique<WebSalesAgentFileC>(std::move(*line));
      } else if (SameKeyword(line->GetTag(), lki_kw::kInstFile)) {
        file = std::make_unique<WebInstallFileC>(std::move(*line));
      } else {
        file = std::make_unique<WebFileC>(std::move(*line), 0);
      }
      if (!file->IsValid()) return nullptr;
      return file;
    }
    case kWebIcon:
      return std::make_unique<WebIconC>(std::move(*line));
    case kWebAppDir: {
      const WebHdrC::AttributeT* directory =
          line->FindAttribute(lki_GetKeyword(lki_kw::kDirectoryAttribute));
      const bool sectionRead = conditionState_ == 4 || conditionState_ == 0 || conditionState_ == 2;
      if (sectionRead && line->GetValue() != nullptr &&
          SameKeyword(line->GetValue(), lki_kw::kSet) && directory != nullptr) {
        char* expanded = variables_.Expand(directory->value.c_str(), true, true);
        const std::string path = expanded != nullptr ? expanded : "";
        free(expanded);
        SetAppDir(path.c_str(), line.get());
      }
      return line;
    }
    default:
      return line;
  }
}

std::unique_ptr<WebLineC> WebAppC::ReadHeaderLine(WebDescriptorC* file) {
  for (;;) {
    std::optional<std::string> text = ReadLine(file);
    if (!text) return nullptr;
    std::unique_ptr<WebLineC> line = CreateLine(text->c_str());
    if (line == nullptr || line->GetKind() == kWebBlank) return nullptr;
    if (line->GetKind() == kWebComment || line->GetKind() == kWebCondition) continue;
    return line;
  }
}

bool WebAppC::ReadHeader(WebDescriptorC* file) {
  static constexpr int32_t kBodyTags[] = {lki_kw::kExecute, lki_kw::kAppDir, lki_kw::kInstaller,
                                          lki_kw::kInstExecute, lki_kw::kReboot};
  while (std::unique_ptr<WebLineC> line = ReadHeaderLine(file)) {
    const std::string& tag = static_cast<WebHdrC*>(line.get())->GetTag();
    bool toBody = false;
    for (int32_t keyword : kBodyTags) toBody = toBody || SameKeyword(tag, keyword);
    if (toBody) {
      AppendBody(std::move(line));
    } else {
      AppendHeader(std::move(line));
    }
  }
  const char* comment = GetHeaderValue(lki_GetKeyword(lki_kw::kComment));
  const char* title = GetHeaderValue(lki_GetKeyword(lki_kw::kTitle));
  const char* selfUpdateText = GetHeaderValue(lki_GetKeyword(lki_kw::kSelfUpdate));
  const char* selfPatchText = GetHeaderValue(lki_GetKeyword(lki_kw::kSelfPatch));
  const bool selfUpdate =
      env_ParseBoolean(StringC(selfUpdateText != nullptr ? selfUpdateText : "", "system-8"), false);
  const bool selfPatch =
      env_ParseBoolean(StringC(selfPatchText != nullptr ? selfPatchText : "", "system-8"), false);
  if (selfPatch) {
    flags_ |= kWebAppSelfPatch;
  } else {
    flags_ &= ~kWebAppSelfPatch;
  }
  const char* updateComment = lki_GetKeyword(lki_kw::kSelfUpdateComment);
  const bool launcher = comment != nullptr && title != nullptr &&
                        strncasecmp(comment, updateComment, std::strlen(updateComment)) == 0 &&
                        strcasecmp(title, lki_GetKeyword(lki_kw::kLauncherTitle)) == 0;
  if (selfUpdate || launcher) {
    flags_ |= kWebAppSelfUpdate;
    for (const std::unique_ptr<WebLineC>& line : header_) {
      auto* tagLine = static_cast<WebHdrC*>(line.get());
      if (!SameKeyword(tagLine->GetTag(), lki_kw::kApplication)) continue;
      tagLine->SetValue(
          GetLastDottedPart(tagLine->GetValue() != nullptr ? tagLine->GetValue() : ""));
    }
  } else {
    flags_ &= ~kWebAppSelfUpdate;
  }
  return true;
}

int32_t WebAppC::ReadBody(WebDescriptorC* file) {
  while (std::optional<std::string> text = ReadLine(file)) {
    std::unique_ptr<WebLineC> line = CreateLine(text->c_str());
    if (line != nullptr) AppendBody(std::move(line));
  }
  return file->failed_ ? kWebReadStopped : kWebReadWhole;
}

const char* WebAppC::GetHeaderValue(const char* tag) const {
  for (const std::unique_ptr<WebLineC>& line : header_) {
    const auto* tagLine = static_cast<const WebHdrC*>(line.get());
    if (strcasecmp(tagLine->GetTag().c_str(), tag) == 0) return tagLine->GetValue();
  }
  return nullptr;
}

void WebAppC::AppendHeader(std::unique_ptr<WebLineC> line) { header_.push_back(std::move(line)); }

void WebAppC::AppendBody(std::unique_ptr<WebLineC> line) {
  if (auto* file = dynamic_cast<WebFileC*>(line.get())) file->SetApp(this);
  body_.push_back(std::move(line));
}

void WebAppC::SetAppDir(const char* directory, WebHdrC* line) {
  if (line == nullptr) {
    for (const std::unique_ptr<WebLineC>& candidate : header_) {
      if (candidate->GetKind() == kWebAppDir) {
        line = static_cast<WebHdrC*>(candidate.get());
        break;
      }
    }
    if (line == nullptr && directory != nullptr) {
      auto made = std::make_unique<WebHdrC>(std::string(lki_GetKeyword(lki_kw::kAppDir)) + ": " +
                                            lki_GetKeyword(lki_kw::kSet));
      line = made.get();
      AppendHeader(std::move(made));
    }
    if (line == nullptr) return;
  }
  line->SetValue(lki_GetKeyword(lki_kw::kSet));
  const std::string path = directory != nullptr ? directory : "";
  variables_.SetDirectory(path.c_str());
  line->SetAttribute(lki_GetKeyword(lki_kw::kDirectoryAttribute), path);
  line->Format();
  line->SetFlags(line->GetFlags() | kWebLineExpanded);
}

const std::string& WebAppC::GetPlatform() {
  if (!platform_) ComputePlatform();
  return *platform_;
}

const std::string& WebAppC::GetFamily() {
  if (!platform_) ComputePlatform();
  return family_;
}

void WebAppC::ComputePlatform() {
  EnvPreferencesC preferences;
  const std::string os = preferences.GetValueByName(env_name::OS, true).ToStdString();
  const std::string version = preferences.GetValueByName(env_name::OSVERSION, true).ToStdString();
  auto is = [&](const char* name) { return strcasecmp(os.c_str(), name) == 0; };
  // OSVERSION is four numbers ("10,0,0,0"), compared as numbers: as texts
  // "10,0,0,0" would sort below "5,0,0,0".
  lod_PkgComparerC comparer;
  auto atLeast = [&](const char* other) {
    const int32_t order = comparer.CompareVersions(version.c_str(), other);
    return order == kLodVersionsSame || order == kLodVersionNewer;
  };
  if (is("Win95")) {
    bool later = comparer.CompareVersions(version.c_str(), "4,0,0,0") == kLodVersionNewer;
    if (version.empty()) {
      const OSVersionC record;
      later = record.GetKind() == OSVersionC::kKindWindows9x && record.GetMajorVersion() == 4 &&
              record.GetMinorVersion() > 9;
    }
    platform_ = later ? "msw98" : "msw95";
    family_ = "msw95";
  } else if (is("WinNT")) {
    platform_ = atLeast("5,0,0,0") ? "msw2000" : "mswnt40";
    family_ = "msw95";
  } else if (is("Win31")) {
    platform_ = family_ = "msw31";
  } else if (is("Mac OS X")) {
    platform_ = family_ = "mac";
  } else if (is("OS/2")) {
    platform_ = "os2";
    family_ = "pm";
  } else {
    static constexpr const char* kUnix[][2] = {{"AIX", "aix"},
                                               {"HP-UX", "hpux"},
                                               {"Linux", "linux"},
                                               {"Solaris", "solaris"},
                                               {"SunOS", "sunos"}};
    for (const auto& entry : kUnix) {
      if (is(entry[0])) {
        platform_ = entry[1];
        family_ = "motif";
        return;
      }
    }
    platform_ = os;
    family_ = "unknown";
  }
}
