// Splitting a Windows-shaped file name into its parts, without touching the
// file system.
//
// "\" and "/" both separate; ":" separates only right after a drive letter
// (elsewhere it is part of the component); runs of separators count as one.
// The long-name prefix "\\?\" is dropped ("\\?\UNC\server\share" is the
// UNC name "\\server\share"); "\\.\" names a device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class WindowsNameKindE {
  kEmpty,          // ""
  kRelative,       // "a\b"
  kDriveRelative,  // "C:a\b" (relative to the drive's current folder)
  kDriveAbsolute,  // "C:\a\b"
  kRooted,         // "\a\b" (no drive)
  kUnc,            // "\\server\share\a"
  kDevice,         // "\\.\PhysicalDrive0"
};

struct WindowsNameT {
  WindowsNameKindE kind = WindowsNameKindE::kEmpty;
  char drive = 0;      // upper-case letter for the two drive kinds
  std::string server;  // UNC server (may be empty for a malformed name)
  std::string share;   // UNC share (empty when the name stops at the server)
  // The components after the drive, root or share; empty ones dropped,
  // "." and ".." kept as they are.
  std::vector<std::string> components;
};

WindowsNameT ParseWindowsName(std::string_view name);
