// The check that keeps an upload from sending files into the folder they
// come from: when this computer is the server of the upload location and
// the location's web or FTP virtual folder (or share) is the parent of the
// upload directory, the upload paths log a warning and send nothing.
//
// The virtual folders come from the web and FTP servers' "Virtual Roots"
// registry values ("<folder>,<user>,<access flags>"); the server's
// administration objects and the share table are not reachable here, so
// shares never match. The check also needs the administration script
// ("<install folder>\Common\adsutil.vbs") to be present, as on a server
// installation.
#pragma once

#include <string>

#include "common/text/StringC.h"

// Access to the local server's virtual folders.
class UplIisAccessC {
 public:
  // Holds path when the administration objects are present (never here):
  // false, nothing held.
  bool SetScriptPath(const StringC& path);
  // The property ("Path" or "AccessFlags") of the virtual folder at the
  // metabase path ("W3SVC/1/Root/<name>" or "MSFTPSVC/1/Root/<name>"), from
  // the Virtual Roots registry values. False when there is none.
  bool GetProperty(const StringC& metabasePath, const StringC& property, StringC* value);
  bool GetPropertyRegistry(const StringC& metabasePath, const StringC& property, StringC* value);
  // The folder of a share of this computer: the share table is not
  // available, so false with the empty text.
  bool GetSharePath(const StringC& share, StringC* folder);

 private:
  StringC scriptPath_;
};

// Whether path names an existing file that is neither a directory nor a
// device.
bool IsExistingPlainFile(const char* path);

// Whether the location's host names this computer: computerName (its DNS
// name) starts with host, ignoring case, and ends there or goes on with a
// '.'.
bool UplHostIsThisComputer(const std::string& host, const std::string& computerName);
