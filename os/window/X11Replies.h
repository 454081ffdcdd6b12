// The questions the desktop display asks its X server while its windows
// are up, and the reading of the server's replies: requests built in the
// client's byte order (the order Xlib sends its own in, this machine's),
// replies read from their bytes, which come from outside (every length a
// reply states is checked against what came). Kept apart from the display
// library, which sends them (os/window/x11/PendingReplies.h), so that
// tests and fuzzers read them without a display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The requests the display asks this way.
namespace xrequest {
// GetProperty of up to longLength 32-bit items of the type.
std::string GetProperty(uint32_t window, uint32_t property, uint32_t type, uint32_t longLength);
// GrabPointer with the events given, and GrabKeyboard, both asynchronous
// modes, at CurrentTime.
std::string GrabPointer(uint32_t window, uint16_t eventMask);
std::string GrabKeyboard(uint32_t window);
std::string GetSelectionOwner(uint32_t selection);
// RandR's GetMonitors (active ones) of the root window, and Xinerama's
// QueryScreens; major: the extension's opcode.
std::string RandrGetMonitors(int major, uint32_t root);
std::string XineramaQueryScreens(int major);
// What the display's opening asks: an extension, an atom (made where the
// server has none of the name), where the pointer is, and RandR's
// version (the client's 1.5); RandR's SelectInput asks nothing.
std::string QueryExtension(std::string_view name);
std::string InternAtom(std::string_view name);
std::string QueryPointer(uint32_t window);
std::string RandrQueryVersion(int major);
std::string RandrSelectInput(int major, uint32_t window, uint16_t mask);
}  // namespace xrequest

// A rectangle on the root window, as the server tells a monitor or head.
struct RootRectT {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool primary = false;
};

// The monitors of a GetMonitors reply, or the heads of a QueryScreens
// reply; none for a reply too short for what it says it holds.
std::vector<RootRectT> ParseMonitorsReply(std::string_view reply);
std::vector<RootRectT> ParseScreensReply(std::string_view reply);
// The 32-bit items of a GetProperty reply of the type (format 32); none
// for another type or format, or a reply that does not hold them all.
std::vector<uint32_t> ParsePropertyReply(std::string_view reply, uint32_t type);
// A grab's status (0: taken; 1 held by another client, 2 invalid time,
// 3 not viewable, 4 frozen); -1 for a reply too short.
int ParseGrabReply(std::string_view reply);
// The owner of a GetSelectionOwner reply (0: none, or a reply too short).
uint32_t ParseSelectionOwnerReply(std::string_view reply);
// An extension as QueryExtension tells it (major 0: not there).
struct X11ExtensionT {
  int major = 0;
  int firstEvent = 0;
};
X11ExtensionT ParseQueryExtensionReply(std::string_view reply);
// The atom of an InternAtom reply (0: a reply too short).
uint32_t ParseInternAtomReply(std::string_view reply);
// The pointer on the root window as QueryPointer tells it; false for a
// reply too short or a pointer on another screen.
bool ParseQueryPointerReply(std::string_view reply, int32_t* x, int32_t* y);
// The version of RandR's QueryVersion reply (major * 100 + minor; 0: a
// reply too short).
int ParseRandrVersionReply(std::string_view reply);
