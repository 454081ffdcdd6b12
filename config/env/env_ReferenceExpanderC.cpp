// Expansion of $(Name) references (see the header for the rules).
//
// Works on UTF-8 bytes: "$", "(" and ")" never occur inside a multi-byte
// sequence, so byte positions find the same references as characters do.
// The text still to be scanned is kept reversed, so putting an expansion in
// front of it costs the expansion's length, not the text's.
#include "config/env/env_ReferenceExpanderC.h"

#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"

namespace {

TraceVarRefC g_trace("Configuration/Preferences/Expansion");

// The unscanned rest of a text, stored reversed: its first byte is last.
class RestC {
 public:
  explicit RestC(const std::string& text) : bytes_(text.rbegin(), text.rend()) {}
  size_t Size() const { return bytes_.size(); }
  char At(size_t index) const { return bytes_[bytes_.size() - 1 - index]; }
  // Bytes [start, end) of the rest, in reading order.
  std::string Slice(size_t start, size_t end) const {
    const size_t n = bytes_.size();
    return std::string(bytes_.rbegin() + static_cast<std::ptrdiff_t>(start),
                       bytes_.rbegin() + static_cast<std::ptrdiff_t>(end < n ? end : n));
  }
  void Drop(size_t count) { bytes_.resize(count < bytes_.size() ? bytes_.size() - count : 0); }
  void Prepend(const std::string& text, size_t from) {
    if (from < text.size())
      bytes_.append(text.rbegin(), text.rend() - static_cast<std::ptrdiff_t>(from));
  }
  std::string All() const { return std::string(bytes_.rbegin(), bytes_.rend()); }

 private:
  std::string bytes_;
};

}  // namespace

env_ReferenceExpanderC::env_ReferenceExpanderC(env_ExpansionSourceI* source, bool undefinedAsEmpty,
                                               const env_ExpansionLimitsT& limits)
    : source_(source), undefinedAsEmpty_(undefinedAsEmpty), limits_(limits) {}

StringC env_ReferenceExpanderC::Expand(const StringC& text, bool isName, int depth) {
  topText_ = text;
  topIsName_ = isName;
  references_ = 0;
  scanned_ = 0;
  stopped_ = false;
  // An option whose value holds no "$" at all is its value as it is: no
  // copy through bytes, for the lookups made for every file of a scan.
  if (isName && depth > 0 && source_ != nullptr) {
    StringC value;
    if (source_->Lookup(text, &value) && value.Find(static_cast<uint32_t>('$')) < 0) return value;
  }
  return StringC::FromUtf8(ExpandLevel(text, isName, depth));
}

void env_ReferenceExpanderC::Stop(const char* reason) {
  if (stopped_) return;
  stopped_ = true;
  // A plain text may hold anything, so only an option's name is traced.
  static const StringC kText("(text)", "ascii");
  g_trace.Print("Expansion of %S stopped: %s; the rest stays unexpanded",
                ArgListC().Add(topIsName_ ? topText_ : kText).Add(reason));
}

std::string env_ReferenceExpanderC::ExpandLevel(const StringC& text, bool isName, int depth) {
  std::string working;
  if (isName) {
    StringC value;
    if (source_ == nullptr || !source_->Lookup(text, &value)) {
      return undefinedAsEmpty_ ? std::string() : "$(" + text.ToStdString() + ")";
    }
    working = value.ToStdString();
  } else {
    working = text.ToStdString();
  }
  if (depth <= 0) return std::string();
  // Most values hold no reference: nothing to scan or rebuild.
  if (stopped_ || working.find("$(") == std::string::npos) return working;

  std::string out;
  RestC rest(working);
  while (!stopped_) {
    // The next "$(" and the first ")" after it.
    size_t start = 0;
    const size_t size = rest.Size();
    while (start + 1 < size && !(rest.At(start) == '$' && rest.At(start + 1) == '(')) ++start;
    if (start + 1 >= size) break;
    size_t close = start + 2;
    while (close < size && rest.At(close) != ')') ++close;
    scanned_ += close - start;
    if (close >= size) break;

    out += rest.Slice(0, start);
    rest.Drop(start);
    const size_t referenceLength = close - start + 1;
    const StringC name = StringC::FromUtf8(rest.Slice(2, referenceLength - 1));
    if (EqualsIgnoringCase(name, text)) {
      // Passed over: the search goes on from the next character.
      out += '$';
      rest.Drop(1);
      continue;
    }
    if (++references_ > limits_.maxReferences) {
      Stop("too many references");
      break;
    }
    const std::string expanded = ExpandLevel(name, true, depth - 1);
    rest.Drop(referenceLength);
    scanned_ += expanded.size();
    if (!expanded.empty()) {
      out += expanded[0];
      rest.Prepend(expanded, 1);
    }
    if (out.size() + rest.Size() > limits_.maxResultBytes) {
      Stop("result too long");
    } else if (scanned_ > limits_.maxScannedBytes) {
      Stop("too much text scanned");
    }
  }
  out += rest.All();
  return out;
}
