// What the upload last asked of its server and has no answer to yet: the
// request (an HTTP method and its target, an FTP command) and whether its
// data is still going out or its answer is awaited. A run stopped or
// cancelled in the middle of an exchange says from this what it was
// waiting for. One upload runs at a time, on the run's own thread.
#pragma once

#include <string>

enum class PendingE { kNone, kSending, kAnswer };

// request went out and its data follows (sending) or its answer is
// awaited. The password of a PASS command is never kept.
void PendingRequestSent(const std::string& request, bool sending);
// The same, for a request a transfer tells of once it went out, while that
// transfer has not yet seen a stop: noted though the run was told to stop
// after it went (it is what the run then waits for), but not while a hold
// lives.
void PendingRequestWent(const std::string& request, bool sending);
// The data of the request noted last is going out, or went out whole
// (its answer is awaited); nothing where no request is noted.
void PendingRequestSending();
void PendingRequestDataSent();
// An answer came (a preliminary one included): nothing is awaited.
// Once the run is told to stop or cancelled, none of these changes the
// note.
void PendingRequestAnswered();
// Forgets the request (a new attempt begins).
void PendingRequestForget();
// While one lives, the note stands whatever is sent (a short last
// question after a cancel asks what the run was not waiting for).
class PendingRequestHeldC {
 public:
  PendingRequestHeldC();
  ~PendingRequestHeldC();
  PendingRequestHeldC(const PendingRequestHeldC&) = delete;
  PendingRequestHeldC& operator=(const PendingRequestHeldC&) = delete;
};
// What is awaited, and of which request.
PendingE PendingRequestState(std::string* request);
