// The system messages: Windows texts of the Win32 errors the agent meets.
//
// On Windows these come from the message tables of the loaded modules and of
// the system. Linux modules carry no message tables, so walking the modules
// would find nothing; the texts come from the table below, which covers the
// Win32 errors of the errno table (os/errors) and of the registry, and else
// from the C library's description of an errno that maps to the error.
#include <string.h>

#include "common/errors/ErrCatalog.h"
#include "os/errors/Win32Error.h"

namespace {

struct SystemMessageT {
  uint32_t error;
  const char* text;
};

constexpr SystemMessageT kMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {12, "The access code is invalid."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {17, "The system cannot move the file to a different disk drive."},
    {19, "The media is write protected."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {124, "The system call level is not correct."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {128, "There are no child processes to wait for."},
    {132, "The file pointer cannot be set on the specified device or file."},
    {145, "The directory is not empty."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {206, "The filename or extension is too long."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {995,
     "The I/O operation has been aborted because of either a thread exit or an "
     "application request."},
    {1010, "The configuration registry key is invalid."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1223, "The operation was canceled by the user."},
    {1450, "Insufficient system resources exist to complete the requested service."},
    {1630, "Data of this type is not supported."},
    {1921, "The name of the file cannot be resolved by the system."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10037,
     "An operation was attempted on a non-blocking socket that already had an "
     "operation in progress."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10039, "A required address was omitted from an operation on a socket."},
    {10040,
     "A message sent on a datagram socket was larger than the internal message "
     "buffer or some other network limit, or the buffer used to receive a datagram "
     "into was smaller than the datagram itself."},
    {10043,
     "The requested protocol has not been configured into the system, or no "
     "implementation for it exists."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10048,
     "Only one usage of each socket address (protocol/network address/port) is "
     "normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055,
     "An operation on a socket could not be performed because the system lacked "
     "sufficient buffer space or because a queue was full."},
    {10056, "A connect request was made on an already connected socket."},
    {10057,
     "A request to send or receive data was disallowed because the socket is not "
     "connected and (when sending on a datagram socket using a sendto call) no "
     "address was supplied."},
    {10058,
     "A request to send or receive data was disallowed because the socket had "
     "already been shut down in that direction by a previous shutdown call."},
    {10060,
     "A connection attempt failed because the connected party did not properly "
     "respond after a period of time, or established connection failed because "
     "connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10064, "A socket operation failed because the destination host was down."},
    {10065, "A socket operation was attempted to an unreachable host."},
};

// The conversion a Windows "!fmt!" part keeps: its conversion letter only.
char ConversionOf(std::string_view format) {
  for (size_t i = format.size(); i-- > 0;) {
    switch (format[i]) {
      case 'd':
      case 'i':
        return 'd';
      case 'u':
        return 'u';
      case 'x':
        return 'x';
      case 'X':
        return 'X';
      case 'o':
        return 'o';
      case 'c':
      case 'C':
        return 'c';
      case 's':
      case 'S':
        return 's';
      default:
        break;
    }
  }
  return 's';
}

}  // namespace

std::string RewriteSystemInserts(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= text.size()) {
      out += "%%";
      break;
    }
    char next = text[i + 1];
    if (next >= '1' && next <= '9') {
      // "%1" to "%99", optionally followed by "!format!".
      size_t j = i + 2;
      if (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      std::string number(text.substr(i + 1, j - i - 1));
      char conversion = 's';
      if (j < text.size() && text[j] == '!') {
        size_t close = text.find('!', j + 1);
        if (close != std::string_view::npos) {
          conversion = ConversionOf(text.substr(j + 1, close - j - 1));
          j = close + 1;
        }
      }
      out += "%" + number + "$" + conversion;
      i = j - 1;
      continue;
    }
    ++i;
    switch (next) {
      case '0':
        return out;  // the text ends here
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'b':
        out.push_back(' ');
        break;
      case '%':
        out += "%%";
        break;
      default:
        // "%." "%!" "% " stand for the character itself; anything else keeps
        // its percent, as literal text.
        if (next == '.' || next == '!' || next == ' ') {
          out.push_back(next);
        } else {
          out += "%%";
          out.push_back(next);
        }
        break;
    }
  }
  return out;
}

StringC FormatSystemMessage(uint32_t code) {
  uint32_t error;
  if ((code & 0xFFFF0000u) == 0x80070000u) {
    error = code & 0xFFFFu;
  } else if (code <= 0xFFFFu) {
    error = code;
  } else {
    return StringC();
  }
  const char* text = nullptr;
  for (const SystemMessageT& message : kMessages) {
    if (message.error == error) {
      text = message.text;
      break;
    }
  }
  if (text == nullptr) {
    size_t count = 0;
    const ErrnoMappingT* table = ErrnoTable(&count);
    for (size_t i = 0; i < count && text == nullptr; ++i) {
      if (table[i].win32Error == error) text = strerrordesc_np(table[i].errnoValue);
    }
  }
  if (text == nullptr) return StringC();
  StringC result(RewriteSystemInserts(text).c_str(), "utf8");
  result.TrimRight(StringC(" \t\r\n", "ascii"));
  return result;
}

StringC* ErrSystemCatalogC::GetMessage(StringC* result, int32_t* severity, uint32_t code,
                                       const char*, const StringC*) {
  if (severity != nullptr) *severity = 4;
  *result = FormatSystemMessage(code);
  return result;
}

int32_t ErrSystemCatalogC::SetContext(const StringC&) { return 0; }
