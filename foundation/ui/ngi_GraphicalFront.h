// The seam through which the program's front (tracker/track/TrkTrackerGUIC)
// gets the graphical interaction manager, whose layer (ui/) sits above it.
//
// The ui layer installs a maker at start-up (InstallUserInterface, called
// by the program's main); a process without it (tests of lower layers, a
// program built without ui/) gets no front, and its caller keeps the
// headless stand-in (HeadlessInteractionManagerC).
#pragma once

#include <cstdint>

#include "common/text/StringC.h"

class ngi_InteractionManagerI;

// The graphical manager together with the process-wide state it runs on
// (fonts, metrics, the windows' shared pointers). The state outlives every
// manager made from it: delete the manager first, then the front, which
// deletes the fonts.
class ngi_GraphicalFrontI {
 public:
  virtual ~ngi_GraphicalFrontI() = default;
  // A new manager (the caller owns it) with the title of its main window.
  virtual ngi_InteractionManagerI* CreateManager(const StringC& title) = 0;
  // Whether the windows are to be shown (1) or not (0).
  virtual void SetWindowVisible(uint32_t visible) = 0;
  // The main window of the last manager made, or null.
  virtual void* GetMainWindow() = 0;
};

// Makes a front for the program's instance handle; null when it cannot.
using ngi_GraphicalFrontMakerT = ngi_GraphicalFrontI* (*)(void* instanceHandle);

// Installs the maker (null removes it); returns the previous one.
ngi_GraphicalFrontMakerT ngi_SetGraphicalFrontMaker(ngi_GraphicalFrontMakerT maker);
// A new front from the installed maker; null when none is installed.
ngi_GraphicalFrontI* ngi_MakeGraphicalFront(void* instanceHandle);
