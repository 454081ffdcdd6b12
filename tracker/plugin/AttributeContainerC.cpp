// The attribute container: entries in insertion order, the one-line text
// form with backslash escaping.
#include "tracker/plugin/AttributeContainerC.h"

#include <string>
#include <vector>

#include "foundation/system/ModuleLockCount.h"
#include "os/status/StatusCodes.h"

namespace {

// Pieces of text at the separators that follow an even number of
// backslashes (so "\," stays in its piece and "\\," ends one).
std::vector<std::string> SplitEscaped(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  size_t backslashes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == separator && backslashes % 2 == 0) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string Escape(const std::string& text, const char* set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == set[0] || c == set[1] || c == set[2]) out += '\\';
    out += c;
  }
  return out;
}

// Every backslash is dropped and the character after it kept as it is.
std::string Unescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      if (++i == text.size()) break;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

AttributeContainerC::~AttributeContainerC() = default;

int32_t AttributeContainerC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComUnexpected;
  if (iid == kIID_IUnknown || iid == kIID_AttributeContainerI) {
    *out = static_cast<AttributeContainerI*>(this);
    AddRef();
    return kComOk;
  }
  *out = nullptr;
  return kComNoInterface;
}

uint32_t AttributeContainerC::AddRef() {
  LockModule();
  return static_cast<uint32_t>(++references_);
}

uint32_t AttributeContainerC::Release() {
  UnlockModule();
  const int32_t left = --references_;
  if (left == 0) {
    delete this;
    return 0;
  }
  return static_cast<uint32_t>(left);
}

int32_t AttributeContainerC::IndexOf(const StringC& name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t AttributeContainerC::Exists(const StringC& name, bool* out) {
  if (out == nullptr) return kComUnexpected;
  *out = IndexOf(name) >= 0;
  return kComOk;
}

int32_t AttributeContainerC::GetCount(int32_t* out) {
  if (out == nullptr) return kComInvalidArg;
  *out = static_cast<int32_t>(entries_.size());
  return kComOk;
}

int32_t AttributeContainerC::GetName(int32_t index, StringC* out) {
  if (out == nullptr) return kComInvalidArg;
  *out = StringC();
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return kStatusAttributeIndex;
  *out = entries_[static_cast<size_t>(index)].name;
  return kComOk;
}

int32_t AttributeContainerC::Remove(const StringC& name) {
  if (name.IsEmpty()) return kComFail;
  const int32_t index = IndexOf(name);
  if (index < 0) return kStatusNoSuchAttribute;
  entries_.erase(entries_.begin() + index);
  return kComOk;
}

int32_t AttributeContainerC::GetList(const StringC& name, StringArrayC** out) {
  if (name.IsEmpty() || out == nullptr) return kComUnexpected;
  const int32_t index = IndexOf(name);
  if (index < 0) return kStatusNoSuchAttribute;
  *out = entries_[static_cast<size_t>(index)].values.get();
  return *out != nullptr ? kComOk : kComUnexpected;
}

int32_t AttributeContainerC::GetValue(const StringC& name, StringC* out) {
  StringArrayC* list = nullptr;
  const int32_t status = GetList(name, &list);
  if (status != kComOk) return status;
  if (out == nullptr) return kComUnexpected;
  *out = list->Count() > 0 ? *list->At(0) : StringC();
  return kComOk;
}

int32_t AttributeContainerC::SetList(const StringC& name, const StringArrayC* values) {
  if (name.IsEmpty()) return kComUnexpected;
  int32_t index = IndexOf(name);
  if (index < 0) {
    entries_.push_back(EntryT{name, std::make_unique<StringArrayC>()});
    index = static_cast<int32_t>(entries_.size() - 1);
  }
  StringArrayC& list = *entries_[static_cast<size_t>(index)].values;
  // A copy first: values may be this very list.
  std::vector<StringC> copy;
  if (values != nullptr) {
    for (uint32_t i = 0; i < values->Count(); ++i) copy.push_back(*values->At(i));
  }
  list.RemoveAll();
  for (const StringC& value : copy) list.Append(value);
  return kComOk;
}

int32_t AttributeContainerC::SetValue(const StringC& name, const StringC& value) {
  StringArrayC one;
  one.Append(value);
  return SetList(name, &one);
}

int32_t AttributeContainerC::ToString(StringC* out) { return Serialize(out, ' ', '=', ','); }

int32_t AttributeContainerC::FromString(const StringC& text) { return Parse(text, ' ', '=', ','); }

int32_t AttributeContainerC::Serialize(StringC* out, char entrySeparator, char nameSeparator,
                                       char valueSeparator) {
  if (out == nullptr) return kComInvalidArg;
  const char set[3] = {nameSeparator, valueSeparator, entrySeparator};
  std::string text;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0) text += entrySeparator;
    text += Escape(entries_[i].name.ToStdString(), set);
    text += nameSeparator;
    const StringArrayC& values = *entries_[i].values;
    for (uint32_t v = 0; v < values.Count(); ++v) {
      if (v > 0) text += valueSeparator;
      text += Escape(values.At(v)->ToStdString(), set);
    }
  }
  *out = StringC::FromUtf8(text);
  return kComOk;
}

int32_t AttributeContainerC::Parse(const StringC& text, char entrySeparator, char nameSeparator,
                                   char valueSeparator) {
  entries_.clear();
  for (const std::string& piece : SplitEscaped(text.ToStdString(), entrySeparator)) {
    const std::vector<std::string> parts = SplitEscaped(piece, nameSeparator);
    if (parts.size() != 2) return kComUnexpected;
    StringArrayC values;
    for (const std::string& value : SplitEscaped(parts[1], valueSeparator)) {
      values.Append(StringC::FromUtf8(Unescape(value)));
    }
    const int32_t status = SetList(StringC::FromUtf8(Unescape(parts[0])), &values);
    if (status != kComOk) return status;
  }
  return kComOk;
}

int32_t AttributeContainerC::Split(const StringC& text, char separator, StringArrayC** out) {
  if (out == nullptr) return kComInvalidArg;
  auto* pieces = new StringArrayC();
  for (const std::string& piece : SplitEscaped(text.ToStdString(), separator)) {
    pieces->Append(StringC::FromUtf8(piece));
  }
  *out = pieces;
  return kComOk;
}
