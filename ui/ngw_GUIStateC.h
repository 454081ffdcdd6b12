// ngw_GUIStateC: the process-wide state of the graphical user interface:
// the module's instance handle, the three user-interface fonts and their
// metrics, the default dialog size, the accelerator routing of the message
// pump, and the pointers through which the windows find each other.
//
// One instance, embedded in the program's front (through the graphical
// front, foundation/ui/ngi_GraphicalFront.h); its constructor makes it the
// one the message pump reads (ngw_GetGUIState). Everything runs on the GUI
// thread.
#pragma once

#include <cstdint>

#include "os/window/WindowTypes.h"

class ngi_StringManagerI;
class ngw_DialogHolderC;
class ngw_ButtonWindowC;

class ngw_GUIStateC {
 public:
  // Measures the stock font and makes the fonts (the face "Tahoma" when
  // the system has a family of exactly that name, else "MS Sans Serif").
  ngw_GUIStateC();
  // Forgets itself as the process's state; the fonts stay until DeleteFonts.
  ~ngw_GUIStateC();
  ngw_GUIStateC(const ngw_GUIStateC&) = delete;
  ngw_GUIStateC& operator=(const ngw_GUIStateC&) = delete;

  // Deletes the three fonts.
  void DeleteFonts();

  HINSTANCE instance = nullptr;
  HWND mainWindow = nullptr;
  // When positive, a dialog answers itself with its default answer after
  // this many seconds.
  int32_t autoAnswerSeconds = 0;
  uint32_t windowVisible = 1;
  HFONT normalFont = nullptr;
  HFONT boldFont = nullptr;
  HFONT largeBoldFont = nullptr;
  int32_t normalCharWidth = 0;
  int32_t normalLineHeight = 0;
  int32_t boldCharWidth = 0;
  int32_t boldLineHeight = 0;
  int32_t largeCharWidth = 0;
  int32_t largeLineHeight = 0;
  int32_t dialogWidth = 0;
  int32_t dialogHeight = 0;
  HACCEL accelTable = nullptr;
  HWND accelWindow = nullptr;
  ngi_StringManagerI* stringManager = nullptr;
  ngw_DialogHolderC* dialogHolder = nullptr;
  ngw_ButtonWindowC* buttonBar = nullptr;
  HWND currentDialog = nullptr;
  HWND progressScreen = nullptr;
  uint32_t modalActive = 0;
};

// The state the pump reads: the one constructed last, null when none.
ngw_GUIStateC* ngw_GetGUIState();
