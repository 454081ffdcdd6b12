// Command-line words: a command line split into its words and words joined
// back into a command line, under one word of flags that chooses the quote
// characters, what a backslash does and how words are quoted.
//
// Separators are blank, tab, carriage return and line feed. Texts are
// StringC; indexes count characters. The separators, quotes and backslash
// are ASCII, so the work is done on the UTF-8 bytes, where no byte of a
// longer character can be mistaken for one of them.
//
// Beside the flag-driven functions, SplitProgramArguments derives the
// argument vector a child program receives from a joined command line,
// with the rules of the Windows C runtime (quotes and backslashes before
// quotes), because a Windows child gets one command line that its runtime
// splits again, while a Linux child gets the vector itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"

// Quote characters are the double and the single quote; without it only
// the double quote.
constexpr uint32_t kCmdQuoteSingleToo = 0x1;
// A backslash escapes any following character when looking for separators.
constexpr uint32_t kCmdBackslashEscapesAll = 0x2;
// A backslash escapes a following quote character when looking for
// separators.
constexpr uint32_t kCmdBackslashEscapesQuote = 0x4;
// UnquoteWord drops the quotes that open and close a quoted stretch.
constexpr uint32_t kCmdDropQuotes = 0x10;
// UnquoteWord halves a run of backslashes that stands before a quote.
constexpr uint32_t kCmdHalveBackslashes = 0x20;
// QuoteArgument quotes only when needed (QuoteIfNeeded).
constexpr uint32_t kCmdQuoteIfNeeded = 0x100;
// QuoteArgument wraps a word holding white space in double quotes; an empty
// word becomes two double quotes.
constexpr uint32_t kCmdQuoteWhiteSpace = 0x200;
// QuoteArgument doubles every run of backslashes (one more before a quote).
constexpr uint32_t kCmdDoubleAllBackslashes = 0x400;
// QuoteArgument doubles a run of backslashes before a double quote and puts
// one more before the quote.
constexpr uint32_t kCmdEscapeQuotes = 0x800;

// " \t\r\n"
extern const char kCmdSeparators[];

// Empties array and appends the words of text, each through UnquoteWord.
void SplitCommandLine(StringArrayC* array, const StringC& text, uint32_t flags);
// A new array holding the words of text.
StringArrayC* NewCommandLineArray(const StringC& text, uint32_t flags);

// The index of the first separator after index `after` that stands outside
// quotes and is not escaped; -1 when there is none.
int32_t FindUnquotedSeparator(const StringC& text, const StringC& separators, const StringC& quotes,
                              uint32_t flags, int32_t after);
// The word without its quoting, as the flags say.
StringC UnquoteWord(const StringC& word, uint32_t flags);
// Each argument through QuoteArgument, joined by single blanks.
StringC JoinCommandLine(const StringArrayC& arguments, uint32_t flags);
StringC QuoteArgument(const StringC& word, uint32_t flags);
// The word unchanged when it is not empty and holds no separator outside
// quotes; otherwise the word between two quote characters, nothing escaped.
StringC QuoteIfNeeded(const StringC& word, const StringC& separators, uint32_t quote);
// The entries joined by single blanks, without quoting.
StringC JoinWithSpaces(const StringArrayC& arguments);
// Replaces the entry at index, or appends text when index is not below the
// count.
void SetOrAppend(StringArrayC* array, uint32_t index, const StringC& text);

// The argument vector a Windows C runtime makes of commandLine (UTF-8): the
// program word ends at the first blank outside double quotes and loses its
// quotes (backslashes are plain there); in every later word 2n backslashes
// before a double quote give n backslashes and the quote opens or closes a
// quoted stretch, 2n+1 give n backslashes and a literal quote, other
// backslashes are plain, and "" inside a quoted stretch is a literal quote.
std::vector<std::string> SplitProgramArguments(std::string_view commandLine);
