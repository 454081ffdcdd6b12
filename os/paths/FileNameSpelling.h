// How the bytes of a file name on Linux become the agent's text, and back.
//
// A Linux file name is bytes; the agent's texts are UTF-8, and its
// documents XML, which carry characters only, and not all of them. A name
// that is UTF-8 of characters XML carries is its own text (tab, line feed
// and carriage return included: an attribute carries them as character
// references). Each other byte of a name is spelled as U+FFFD, the
// replacement character, followed by the byte's value in two upper-case
// hexadecimal digits: a byte that begins no well-formed UTF-8 sequence (a
// byte of Latin-1 text, or of an overlong form, a surrogate or a value
// beyond U+10FFFF), a control character other than those three ("\x01" is
// "\u{FFFD}01"), and each of the three bytes of U+FFFE and U+FFFF.
// "caf\xE9.txt" is "caf\u{FFFD}E9.txt". Two names that differ only in such
// bytes keep different texts, no cleaning of a text for XML makes it
// another name's, and a text reads back to the very bytes.
//
// Read back, U+FFFD followed by two hexadecimal digits (of either case) of
// a value from 80 to FF, or of such a control character, is that byte;
// everything else is itself. So that no name's text reads back as another
// name, a U+FFFD that a name itself holds right before two such digits is
// spelled too, as its three bytes ("\u{FFFD}EF\u{FFFD}BF\u{FFFD}BD").
// Every other name of characters XML carries is unchanged.
#pragma once

#include <string>
#include <string_view>

// True when the name's bytes are its text as they stand (the usual case:
// well-formed UTF-8 of characters XML carries, without a U+FFFD that needs
// spelling).
bool FileNameIsItsOwnText(std::string_view bytes);

// The text of a file name's bytes (see above).
std::string FileNameTextOfBytes(std::string_view bytes);

// True when text holds a spelled byte (a U+FFFD with two hexadecimal digits
// of a spelled byte after it), which FileNameBytesOfText turns back.
bool FileNameTextHasSpelledBytes(std::string_view text);

// The bytes of a file name's text: each spelled byte turned back, all other
// text as it is.
std::string FileNameBytesOfText(std::string_view text);
