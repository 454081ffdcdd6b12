// KVXWYLoggerI: the automation face of the log manager, plain text in and
// catalogue texts out; log_LogManagerI extends it. Its slot order is shared
// with the upload library and plug-ins: only ever append.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "foundation/log/ComInterfaces.h"
#include "os/com/AutomationString.h"

// {A76EA971-97F9-11D3-9C0A-004005E12D13}: the face the automation type
// library describes.
constexpr GuidT kIID_KVXWYLoggerI = {
    0xA76EA971, 0x97F9, 0x11D3, {0x9C, 0x0A, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};

class KVXWYLoggerI : public IUnknown {
 public:
  // Logs text with category 'G', level 0.
  [[nodiscard]] virtual int32_t LogText(BSTR text) = 0;
  // The catalogue text of code as a new automation string for the caller.
  [[nodiscard]] virtual int32_t GetMessageText(uint32_t code, BSTR* text) = 0;

 protected:
  ~KVXWYLoggerI() = default;
};
