// The lines of a launcher descriptor: parsing a tag line, the checks of
// file and icon lines, condition lines, rendering and writing a line, and
// the expansion of the references in a line.
#include "packages/launcher/WebLineC.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "foundation/text/CStringFunctions.h"
#include "os/status/StatusCodes.h"
#include "packages/launcher/lki_Keywords.h"
#include "platform/process/CommandLineWords.h"
#include "platform/streams/OutputStreamC.h"
#include "platform/toolkit/wyk_DirScan.h"
#include "platform/toolkit/wyk_ListC.h"

namespace {

// The MD5 digest of empty content.
constexpr char kEmptyDigest[] = "d41d8cd98f00b204e9800998ecf8427e";

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }
bool SameKeyword(const std::string& a, int32_t keyword) { return Same(a, lki_GetKeyword(keyword)); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(const std::string& text, size_t* at) {
  while (*at < text.size() && IsBlank(text[*at])) ++(*at);
}

// A quoted text starting at *at (a double quote): up to the next double
// quote that an odd run of backslashes does not escape (or the end of the
// line), its escapes resolved. *at ends after the closing quote.
std::string ParseQuoted(const std::string& text, size_t* at) {
  size_t end = *at + 1;
  size_t backslashes = 0;
  for (; end < text.size(); ++end) {
    if (text[end] == '"' && backslashes % 2 == 0) break;
    backslashes = text[end] == '\\' ? backslashes + 1 : 0;
  }
  std::string inside = text.substr(*at + 1, end - *at - 1);
  *at = end < text.size() ? end + 1 : end;
  UnescapeBackslashes(inside.data());
  inside.resize(std::strlen(inside.c_str()));
  return inside;
}

// A value at *at: quoted (what follows the closing quote up to the next
// ';' is dropped) or plain (up to the next ';', without trailing blanks).
// *at ends on the ';' or at the end.
std::string ParseValue(const std::string& text, size_t* at) {
  if (*at < text.size() && text[*at] == '"') {
    std::string value = ParseQuoted(text, at);
    const size_t next = text.find(';', *at);
    *at = next == std::string::npos ? text.size() : next;
    return value;
  }
  const size_t next = text.find(';', *at);
  const size_t end = next == std::string::npos ? text.size() : next;
  size_t last = end;
  while (last > *at && IsBlank(text[last - 1])) --last;
  std::string value = text.substr(*at, last - *at);
  *at = end;
  return value;
}

// A name at *at: quoted, or plain up to a blank, '=' or ';'.
std::string ParseName(const std::string& text, size_t* at) {
  if (*at < text.size() && text[*at] == '"') return ParseQuoted(text, at);
  const size_t start = *at;
  while (*at < text.size() && !IsBlank(text[*at]) && text[*at] != '=' && text[*at] != ';') ++(*at);
  return text.substr(start, *at - start);
}

// A name or value as written: plain when it is letters and digits only,
// else quoted with backslash escapes.
std::string FormatItem(const std::string& item) {
  bool plain = true;
  for (char c : item) plain = plain && std::isalnum(static_cast<unsigned char>(c)) != 0;
  if (plain) return item;
  std::string escaped(static_cast<size_t>(EscapeBackslashes(item.c_str(), nullptr, 0)) + 1, '\0');
  EscapeBackslashes(item.c_str(), escaped.data(), escaped.size());
  escaped.pop_back();
  return "\"" + escaped + "\"";
}

// The expansion of text from the current context's environment through a
// fresh variable list.
std::string ExpandText(const std::string& text, bool slashes, bool bareNames) {
  wyk_VariableListC variables;
  char* expanded = variables.Expand(text.c_str(), slashes, bareNames);
  std::string result = expanded != nullptr ? expanded : "";
  free(expanded);
  return result;
}

void ReportCannotRead(const char* what, const std::string& item) {
  wyk_ReportError(kMsgWebCannotRead, StatusDefaultText(kMsgWebCannotRead), what, item.c_str());
}

}  // namespace

int32_t WebTagKind(const char* tag) {
  struct KindT {
    int32_t keyword;
    int32_t kind;
  };
  static constexpr KindT kKinds[] = {
      {lki_kw::kExecute, kWebExecute},
      {lki_kw::kPreference, kWebPreference},
      {lki_kw::kFile, kWebFile},
      {lki_kw::kSAFile, kWebFile},
      {lki_kw::kInstFile, kWebFile},
      {lki_kw::kFont, kWebFont},
      {lki_kw::kIcon, kWebIcon},
      {lki_kw::kGroup, kWebGroup},
      {lki_kw::kEnvironment, kWebEnvironment},
      {lki_kw::kRegistry, kWebRegistry},
      {lki_kw::kAppDir, kWebAppDir},
      {lki_kw::kInstaller, kWebInstaller},
      {lki_kw::kInstExecute, kWebInstExecute},
      {lki_kw::kUserDomain, kWebUserDomain},
      {lki_kw::kDirectory, kWebDirectory},
      {lki_kw::kService, kWebService},
  };
  if (tag == nullptr) return kWebTag;
  for (const KindT& entry : kKinds) {
    if (strcasecmp(tag, lki_GetKeyword(entry.keyword)) == 0) return entry.kind;
  }
  return kWebTag;
}

// ---- WebLineC

WebLineC::WebLineC(int32_t kind, std::string text) : kind_(kind), text_(std::move(text)) {
  if (kind_ == kWebComment) {
    size_t at = text_.empty() ? 0 : 1;
    SkipBlanks(text_, &at);
    comment_ = text_.substr(at);
  }
}

void WebLineC::Format() {
  if (kind_ == kWebComment) text_ = "; " + comment_;
}

int32_t WebLineC::Write(OutputStreamC* out, char end) {
  Format();
  return WriteText(out, end);
}

int32_t WebLineC::WriteText(OutputStreamC* out, char end) {
  std::string bytes;
  bytes.reserve(text_.size() + 1);
  for (char c : text_) {
    if ((flags_ & kWebLineExpanded) != 0 && (c == '$' || c == '%')) bytes.push_back('$');
    bytes.push_back(c);
  }
  bytes.push_back(end);
  return out->write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// ---- WebHdrC

WebHdrC::WebHdrC(const std::string& text) : WebLineC(kWebTag, text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return;
  size_t at = colon + 1;
  SkipBlanks(text, &at);
  if (at >= text.size()) return;
  valid_ = true;
  tag_ = text.substr(0, colon);
  kind_ = WebTagKind(tag_.c_str());
  value_ = ParseValue(text, &at);
  while (at < text.size()) {
    ++at;  // the ';'
    SkipBlanks(text, &at);
    if (at >= text.size() || text[at] == ';') continue;
    std::string name = ParseName(text, &at);
    SkipBlanks(text, &at);
    if (at < text.size() && text[at] == '=') {
      ++at;
      SkipBlanks(text, &at);
      SetAttribute(name.c_str(), ParseValue(text, &at));
    } else if (at >= text.size() || text[at] == ';') {
      SetAttribute(name.c_str(), std::string());
    } else {
      const StringC shown(name.c_str(), "system-8");
      wyk_ReportError(kMsgWebCannotParseTag, StatusDefaultText(kMsgWebCannotParseTag), &shown);
      const size_t next = text.find(';', at);
      at = next == std::string::npos ? text.size() : next;
    }
  }
  if (const AttributeT* length = FindAttribute(lki_GetKeyword(lki_kw::kLength))) {
    if (length->value.empty()) {
      ReportCannotRead(lki_GetKeyword(lki_kw::kLength), tag_);
    } else {
      length_ = std::strtoll(length->value.c_str(), nullptr, 10);
    }
  }
}

WebHdrC::WebHdrC(WebHdrC&& other) noexcept
    : WebLineC(other.kind_, std::move(other.text_)),
      tag_(std::move(other.tag_)),
      value_(std::move(other.value_)),
      attributes_(std::move(other.attributes_)),
      valid_(other.valid_) {
  comment_ = std::move(other.comment_);
  length_ = other.length_;
  flags_ = other.flags_;
}

const WebHdrC::AttributeT* WebHdrC::FindAttribute(const char* name) const {
  for (const AttributeT& attribute : attributes_) {
    if (Same(attribute.name, name)) return &attribute;
  }
  return nullptr;
}

void WebHdrC::SetAttribute(const char* name, const std::string& value) {
  for (AttributeT& attribute : attributes_) {
    if (Same(attribute.name, name)) {
      attribute.value = value;
      return;
    }
  }
  attributes_.push_back({name, value});
}

void WebHdrC::RemoveAttribute(const char* name) {
  for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
    if (Same(it->name, name)) {
      attributes_.erase(it);
      return;
    }
  }
}

void WebHdrC::MergeAttributes(const WebHdrC& other) {
  for (const AttributeT& attribute : other.attributes_) {
    if (FindAttribute(attribute.name.c_str()) == nullptr) attributes_.push_back(attribute);
  }
}

void WebHdrC::Format() {
  std::string text = tag_ + ": " + FormatItem(value_);
  for (const AttributeT& attribute : attributes_) {
    text += "; " + FormatItem(attribute.name);
    if (!attribute.value.empty()) text += " = " + FormatItem(attribute.value);
  }
  text_ = std::move(text);
}

WebHdrC* WebHdrC::Resolve(bool flag) {
  if (value_.empty()) return this;
  if (flag) Expand(false);
  for (char& c : value_) {
    if (c == '/') c = '\\';
  }
  return this;
}

void WebHdrC::Expand(bool flag) {
  if ((flags_ & kWebLineExpanded) != 0) return;
  if (kind_ == kWebExecute || kind_ == kWebInstExecute) {
    value_ = ExpandCommand(value_, kind_ == kWebExecute);
  } else if (kind_ == kWebFile || kind_ == kWebDirectory) {
    value_ = ExpandText(value_, true, true);
  } else {
    value_ = ExpandText(value_, flag, false);
  }
  for (AttributeT& attribute : attributes_) {
    const std::string& name = attribute.name;
    if (SameKeyword(name, lki_kw::kCommand)) {
      attribute.value = ExpandCommand(attribute.value, kind_ == kWebIcon);
      continue;
    }
    if (kind_ == kWebInstaller && (SameKeyword(name, lki_kw::kRepairCommand) ||
                                   SameKeyword(name, lki_kw::kUninstallCommand))) {
      attribute.value = ExpandCommand(attribute.value, false);
      continue;
    }
    const bool preferenceItem =
        SameKeyword(name, lki_kw::kFileAttribute) || SameKeyword(name, lki_kw::kSection) ||
        SameKeyword(name, lki_kw::kKey) || SameKeyword(name, lki_kw::kValue) ||
        SameKeyword(name, lki_kw::kOriginal) || SameKeyword(name, lki_kw::kOriginalValue);
    const bool bareNames = (kind_ == kWebIcon && (SameKeyword(name, lki_kw::kDirectoryAttribute) ||
                                                  SameKeyword(name, lki_kw::kImage))) ||
                           (kind_ == kWebRegistry &&
                            (SameKeyword(name, lki_kw::kKey) || SameKeyword(name, lki_kw::kName) ||
                             SameKeyword(name, lki_kw::kValue))) ||
                           (kind_ == kWebPreference && preferenceItem) ||
                           (kind_ == kWebExecute && SameKeyword(name, lki_kw::kDirectoryAttribute));
    const bool slashes = (kind_ == kWebDirectory && Same(name, "dir")) ||
                         (kind_ == kWebPreference && SameKeyword(name, lki_kw::kFileAttribute)) ||
                         flag;
    attribute.value = ExpandText(attribute.value, slashes, bareNames);
  }
  flags_ |= kWebLineExpanded;
}

std::string WebHdrC::ExpandCommand(const std::string& command, bool flag) {
  StringArrayC words;
  SplitCommandLine(&words, StringC::FromUtf8(command), kCmdDropQuotes);
  std::string joined;
  for (uint32_t i = 0; i < words.Count(); ++i) {
    std::string word = words.At(i)->ToStdString();
    bool literal = false;
    for (size_t at = word.find("$(!"); at != std::string::npos; at = word.find("$(!", at)) {
      word.erase(at + 2, 1);
      literal = true;
    }
    std::string expanded = ExpandText(word, i == 0, flag);
    if (expanded.empty()) continue;
    if (!literal && expanded.find_first_of(" \t\r\n") != std::string::npos) {
      expanded = "\"" + expanded + "\"";
    }
    if (!joined.empty()) joined += ' ';
    joined += expanded;
  }
  return joined;
}

// ---- WebFileC

WebFileC::WebFileC(WebHdrC&& parsed, int32_t category)
    : WebHdrC(std::move(parsed)), category_(category) {
  kind_ = kWebFile;
  if (value_.empty()) {
    wyk_ReportError(kMsgWebItemWithoutName, StatusDefaultText(kMsgWebItemWithoutName));
    valid_ = false;
    return;
  }
  CheckAttributes();
}

void WebFileC::CheckAttributes() {
  fileFlags_ = kWebFileHasValue | kWebFileVerify;
  const std::string& file = value_;
  auto valued = [&](int32_t keyword) -> const AttributeT* {
    const AttributeT* attribute = FindAttribute(lki_GetKeyword(keyword));
    if (attribute != nullptr && attribute->value.empty()) {
      ReportCannotRead(lki_GetKeyword(keyword), file);
      return nullptr;
    }
    return attribute;
  };

  if (const AttributeT* version = valued(lki_kw::kVersion)) {
    const AttributeT* method = FindAttribute(lki_GetKeyword(lki_kw::kVersionMethod));
    const std::string& text = version->value;
    if (method != nullptr && SameKeyword(method->value, lki_kw::kFreeForm)) {
      for (char c : text) {
        if (std::isprint(static_cast<unsigned char>(c)) == 0) {
          wyk_ReportError(kMsgWebInvalidVersionChar, StatusDefaultText(kMsgWebInvalidVersionChar),
                          static_cast<int>(static_cast<unsigned char>(c)), "FreeForm",
                          file.c_str());
          break;
        }
      }
    } else if (method == nullptr || SameKeyword(method->value, lki_kw::kQuenbel) ||
               SameKeyword(method->value, lki_kw::kWendMoor)) {
      // Digits, a full stop, digits; the first character that breaks the
      // form is shown (the end of the text as a NUL).
      size_t at = 0;
      auto digits = [&] {
        const size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        return at > start;
      };
      bool valid = false;
      if (digits() && at < text.size() && text[at] == '.') {
        ++at;
        valid = digits() && at == text.size();
      }
      if (!valid) {
        const int shown = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
        wyk_ReportError(kMsgWebInvalidVersionChar, StatusDefaultText(kMsgWebInvalidVersionChar),
                        shown, "Major.Minor", file.c_str());
      }
    }
  }
  if (const AttributeT* encoding = FindAttribute(lki_GetKeyword(lki_kw::kEncoding))) {
    if (SameKeyword(encoding->value, lki_kw::kNone)) {
      fileFlags_ &= ~kWebFileCompressed;
    } else if (SameKeyword(encoding->value, lki_kw::kGzip)) {
      fileFlags_ |= kWebFileCompressed;
    } else {
      ReportCannotRead(lki_GetKeyword(lki_kw::kEncoding), file);
    }
  }
  if (const AttributeT* size = valued(lki_kw::kSize)) {
    size_ = std::strtoll(size->value.c_str(), nullptr, 10);
  }
  if (const AttributeT* size = valued(lki_kw::kXfersize)) {
    transferSize_ = std::strtoll(size->value.c_str(), nullptr, 10);
  }
  if (const AttributeT* size = valued(lki_kw::kBlocksize)) {
    blockSize_ = static_cast<uint32_t>(std::strtoul(size->value.c_str(), nullptr, 10));
  }
  if (const AttributeT* md5 = valued(lki_kw::kMD5)) md5_ = md5->value.substr(0, 32);
  if (const AttributeT* href = valued(lki_kw::kHref)) {
    href_ = href->value;
    fileFlags_ |= kWebFileHasHref;
  }
  if (FindAttribute(lki_GetKeyword(lki_kw::kRedundant)) != nullptr) fileFlags_ &= ~kWebFileVerify;
  if (const AttributeT* action = FindAttribute(lki_GetKeyword(lki_kw::kAction))) {
    if (SameKeyword(action->value, lki_kw::kAuthenticode)) fileFlags_ &= ~kWebFileVerify;
  }
  if (valued(lki_kw::kUpdateHref) != nullptr) fileFlags_ |= kWebFileHasUpdateHref;
  // An empty file has nothing to fetch.
  if (size_ == 0 && (fileFlags_ & kWebFileHasHref) != 0 && Same(md5_, kEmptyDigest)) {
    fileFlags_ &= ~(kWebFileCompressed | kWebFileHasHref);
    transferSize_ = 0;
  }
}

int32_t WebFileC::Write(OutputStreamC* out, char end) {
  const char* source = lki_GetKeyword(lki_kw::kSource);
  size_t index = attributes_.size();
  AttributeT kept;
  for (size_t i = 0; i < attributes_.size(); ++i) {
    if (Same(attributes_[i].name, source)) {
      index = i;
      kept = std::move(attributes_[i]);
      attributes_.erase(attributes_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  const int32_t status = WebHdrC::Write(out, end);
  if (index <= attributes_.size() && !kept.name.empty()) {
    attributes_.insert(attributes_.begin() + static_cast<std::ptrdiff_t>(index), std::move(kept));
  }
  return status;
}

// ---- WebIconC

WebIconC::WebIconC(WebHdrC&& parsed) : WebHdrC(std::move(parsed)) {
  kind_ = kWebIcon;
  if (value_.empty()) {
    wyk_ReportError(kMsgWebItemWithoutName, StatusDefaultText(kMsgWebItemWithoutName));
  }
  for (int32_t keyword : {lki_kw::kGroupAttribute, lki_kw::kCommand}) {
    const AttributeT* attribute = FindAttribute(lki_GetKeyword(keyword));
    if (attribute != nullptr && attribute->value.empty()) {
      ReportCannotRead(lki_GetKeyword(keyword), value_);
    }
  }
}

// ---- WebCondC

WebCondC::WebCondC(const std::string& text, std::string platform, std::string family)
    : WebLineC(kWebCondition, text), platform_(std::move(platform)), family_(std::move(family)) {
  static constexpr const char* kDirectives[] = {"#if", "#elif", "#else", "#endif"};
  for (int32_t i = 0; i < 4; ++i) {
    const size_t length = std::strlen(kDirectives[i]);
    if (text.compare(0, length, kDirectives[i]) != 0) continue;
    directive_ = i;
    if (i == kIf || i == kElif) {
      expression_ = text.size() > length + 1 ? text.substr(length + 1) : std::string();
    } else {
      trailing_ = text.substr(length);
    }
    return;
  }
}

void WebCondC::Format() {
  switch (directive_) {
    case kIf:
      text_ = "#if " + expression_;
      break;
    case kElif:
      text_ = "#elif " + expression_;
      break;
    case kElse:
      text_ = "#else";
      break;
    case kEndif:
      text_ = "#endif";
      break;
    default:
      break;
  }
}
