// Splitting command lines into words and joining words into command lines.
#include "platform/process/CommandLineWords.h"

#include <new>

// Finds word boundaries in a command line, takes quoting off or puts it on, and joins words into a
// line again. The StringC functions convert to UTF-8, run a helper on the bytes and convert the
// text or position back. FindSeparatorBytes decides where a word ends when splitting and also
// whether a word needs quotes, so both follow one idea of quoting. SplitProgramArguments stands
// apart: it takes no flags and keeps its own rules. Nothing is shared between calls.
const char kCmdSeparators[] = " \t\r\n";

namespace {

bool IsIn(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

std::string_view QuoteSet(uint32_t flags) {
  return (flags & kCmdQuoteSingleToo) != 0 ? "\"'" : "\"";
}

// Byte index into UTF-8 text -> character index.
int32_t CharIndex(std::string_view text, size_t byteIndex) {
  int32_t count = 0;
  for (size_t i = 0; i < byteIndex && i < text.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx and are not counted. In "é b" the b is byte 3 but
    // character 2, because é takes two bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Character index -> byte index (the size for an index past the end).
size_t ByteIndex(std::string_view text, int32_t charIndex) {
  int32_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The comparison happens only on a character's first byte, so the result never falls inside
      // a character. A negative index matches nothing and gives the size.
      if (count == charIndex) return i;
      ++count;
    }
  }
  return text.size();
}

// The byte-level search; start is the first byte looked at.
size_t FindSeparatorBytes(std::string_view text, std::string_view separators,
                          std::string_view quotes, uint32_t flags, size_t start) {
  int32_t backslashes = 0;
  char open = 0;
  for (size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    bool isQuote = IsIn(quotes, c);
    if (c != '\\' && !isQuote && !IsIn(separators, c)) continue;
    // Ordinary characters are skipped above without clearing the count, so an old run must be
    // dropped here. In `a\b c` the blank follows b, and the backslash before b must not escape it.
    if (i == 0 || text[i - 1] != '\\') backslashes = 0;
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if ((backslashes % 2) == 1 && ((flags & kCmdBackslashEscapesAll) != 0 ||
                                   ((flags & kCmdBackslashEscapesQuote) != 0 && isQuote))) {
      continue;
    }
    if (isQuote) {
      // Only the character that opened a stretch closes it. With both quote kinds in the set, the
      // apostrophe in "it's here" is plain text.
      if (open == c) {
        open = 0;
      } else if (open == 0) {
        open = c;
      }
      continue;
    }
    if (open == 0) return i;
  }
  // A quote that is never closed hides every later separator, so the rest of the text counts as
  // one word.
  return std::string_view::npos;
}

std::string UnquoteBytes(std::string_view word, uint32_t flags) {
  std::string_view quotes = QuoteSet(flags);
  std::string out;
  out.reserve(word.size());
  size_t pending = 0;
  char open = 0;
  for (char c : word) {
    if (c == '\\') {
      // The run is held back, because only the next character tells whether it stands before a
      // quote and may be halved.
      ++pending;
      continue;
    }
    bool isQuote = IsIn(quotes, c);
    bool drop = false;
    if (isQuote && pending % 2 == 0) {
      bool toggled = false;
      if (open == c) {
        open = 0;
        toggled = true;
      } else if (open == 0) {
        open = c;
        toggled = true;
      }
      // An escaped quote, or one of the other kind inside an open stretch, toggles nothing and is
      // kept even with kCmdDropQuotes.
      drop = toggled && (flags & kCmdDropQuotes) != 0;
    }
    // The parity was tested above, before the run is halved. Three backslashes and a quote become
    // one backslash and a literal quote; two become one backslash, and the quote still opens or
    // closes.
    if (isQuote && (flags & kCmdHalveBackslashes) != 0) pending /= 2;
    out.append(pending, '\\');
    pending = 0;
    if (!drop) out.push_back(c);
  }
  out.append(pending, '\\');
  return out;
}

std::string QuoteIfNeededBytes(std::string_view word, std::string_view separators, char quote) {
  std::string quotes(1, quote);
  // The search runs with no flags, so backslashes escape nothing here. A word that already carries
  // its quotes, such as "a b", shows no bare separator and is not wrapped again. An empty word is
  // wrapped, or it would vanish from the joined line.
  if (!word.empty() &&
      FindSeparatorBytes(word, separators, quotes, 0, 0) == std::string_view::npos) {
    return std::string(word);
  }
  std::string out;
  out.reserve(word.size() + 2);
  out.push_back(quote);
  out.append(word);
  out.push_back(quote);
  return out;
}

std::string QuoteBytes(std::string_view word, uint32_t flags) {
  // This flag wins over all the other quoting flags: nothing is escaped or doubled on this path.
  if ((flags & kCmdQuoteIfNeeded) != 0) return QuoteIfNeededBytes(word, kCmdSeparators, '"');
  if (word.empty()) return (flags & kCmdQuoteWhiteSpace) != 0 ? "\"\"" : "";
  std::string out;
  out.reserve(word.size() + 2);
  size_t backslashes = 0;
  bool needQuotes = false;
  for (char c : word) {
    if (c == '\\') {
      out.push_back(c);
      ++backslashes;
      continue;
    }
    if ((flags & kCmdQuoteWhiteSpace) != 0 && IsIn(kCmdSeparators, c)) needQuotes = true;
    if ((flags & kCmdDoubleAllBackslashes) != 0 || ((flags & kCmdEscapeQuotes) != 0 && c == '"')) {
      // The run is already in the output, so appending its length again doubles it, and the extra
      // one escapes the quote. `\"` has a run of one: two more are appended, giving three
      // backslashes and the quote.
      if (c == '"') ++backslashes;
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // A trailing run stands before the closing quote once the word is
  // wrapped, where a reader would take it as escaping that quote: double it
  // then, and always with every run doubled.
  if ((flags & kCmdDoubleAllBackslashes) != 0 || (needQuotes && (flags & kCmdEscapeQuotes) != 0)) {
    out.append(backslashes, '\\');
  }
  if (needQuotes) {
    out.insert(out.begin(), '"');
    out.push_back('"');
  }
  return out;
}

}  // namespace

void SplitCommandLine(StringArrayC* array, const StringC& text, uint32_t flags) {
  if (array == nullptr) return;
  array->RemoveAll();
  std::string bytes = text.ToStdString();
  // The view and every word cut from it point into bytes, which must therefore live until the loop
  // ends.
  std::string_view view(bytes);
  std::string_view quotes = QuoteSet(flags);
  size_t pos = 0;
  for (;;) {
    // Runs of separators are skipped as a whole, so they make no empty words. A quoted empty word
    // still counts as a word, because its quotes are not separators.
    size_t start = view.find_first_not_of(kCmdSeparators, pos);
    if (start == std::string_view::npos) return;
    size_t end = FindSeparatorBytes(view, kCmdSeparators, quotes, flags, start);
    std::string_view word =
        view.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    array->Append(StringC::FromUtf8(UnquoteBytes(word, flags)));
    if (end == std::string_view::npos) return;
    pos = end;
  }
}

StringArrayC* NewCommandLineArray(const StringC& text, uint32_t flags) {
  auto* array = new (std::nothrow) StringArrayC();
  // The caller owns the array, and gets null when there is no memory for it.
  if (array != nullptr) SplitCommandLine(array, text, flags);
  return array;
}

int32_t FindUnquotedSeparator(const StringC& text, const StringC& separators, const StringC& quotes,
                              uint32_t flags, int32_t after) {
  std::string bytes = text.ToStdString();
  // The scan starts with no quote open, whatever stands before this position. A negative `after`
  // searches from the first character.
  size_t start = after < 0 ? 0 : ByteIndex(bytes, after + 1);
  size_t found =
      FindSeparatorBytes(bytes, separators.ToStdString(), quotes.ToStdString(), flags, start);
  return found == std::string_view::npos ? -1 : CharIndex(bytes, found);
}

StringC UnquoteWord(const StringC& word, uint32_t flags) {
  return StringC::FromUtf8(UnquoteBytes(word.ToStdString(), flags));
}

StringC QuoteArgument(const StringC& word, uint32_t flags) {
  return StringC::FromUtf8(QuoteBytes(word.ToStdString(), flags));
}

StringC QuoteIfNeeded(const StringC& word, const StringC& separators, uint32_t quote) {
  // The helper works with a one-byte quote, so a character outside ASCII falls back to the double
  // quote.
  char q = quote < 0x80 ? static_cast<char>(quote) : '"';
  return StringC::FromUtf8(QuoteIfNeededBytes(word.ToStdString(), separators.ToStdString(), q));
}

StringC JoinCommandLine(const StringArrayC& arguments, uint32_t flags) {
  std::string line;
  for (uint32_t i = 0; i < arguments.Count(); ++i) {
    if (i > 0) line.push_back(' ');
    line += QuoteBytes(arguments.At(i)->ToStdString(), flags);
  }
  return StringC::FromUtf8(line);
}

StringC JoinWithSpaces(const StringArrayC& arguments) {
  std::string line;
  for (uint32_t i = 0; i < arguments.Count(); ++i) {
    if (i > 0) line.push_back(' ');
    line += arguments.At(i)->ToStdString();
  }
  return StringC::FromUtf8(line);
}

void SetOrAppend(StringArrayC* array, uint32_t index, const StringC& text) {
  if (array == nullptr) return;
  // An index beyond the count leaves no gap: with two entries, index 9 adds the text as entry 2.
  if (index < array->Count()) {
    *array->At(index) = text;
  } else {
    array->Append(text);
  }
}

std::vector<std::string> SplitProgramArguments(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < line.size() && blank(line[i])) ++i;
  if (i >= line.size()) return words;
  // The program word: quotes group, backslashes are plain.
  std::string program;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      // The quotes only switch the blank test and are not copied, so "C:\My Tools\x.exe" with its
      // quotes gives a program word with the blank and without the quotes.
      quoted = !quoted;
      continue;
    }
    if (!quoted && blank(c)) break;
    program.push_back(c);
  }
  words.push_back(std::move(program));
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string word;
    quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if (c == '\\') {
        size_t run = 0;
        while (i < line.size() && line[i] == '\\') {
          ++run;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          // After an even run the quote is left unread, so the next pass opens or closes a stretch
          // with it. `a\\"b c"` becomes `a\b c`.
          word.append(run / 2, '\\');
          if (run % 2 == 1) {
            word.push_back('"');
            ++i;
          }
        } else {
          word.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        // The pair gives one quote and the stretch stays open: "a""b" becomes a"b.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && blank(c)) break;
      word.push_back(c);
      ++i;
    }
    // The word is added even when empty, so a bare "" reaches the program as an empty argument.
    words.push_back(std::move(word));
  }
  return words;
}
