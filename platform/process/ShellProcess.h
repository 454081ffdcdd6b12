// Whether a user's shell runs on the machine: the program named by the
// "shell" value of the Winlogon key, found among the running processes.
//
// With IsInputDesktopCurrent (os/window/Window.h) it tells a dialog whether
// anyone can answer it: with neither, a dialog answers itself.
#pragma once

// True when the value "shell" below HKEY_LOCAL_MACHINE
// "Software\Microsoft\Windows NT\CurrentVersion\Winlogon" names a program
// (its file name, compared ignoring case) that a running process has;
// false when the value is missing or empty or no such process runs. On a
// platform other than the NT family: true.
bool IsShellProcessRunning();
