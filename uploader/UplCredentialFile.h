// The upload credentials file: pairs of user name and password that a tool
// outside the agent writes, so they need not stand in the registry. The
// file is a sequence of 128-byte records, a 64-byte user block and a 64-byte
// password block, each encrypted on its own with AES-256-CBC without
// padding under the same key and the same initialisation vector. A
// block's text is its bytes up to the first zero byte, in the ANSI code
// page. The agent reads the file and never writes it.
//
// A pair may name the server it is for, as a .netrc entry names its
// machine: in the user block, after the zero byte that ends the user
// name, the server's text up to the next zero byte ("https://host",
// "ftp://host:2121", "host"; see UplCredentialServerFits). A block whose
// bytes after the user name are all zero, as every file written before
// names none, names no server. A password goes only to the servers its
// pair is for: at a location that some pair names, only those pairs are
// tried; elsewhere only the pairs that name no server.
//
// The key is the first 32 bytes of the key text (option UploadCredFileKey,
// else the default key text), zero-padded. The default key text and the IV
// are those of the tool that writes the files; here they are settings of
// section "Security" of the preference file (never options of the
// environment), so a site can choose its own:
//   UploadCredFilePassPhrase / UploadCredFilePassPhraseFile   default key text
//   UploadCredFileIV / UploadCredFileIVFile                   IV, 32 hex digits
// each unset or empty one taking the built-in value, each "...File" naming a
// plain file of mode 0600 owned by the account that runs the agent (see
// config/secrets/lsc_PassPhrase.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/StringC.h"
#include "config/secrets/lsc_PassPhrase.h"

class StringArrayC;

inline constexpr char kCredFileKeySetting[] = "UploadCredFilePassPhrase";
inline constexpr char kCredFileKeyFileSetting[] = "UploadCredFilePassPhraseFile";
inline constexpr char kCredFileIvSetting[] = "UploadCredFileIV";
inline constexpr char kCredFileIvFileSetting[] = "UploadCredFileIVFile";

inline constexpr int kCredBlockSize = 64;
inline constexpr int kCredRecordSize = 2 * kCredBlockSize;

// The default key text and the IV as the settings give them. Returns 0, a
// pass-phrase file's refusal (posted when post is true), or
// kUplCredFileKeyInvalid (posted likewise) for an IV that is not 32 hex
// digits. lookup null: the preference file.
[[nodiscard]] uint32_t UplReadCredentialSettings(std::string* defaultKey, uint8_t iv[16], bool post,
                                                 lsc_PreferenceLookupT lookup = nullptr);

// Decrypts one 64-byte block under the key text (its first 32 bytes,
// zero-padded) and iv into text: the bytes up to the first zero byte, NUL
// terminated; false, text empty, when the cipher fails. With after given,
// *after is what follows that zero byte up to the block's end, its
// trailing zero bytes left out (empty for a block padded with zeros).
// Every intermediate copy of key and plain bytes is wiped; the caller
// wipes text.
bool UplDecryptCredentialBlock(const uint8_t block[kCredBlockSize], const char* keyText,
                               const uint8_t iv[16], char text[kCredBlockSize + 1],
                               std::string* after = nullptr);

// Whether a location (a URL text) is on the server a pair names. The
// name is "[scheme://]host[:port]" (a path after it is not looked at):
// the host must be the location's (letter case aside, an international
// name in either form); a scheme, the location's; a port, the location's
// (the scheme's default when the location names none); a scheme without
// a port stands for the scheme's default port. A bare host is that host
// on any scheme and port. False for a name that is none of these.
bool UplCredentialServerFits(std::string_view named, std::string_view location);
// Whether text reads as such a server name.
bool UplIsCredentialServerName(std::string_view text);

// Reads every pair of the file at path (a Windows-shaped or Linux name)
// under keyText (the expanded UploadCredFileKey in the ANSI code page;
// empty: the default key text) into users, passwords and servers (the
// server each pair names, empty for none), in file order. A pair whose
// user name or password decrypts to bytes that are no text (control
// characters) is left out with a warning naming it: the file was written
// with another key, or is no credentials file. Logs "Load upload
// credentials file". Returns 0; kUplCredFileOpenFailed (logged) when the
// file cannot be opened; kUplCredFileEmpty (logged) when it holds no
// whole record; kUplCredFileNotText when no pair decrypts to text; or the
// settings' failure. A failure of the file is the upload's cause, naming
// the file and what is wrong with it. lookup null: the preference file.
[[nodiscard]] int32_t UplReadCredentialFile(const StringC& path, const std::string& keyText,
                                            StringArrayC* users, StringArrayC* passwords,
                                            StringArrayC* servers,
                                            lsc_PreferenceLookupT lookup = nullptr);

// The credentials-file hook: UplReadCredentialFile with the key text of the
// active preference store (the current environment's when no run is
// active).
[[nodiscard]] int32_t UplReadCredentials(const StringC& path, StringArrayC* users,
                                         StringArrayC* passwords, StringArrayC* servers);

// The pairs (indexes into servers) that may be tried at location: those
// that name its server when any does, else those that name none.
std::vector<uint32_t> UplCredentialPairsFor(const StringArrayC& servers, std::string_view location);
