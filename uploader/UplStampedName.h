// A file whose name the location holds already (another run's file: the
// analysis of another account's run of the machine, whose stamp no run of
// this account can know, or a twin machine's inventory of the same name
// and second) takes the next second's name instead of replacing it: the
// name's shape stays what servers and peers read.
#pragma once

#include <string>

#include "common/text/StringC.h"

class EnvPreferencesC;
class FileNameC;
class FileServiceI;

// name with the last stretch of it that is a time stamp in format (one
// that strftime writes back as it stands) made the stamp of the next
// second whose text differs; false when name holds no such stamp.
bool NextStampedName(const std::string& name, const std::string& format, std::string* next);

// The format the run's time stamps are written in: DateTimeFormat, else
// "%Y%m%dT%H%M%S".
std::string StampFormat(EnvPreferencesC& store);

// How many names after the first a file may try before it stays for a
// later upload.
constexpr int kMostStampedNames = 60;

// Renames *file (a name in the working directory) to its next stamped
// name that no file there has; false (nothing renamed) when there is
// none within kMostStampedNames or the rename fails.
bool MoveToNextStampedName(FileServiceI& files, const std::string& format, FileNameC* file);

// Logs what the copies since the last call noticed at the location (a
// server that replaced a file, a file found with this file's own bytes,
// an FTP server that refused a rename).
void LogKeptNameNotices();
