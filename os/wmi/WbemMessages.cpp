// The message texts of WMI's own status codes.
#include "os/status/StatusCodes.h"
#include "os/wmi/WbemInterfaces.h"

const char* WbemMessageText(int32_t status) {
  const uint32_t code = static_cast<uint32_t>(status);
  const bool wmi =
      (code >= 0x80041000u && code <= 0x80042FFFu) || (code >= 0x00040000u && code <= 0x00040FFFu);
  return wmi ? StatusDefaultText(code) : nullptr;
}
