// Line ends of text writers.
#include "platform/text/TextWriterC.h"

TextWriterC::TextWriterC()
    : lineEnd_(StringC::FromUtf8(kDefaultTextLineEnd)), lineEndBytes_(kDefaultTextLineEnd) {}

void TextWriterC::SetLineEnd(const StringC& lineEnd) {
  lineEnd_ = lineEnd;
  lineEndBytes_ = lineEnd.ToStdString();
}

std::string TextWriterC::NormalizeLineEndBytes(std::string_view text) const {
  // One pass gives what the three replacements in turn give: a CR LF pair,
  // a lone CR and a lone LF each become one line end.
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += lineEndBytes_;
    } else if (c == '\n') {
      out += lineEndBytes_;
    } else {
      out += c;
    }
  }
  return out;
}

StringC TextWriterC::NormalizeLineEnds(const StringC& text) const {
  try {
    return StringC::FromUtf8(NormalizeLineEndBytes(text.ToStdString()));
  } catch (...) {
    return text;
  }
}
