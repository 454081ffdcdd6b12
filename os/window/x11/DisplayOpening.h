// Xlib's opening of a display, on a thread of its own: Xlib waits for each
// of the opening's answers without a limit, so the run waits for it only
// while the server answers. A server that leaves one exchange unanswered
// past the bound (kServerAnswerMs) is given up on, however long the
// answered ones took before (an opening is some twenty round trips, which
// a link of a second makes twenty seconds).
//
// An opening given up on is left to its thread: when Xlib returns there
// later, the display it made is closed at once (its connection first,
// without a round trip) and freed. A connection that ends within the
// opening (Xlib would end the process) keeps the thread in Xlib's handler
// for good instead, the run going on.
//
// The process ends only once no thread of an opening is inside Xlib: at
// exit Xlib frees the locks its calls take (XFreeThreads), and a thread
// that came to one afterwards would end the process with a crash after
// its last line.
#pragma once

#include <cstdint>
#include <string>

typedef struct _XDisplay Display;

// Xlib's handler of a lost connection for every display of the process,
// installed before the first opening: within an opening, as above; after
// it, the display's own exit handler says the connection went.
int XlibConnectionLost(Display* display);

// The display opened by Xlib (name null: DISPLAY's); null with why when it
// did not open, when the server left an exchange of the opening
// unanswered past the bound, or when the run was told to stop meanwhile.
// where names the server in the lines said ("127.0.0.1:6010"; may be
// empty); held is the probe's connection to the same server, whose peer
// tells Xlib's connection apart (-1: none, and the bound is for the whole
// opening).
Display* OpenDisplayWithin(const char* name, const std::string& where, int held, std::string* why);

// A thread that calls into Xlib for a display's opening (the opening's
// caller): counted, for the object's life, among those the process's end
// waits for.
class OpeningInXlibT {
 public:
  OpeningInXlibT();
  ~OpeningInXlibT();
  OpeningInXlibT(const OpeningInXlibT&) = delete;
  OpeningInXlibT& operator=(const OpeningInXlibT&) = delete;
};

// Waits, at most waitMs, until no thread of a display's opening is inside
// Xlib, shutting for reading the connections that openings given up made
// meanwhile (so their Xlib waits end); true when none is there.
bool WaitUntilOpeningsLeftXlib(uint32_t waitMs);
