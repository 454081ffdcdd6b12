// Names from outside composed into file names.
//
// The agent names its files and their places on the server after the
// account and the machine ("$(UserId) on $(MachineId) at ..."). Those
// names come from outside: an account may be called "h8n/../../x"
// (useradd --badname), a captured machine "z:h8n". Composed into a file
// name, each is one path component whatever it holds: its separators and
// a drive prefix are replaced, never resolved, so the file stays in the
// folder its name is meant for, on the machine and on the server.
//
// The options holding such names: "UserName", "UserId",
// "UserAccountName", "UserLogonDomain", "MachineName", "MachineId",
// "ComputerName", "ComputerDNSName", "ComputerDomain" and
// "FullQualifiedDomainName" (names compare ignoring ASCII case). Every
// place that expands a file name or an upload rule's text expands them
// through ExpandFileNameText.
#pragma once

#include <string>
#include <string_view>

#include "common/text/StringC.h"

class EnvPreferencesC;

// True for an option whose value is an account's or a machine's name.
bool IsOutsideNameOption(std::string_view name);

// value as one path component: every "/" and "\" becomes "_", a drive
// prefix (a letter and ":" at its start) loses its ":" to "_", and a value
// that is "." or ".." becomes "_" or "__". Anything else stays.
std::string AsOnePathComponent(std::string value);

// text with its $(Name) references expanded as preferences expands them
// (ExpandText), except that the whole expansion of each option named
// above is one path component (AsOnePathComponent).
StringC ExpandFileNameText(EnvPreferencesC& preferences, const StringC& text);
