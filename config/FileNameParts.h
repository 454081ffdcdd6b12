// Names from outside composed into file names.
//
// The agent names its files and their places on the server after the
// account and the machine ("$(UserId) on $(MachineId) at ..."). Those
// names come from outside: an account may be called "h8n/../../x"
// (useradd --badname), a captured machine "z:h8n". Composed into a file
// name, each is one path component whatever it holds: its separators and
// colons are escaped, never resolved, so the file stays in the folder its
// name is meant for, on the machine and on the server; and the escape
// keeps names apart, so two accounts or machines never share a file name.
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

// value as one path component: every "/", "\\", ":" and "%", and every
// control byte (0x01 to 0x1F, 0x7F), becomes "%" and its two upper-case
// hexadecimal digits ("ann/b" gives "ann%2Fb", "c:x" gives "c%3Ax", "50%"
// gives "50%25", "ann\x01b" gives "ann%01b"), and a value that is "." or
// ".." becomes "%2E" or "%2E%2E". Anything else stays, so a name without
// these characters is its own component. Different values give different
// components: reading each "%XX" back as its byte gives the value again.
std::string AsOnePathComponent(std::string value);

// text with its $(Name) references expanded as preferences expands them
// (ExpandText), except that the whole expansion of each option named
// above is one path component (AsOnePathComponent). This is the one way
// a name becomes part of a path: the file names, and the folders of an
// upload rule, where the file waits (config/UploadFolders.h) and where it
// goes at the server.
StringC ExpandFileNameText(EnvPreferencesC& preferences, const StringC& text);

// ExpandFileNameText for a text that is a URL: each name's component is
// written as segment writes it for the URL's path (percent-encoded), so
// the server reads that one component back, whatever the name holds.
StringC ExpandFileNameText(EnvPreferencesC& preferences, const StringC& text,
                           std::string (*segment)(std::string_view component));
