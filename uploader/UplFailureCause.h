// The one line a failed upload hands its caller besides its log: which
// file did not reach which server (host and port, or the folder), and the
// first cause the attempt met, so that the caller's standard error says
// what a user can act on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ErrBufI;

// Forgets what an earlier call of the library noted.
void UplCauseBegin();
// The location an attempt connects to (as the log shows it) and the file
// it sends; each forgets the cause of the attempt before it.
void UplCauseLocation(const std::string& shown);
void UplCauseFile(const std::string& file);
// The file noted last and its cause, to be noted again: a file refused
// for good stays the attempt's cause though files after it were sent.
struct UplFileCauseT {
  std::string file;
  std::string why;
};
UplFileCauseT UplCauseOfFile();
void UplCauseRestoreFile(const UplFileCauseT& cause);
// The cause of the attempt, where the code knows it better than its
// errors say; the first one noted stands.
void UplCauseWhy(const std::string& why);
// The attempt's location answered none of the network check's ICMP
// echoes, so nothing was sent there. Where every location the upload
// tried last ended so, the line the caller shows names them all and what
// to set.
void UplCauseNoEcho();
// The first error the buffer holds as the attempt's cause (unless one is
// noted); status is the attempt's result.
void UplCauseFromErrors(ErrBufI* errors, int32_t status);
// When the run was told to stop, or cancelled, in the middle of an
// exchange with the server (a request's answer awaited, its data going):
// logs the one line that tells it, naming the server and the request,
// makes it the attempt's cause in place of any other, and returns true
// (again at later calls of the attempt, without a second line). False
// where no stop ended an exchange: the failure is told as it is.
bool UplCauseTellStop();
// Posts the line for a call that ended with status (a failure) and
// returns status; a stopped or cancelled call posts nothing.
int32_t UplCausePost(int32_t status);

// The text of code (a catalogue text with "%1$s") with argument.
std::string UplCauseText(int32_t code, const std::string& argument);

// The names a certificate is for, from the fields libcurl tells of it
// ("Subject:CN = x", "X509v3 Subject Alternative Name:DNS:a, IP
// Address:10.0.0.1"): its alternative name's DNS names and addresses, else
// its common name, ", " between them; empty where it tells none or one of
// them is for host (the same name in any case, the same address, or a
// wildcard for host's first label).
std::string UplCertificateNamesNotFor(const std::vector<std::string>& fields,
                                      const std::string& host);

// The server of a location as a line names it: "host:port" for a network
// location (the scheme's port where it names none), the folder for a
// local one, the text itself otherwise.
std::string UplCauseServer(const std::string& location);
