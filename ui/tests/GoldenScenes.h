// The scenes of the golden pictures (tests/fixtures/ui/<name>.png), built
// once here so that the headless tests and the desktop display's tests
// draw the very same windows.
#pragma once

#include "os/window/WindowTypes.h"

class ngw_ChildMsgBoxC;
class ngw_GUIStateC;
class ngw_InteractionManagerC;
class ngw_ProgressInteractionC;

namespace uitest {

// "progress-screen": the progress screen in the middle of a transfer
// (titles, three steps with the third current, a sub-step, the bar at 35%
// and the detail text, which shows the screen).
void ShowGoldenTransfer(ngw_ProgressInteractionC* progress);
// "main-window": stub children of known sizes and colours in the main
// window's slots.
void PlaceGoldenStubs(HWND mainWindow);
// "yes-no-box": a Yes/No question of kind 5 with a heading, No the default
// answer (4); the caller runs it.
ngw_ChildMsgBoxC* MakeGoldenYesNoBox(ngw_GUIStateC* state, ngw_InteractionManagerC* manager);

}  // namespace uitest
