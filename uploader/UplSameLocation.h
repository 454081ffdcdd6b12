// The check that keeps an upload from sending files into the folder they
// come from: when this computer is the server of the upload location and
// the location's web or FTP virtual folder (or share) is the parent of the
// upload directory, the upload paths log a warning and send nothing.
//
// The virtual folders come from the web and FTP servers' "Virtual Roots"
// registry values ("<folder>,<user>,<access flags>"), the shares from the
// share table ("netapi32.dll" NetShareGetInfo). The server's administration
// objects are not reachable here, so the administration script is never
// run; the check still needs it ("<install folder>\Common\adsutil.vbs")
// to be present, as on a server installation.
#pragma once

#include <memory>
#include <string>

#include "common/text/StringC.h"

class DynLoadC;

// Access to the local server's virtual folders, shares and services.
class UplIisAccessC {
 public:
  // Loads the share table ("netapi32") and the administration objects
  // ("activeds", absent here).
  UplIisAccessC();
  ~UplIisAccessC();
  UplIisAccessC(const UplIisAccessC&) = delete;
  UplIisAccessC& operator=(const UplIisAccessC&) = delete;

  // Holds path when the administration objects are present and path names
  // an existing plain file; false, nothing held, otherwise.
  bool SetScriptPath(const StringC& path);
  // The property ("Path" or "AccessFlags") of the virtual folder at the
  // metabase path ("W3SVC/1/Root/<name>" or "MSFTPSVC/1/Root/<name>"), from
  // the Virtual Roots registry values. False when there is none.
  bool GetProperty(const StringC& metabasePath, const StringC& property, StringC* value);
  bool GetPropertyRegistry(const StringC& metabasePath, const StringC& property, StringC* value);
  // The folder of a share of this computer (Windows-shaped, as the share
  // table states it); false with the empty text when there is no such
  // share or no share table.
  bool GetSharePath(const StringC& share, StringC* folder);
  // Runs the administration script: cscript.exe "<script>" //B //Nologo
  // <action> "<metabase path>" ["<value>"], started without a shell and
  // awaited; true when it exits with 0. False without a script, or when
  // an argument holds a double quote.
  bool RunScript(const StringC& action, const StringC& metabasePath, const StringC& value);
  // Stops and starts the FTP and (then) the web service as asked: through
  // the script with the administration objects, else "net stop" and
  // "net start". With neither asked nothing runs and the answer is true.
  bool RestartServices(bool ftp, bool web);
  // "net start <name>" and "net stop <name>": services are not
  // controlled that way on Linux, so nothing is started and the answer is
  // false.
  bool StartService(const StringC& name);
  bool StopService(const StringC& name);

 private:
  StringC scriptPath_;
  std::unique_ptr<DynLoadC> netapi_;
  void* netShareGetInfo_ = nullptr;
  std::unique_ptr<DynLoadC> activeds_;
  void* adsGetObject_ = nullptr;
};

// Whether path names an existing file that is neither a directory nor a
// device.
bool IsExistingPlainFile(const char* path);

// Whether the location's host names this computer: computerName (its DNS
// name) starts with host, ignoring case, and ends there or goes on with a
// '.'.
bool UplHostIsThisComputer(const std::string& host, const std::string& computerName);
