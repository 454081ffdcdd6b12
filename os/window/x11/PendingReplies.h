// Requests to the display's server whose answers are read as they come:
// each goes out without a wait, Xlib takes its reply whenever it reads the
// connection (the thread's message loop asks it whether events came), and
// the answer is handed on once the thread runs what arrived. What the
// display keeps current while its windows are up (the monitors, the work
// area) and what it asks meanwhile (a grab of the pointer) goes this way,
// so the run's own thread never waits for the server's answer.
//
// The requests and the reading of their replies are X11Replies.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _XDisplay Display;

class PendingRepliesC {
 public:
  // reply: the whole reply (its first 32 bytes and what follows); null
  // when the server answered with an error.
  using DoneT = std::function<void(const std::string* reply)>;

  explicit PendingRepliesC(Display* display);
  ~PendingRepliesC();
  PendingRepliesC(const PendingRepliesC&) = delete;
  PendingRepliesC& operator=(const PendingRepliesC&) = delete;

  // Queues the request (whole, its length field included) in Xlib's
  // buffer, to go with the next flush; done runs from RunArrived once its
  // answer came.
  void Ask(const std::string& request, DoneT done);
  // Queues a request that has no reply.
  void Send(const std::string& request);
  // Runs done of every request answered so far, in the order they were
  // sent. Called outside Xlib (done may call it again).
  void RunArrived();
  // Requests sent and not answered yet.
  size_t Waiting() const;
  // Whether an answer came that RunArrived has not handed on.
  bool Arrived() const { return !asks_.empty() && AnyArrived(); }
  // The connection is gone: nothing more is answered, and Xlib no longer
  // calls back (its display is closed without reading).
  void Abandon();

  // The major opcode of an extension Xlib has met on the display already
  // (one of the extension's functions was called on it), without a
  // question to the server; 0 where it has not.
  static int MajorOpcode(Display* display, const char* name);
  // Has Xlib queue RandR's screen change and notification (its events
  // from firstEvent on) as events of the root window, typed by their
  // number, without RandR's own library (whose first use would ask the
  // server about the extension again).
  static void ListenForRandr(Display* display, int firstEvent);

  // One request and what came of it (Xlib's handler of its reply).
  struct AskT;

 private:
  bool AnyArrived() const;
  Display* display_;
  std::list<std::unique_ptr<AskT>> asks_;
};
