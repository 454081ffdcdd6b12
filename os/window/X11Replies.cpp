// The desktop display's questions and the reading of their replies
// (X11Replies.h).
#include "os/window/X11Replies.h"

#include <cstring>

namespace {

// Builds X11 requests as raw bytes and picks the wanted fields out of the replies. The builders in
// xrequest start with Head, which writes the opcode and the length, then append the fields in wire
// order with the Put helpers; the length given to Head has to match what is appended, or the
// server would misread what follows. The Parse functions take a whole reply, its 32-byte head
// included, and check its size before reading. Nothing is sent or kept here, so pairing a reply
// with its request is up to the caller.
void Put8(std::string* to, uint8_t value) { to->push_back(static_cast<char>(value)); }
void Put16(std::string* to, uint16_t value) {
  to->append(reinterpret_cast<const char*>(&value), sizeof value);
}
void Put32(std::string* to, uint32_t value) {
  to->append(reinterpret_cast<const char*>(&value), sizeof value);
}
// A request's first four bytes: its opcode, the byte beside it, and its
// length in 32-bit units.
std::string Head(uint8_t opcode, uint8_t data, uint16_t words) {
  std::string request;
  Put8(&request, opcode);
  Put8(&request, data);
  Put16(&request, words);
  return request;
}

// Copies with memcpy because a field inside the view need not be aligned. It checks no bounds: the
// caller must have made sure that four bytes are there from at on.
uint32_t Read32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}
uint16_t Read16(std::string_view bytes, size_t at) {
  uint16_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

constexpr size_t kReplyHead = 32;
// The core requests asked (Xproto.h's numbers).
constexpr uint8_t kInternAtom = 16;
constexpr uint8_t kGetProperty = 20;
constexpr uint8_t kQueryPointer = 38;
constexpr uint8_t kQueryExtension = 98;
constexpr uint8_t kGetSelectionOwner = 23;
constexpr uint8_t kGrabPointer = 26;
constexpr uint8_t kGrabKeyboard = 31;
// RandR's GetMonitors and Xinerama's QueryScreens.
constexpr uint8_t kRandrQueryVersion = 0;
constexpr uint8_t kRandrSelectInput = 4;
constexpr uint8_t kRandrGetMonitors = 42;
constexpr uint8_t kXineramaQueryScreens = 5;
// A grab's mode that freezes nothing, and the server's current time.
constexpr uint8_t kGrabModeAsync = 1;
constexpr uint32_t kCurrentTime = 0;

}  // namespace

namespace xrequest {

std::string GetProperty(uint32_t window, uint32_t property, uint32_t type, uint32_t longLength) {
  // Six words: the head, window, property, type, offset and length. The 0 beside the opcode is the
  // delete flag, so the property stays on the server after it is read.
  std::string request = Head(kGetProperty, 0, 6);
  Put32(&request, window);
  Put32(&request, property);
  Put32(&request, type);
  Put32(&request, 0);
  Put32(&request, longLength);
  return request;
}

std::string GrabPointer(uint32_t window, uint16_t eventMask) {
  // The 0 beside the opcode turns owner-events off, so pointer events are reported to the grab
  // window.
  std::string request = Head(kGrabPointer, 0, 6);
  Put32(&request, window);
  Put16(&request, eventMask);
  Put8(&request, kGrabModeAsync);
  Put8(&request, kGrabModeAsync);
  Put32(&request, 0);  // confined nowhere
  Put32(&request, 0);  // the window's cursor
  Put32(&request, kCurrentTime);
  return request;
}

std::string GrabKeyboard(uint32_t window) {
  std::string request = Head(kGrabKeyboard, 0, 4);
  Put32(&request, window);
  // The time comes before the two modes here, the other way round from GrabPointer.
  Put32(&request, kCurrentTime);
  Put8(&request, kGrabModeAsync);
  Put8(&request, kGrabModeAsync);
  Put16(&request, 0);
  return request;
}

std::string GetSelectionOwner(uint32_t selection) {
  std::string request = Head(kGetSelectionOwner, 0, 2);
  Put32(&request, selection);
  return request;
}

std::string RandrGetMonitors(int major, uint32_t root) {
  // The server hands out an extension's major opcode at run time, so it is a parameter; the
  // extension's own request number goes in the second byte.
  std::string request = Head(static_cast<uint8_t>(major), kRandrGetMonitors, 3);
  Put32(&request, root);
  Put8(&request, 1);  // the active ones
  Put8(&request, 0);
  Put16(&request, 0);
  return request;
}

std::string XineramaQueryScreens(int major) {
  return Head(static_cast<uint8_t>(major), kXineramaQueryScreens, 1);
}

// A request that carries a name: its length, two bytes of padding, then
// the name padded to four bytes.
static std::string Named(uint8_t opcode, uint8_t data, std::string_view name) {
  // Rounds up to four bytes: a name of 9 takes 12, so the request is 2 + 3 = 5 words long; a name
  // of 8 gets no padding.
  const size_t padded = (name.size() + 3) / 4 * 4;
  std::string request = Head(opcode, data, static_cast<uint16_t>(2 + padded / 4));
  Put16(&request, static_cast<uint16_t>(name.size()));
  Put16(&request, 0);
  request.append(name);
  request.append(padded - name.size(), '\0');
  return request;
}

std::string QueryExtension(std::string_view name) { return Named(kQueryExtension, 0, name); }

std::string InternAtom(std::string_view name) { return Named(kInternAtom, 0, name); }

std::string QueryPointer(uint32_t window) {
  std::string request = Head(kQueryPointer, 0, 2);
  Put32(&request, window);
  return request;
}

std::string RandrQueryVersion(int major) {
  std::string request = Head(static_cast<uint8_t>(major), kRandrQueryVersion, 3);
  Put32(&request, 1);
  Put32(&request, 5);
  return request;
}

std::string RandrSelectInput(int major, uint32_t window, uint16_t mask) {
  std::string request = Head(static_cast<uint8_t>(major), kRandrSelectInput, 3);
  Put32(&request, window);
  Put16(&request, mask);
  Put16(&request, 0);
  return request;
}

}  // namespace xrequest

std::vector<RootRectT> ParseMonitorsReply(std::string_view reply) {
  std::vector<RootRectT> monitors;
  if (reply.size() < kReplyHead) return monitors;
  const uint32_t count = Read32(reply, 12);
  size_t at = kReplyHead;
  // A monitor's size varies with its outputs, so the count cannot be checked up front. The loop
  // ends at the first monitor that does not fit, and then drops those already read.
  for (uint32_t i = 0; i < count; ++i) {
    constexpr size_t kInfo = 24;
    if (reply.size() - at < kInfo) return {};
    const uint16_t outputs = Read16(reply, at + 6);
    RootRectT monitor;
    monitor.primary = reply[at + 4] != 0;
    // Positions are signed 16-bit numbers: 0xFF80 is -128, a monitor left of the origin.
    monitor.x = static_cast<int16_t>(Read16(reply, at + 8));
    monitor.y = static_cast<int16_t>(Read16(reply, at + 10));
    monitor.width = Read16(reply, at + 12);
    monitor.height = Read16(reply, at + 14);
    at += kInfo;
    // Skips the output ids, 4 bytes each: a monitor with 2 outputs takes 24 + 8 = 32 bytes. As
    // each step is checked first, at stays within the reply and the subtraction cannot wrap.
    if ((reply.size() - at) / 4 < outputs) return {};
    at += size_t{4} * outputs;
    monitors.push_back(monitor);
  }
  return monitors;
}

std::vector<RootRectT> ParseScreensReply(std::string_view reply) {
  std::vector<RootRectT> heads;
  if (reply.size() < kReplyHead) return heads;
  const uint32_t count = Read32(reply, 8);
  // Heads have a fixed 8 bytes, so one check covers the whole loop; dividing what came leaves no
  // product to overflow.
  if ((reply.size() - kReplyHead) / 8 < count) return heads;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = kReplyHead + size_t{8} * i;
    RootRectT head;
    head.x = static_cast<int16_t>(Read16(reply, at));
    head.y = static_cast<int16_t>(Read16(reply, at + 2));
    head.width = Read16(reply, at + 4);
    head.height = Read16(reply, at + 6);
    heads.push_back(head);
  }
  return heads;
}

std::vector<uint32_t> ParsePropertyReply(std::string_view reply, uint32_t type) {
  std::vector<uint32_t> items;
  // Another format would make the count one of smaller items. A property the window does not have
  // comes with type 0 and format 0, and so ends here when a real type was asked for.
  if (reply.size() < kReplyHead || static_cast<uint8_t>(reply[1]) != 32 ||
      Read32(reply, 8) != type) {
    return items;
  }
  const uint32_t count = Read32(reply, 16);
  if ((reply.size() - kReplyHead) / 4 < count) return items;
  for (uint32_t i = 0; i < count; ++i) items.push_back(Read32(reply, kReplyHead + size_t{4} * i));
  return items;
}

int ParseGrabReply(std::string_view reply) {
  if (reply.size() < kReplyHead) return -1;
  return static_cast<uint8_t>(reply[1]);
}

uint32_t ParseSelectionOwnerReply(std::string_view reply) {
  if (reply.size() < kReplyHead) return 0;
  return Read32(reply, 8);
}

X11ExtensionT ParseQueryExtensionReply(std::string_view reply) {
  X11ExtensionT extension;
  if (reply.size() < kReplyHead || reply[8] == 0) return extension;
  extension.major = static_cast<uint8_t>(reply[9]);
  extension.firstEvent = static_cast<uint8_t>(reply[10]);
  return extension;
}

uint32_t ParseInternAtomReply(std::string_view reply) {
  if (reply.size() < kReplyHead) return 0;
  return Read32(reply, 8);
}

bool ParseQueryPointerReply(std::string_view reply, int32_t* x, int32_t* y) {
  // Byte 1 tells whether the pointer is on the window's screen. On failure x and y are left as
  // they were.
  if (reply.size() < kReplyHead || reply[1] == 0) return false;
  *x = static_cast<int16_t>(Read16(reply, 16));
  *y = static_cast<int16_t>(Read16(reply, 18));
  return true;
}

int ParseRandrVersionReply(std::string_view reply) {
  if (reply.size() < kReplyHead) return 0;
  const uint32_t major = Read32(reply, 8);
  const uint32_t minor = Read32(reply, 12);
  // The bounds keep the sum within an int and the minor version out of the major one's digits: 1.5
  // becomes 105, while a minor of 100 would look like the next major version.
  if (major > 100 || minor > 99) return 0;
  return static_cast<int>(major * 100 + minor);
}
