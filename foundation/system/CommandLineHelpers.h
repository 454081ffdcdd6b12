// Splitting a command line into words, and reading option switches.
//
// GetOpt reads switches in the manner of getopt, with "-" and "/" both as
// switch characters. Because on Linux "/" also starts every absolute path,
// a word that starts with "/" is a switch only when it is exactly "/" and a
// declared option letter ("/o", "/q"); its value, when the letter takes
// one, is the next word. Any other word starting with "/" ("/tmp/x",
// "/oname=value", "/x" for an undeclared x) is a plain argument and ends
// the switches. Words starting with "-" behave as usual: grouped letters
// ("-ab"), attached values ("-tmachine"), "--" ends the switches. A switch
// value is taken as it is, whatever it starts with ("-o /tmp/x"). To give
// a plain argument that looks like a switch, put "--" before it.
#pragma once

// Splits text in place into words; table (when not null) receives a
// pointer to each word and a final null entry. Words are separated by runs
// of separator characters outside double quotes; a double quote toggles
// quoting and is removed; a backslash keeps itself and the next character,
// which loses any special meaning; a separator as the first character gives
// one empty first word; a non-empty last word counts. *count (when count is
// not null) is increased by the number of words. Returns the new count, or
// -1, changing nothing, when table is given and tableSize entries cannot
// hold the words and the final null. With a null table nothing is written:
// the count alone is computed.
int SplitArguments(int* count, char** table, int tableSize, const char* separators, char* text);

// The process-wide state of GetOpt.
struct GetOptStateT {
  int index = 1;             // the word read next
  char* argument = nullptr;  // the value of the option just returned
  int option = 0;            // the option character just read
  char lastSwitch = 0;       // the switch character of the current word
  const char* scan = "";     // the rest of the current word
};

constexpr char kGetOptSwitches[] = "-/";
constexpr char kGetOptArgumentMarker = ':';
constexpr int kGetOptError = '?';

GetOptStateT& GetOptState();
// Starts over at word 1.
void ResetGetOpt();

// The next option letter of argv; options are the letters, each followed
// by ":" when it takes a value. Returns the letter (its value in
// GetOptState().argument), '?' for an undeclared letter or a missing value,
// and -1 at the first plain argument (GetOptState().index names it) or the
// end of argv.
int GetOpt(int argc, char* const* argv, const char* options);
