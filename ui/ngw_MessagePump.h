// The message pump of the graphical user interface: every modal wait and
// every pass over pending messages goes through ngw_DispatchOneMessage,
// which applies the GUI state's accelerator routing first.
#pragma once

#include <cstdint>
#include <string>

#include "os/window/WindowTypes.h"

// Takes out and dispatches the messages waiting for window (null: every
// window of the thread and the thread's own) until none is left.
void ngw_PumpPendingMessages(HWND window);
// With the GUI state's accelerator window and table both set, a message
// the table translates is finished; otherwise TranslateMessage and
// DispatchMessageA.
void ngw_DispatchOneMessage(const MSG* msg);
// Serves every window of the thread for milliseconds, through a one-shot
// thread timer. True when the time ran out; false when the timer could not
// be set or the wait ended early (a quit message, which is posted again
// with exit code 1, or a failed GetMessageA).
bool ngw_ModalWait(uint32_t milliseconds);

// Fits text into the width of rect, breaking lines at white space and
// after single path separators (not at the start, not after ':', not
// inside a doubled separator), so paths and URLs wrap between their
// levels; lines are as high as "0". Draws unless calcOnly (which sets
// rect.bottom); showPrefix lets '&' mark a mnemonic. When wrapped is
// given it receives the text as drawn, lines ending in line feeds (the
// last without). Returns the height used.
int ngw_DrawWrappedText(HDC dc, const char* text, RECT* rect, bool calcOnly, bool showPrefix,
                        std::string* wrapped);
