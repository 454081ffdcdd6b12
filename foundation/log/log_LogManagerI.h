// log_LogManagerI: the one logging service of a process, and the functions
// that hand out its process-wide instance.
//
// A log call carries a category letter ('A' to 'z'), a level (0 to 31, 0
// the most important), a message code (0xE0000000 | set << 16 | message),
// a compiled-in default text in the catalogue entry syntax (byte 0x01,
// selector, 0x01, severity letter, 0x01, text) and the values its
// conversions name. The manager takes the text from its log catalogue (or
// the default) and hands one entry to every logger whose level filter
// accepts the category and level.
//
// The upload library logs through the program's manager while it runs
// inside the program, through this table, so the order of the operations
// is shared with it: declare in this order and only ever append.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/GuidT.h"
#include "foundation/log/ComInterfaces.h"
#include "foundation/log/KVXWYLoggerI.h"
#include "os/status/StatusCodes.h"

// {5A1DF1F1-97D0-11D3-9C09-004005E12D13}
constexpr GuidT kIID_log_LogManagerI = {
    0x5A1DF1F1, 0x97D0, 0x11D3, {0x9C, 0x09, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};
// {ACB1F432-CB2D-411C-9F64-D06D90A620D1}, version 1.0.
constexpr GuidT kLIBID_WyPlugins = {
    0xACB1F432, 0xCB2D, 0x411C, {0x9F, 0x64, 0xD0, 0x6D, 0x90, 0xA6, 0x20, 0xD1}};

// The log manager's own messages (kLogMsg..., set 0x001) and their default
// texts, from the status table.
inline constexpr const char* kLogDefaultText = StatusDefaultText(kLogMsgText);
inline constexpr const char* kLogDefaultTimeFormat = StatusDefaultText(kLogMsgTimeFormat);
inline constexpr const char* kLogDefaultLineLayout = StatusDefaultText(kLogMsgLineLayout);
inline constexpr const char* kLogDefaultLibraryRefused = StatusDefaultText(kLogMsgLibraryRefused);
inline constexpr const char* kLogDefaultOldLogRefused = StatusDefaultText(kLogMsgOldLogRefused);
inline constexpr const char* kLogDefaultLogFileRefused = StatusDefaultText(kLogMsgLogFileRefused);

class log_LogManagerI : public KVXWYLoggerI {
 public:
  // Slots after QueryInterface, AddRef, Release, LogText, GetMessageText:

  // LogV with set (code >> 16) & 0xFFF and message code & 0xFFFF; returns
  // 0 in every case.
  [[nodiscard]] virtual int32_t Log(int32_t category, int32_t level, uint32_t code,
                                    const char* defaultText, ...) = 0;
  // LogV with the given set and message; returns 0 in every case.
  [[nodiscard]] virtual int32_t LogSetMsg(int32_t category, int32_t level, int32_t set,
                                          int32_t message, const char* defaultText, ...) = 0;
  // Builds the entry and hands it to the accepting loggers. The values in
  // args are read by the conversions of defaultText, whatever text the
  // catalogue gives. Returns 0, or E_FAIL when the catalogue is closed.
  [[nodiscard]] virtual int32_t LogV(int32_t category, int32_t level, int32_t set, int32_t message,
                                     const char* defaultText, va_list args) = 0;
  // Ends logging for the rest of the manager's life; returns 0.
  [[nodiscard]] virtual int32_t CloseCatalog() = 0;

 protected:
  ~log_LogManagerI() = default;
};

// The process-wide manager; the first call creates it from the current
// context's preferences and the singleton keeps one reference. Callers get
// no reference of their own. Null only when memory runs out.
log_LogManagerI* log_GetLogManager();
// Releases the singleton's reference (with releaseAll, until the count
// reaches 0) and forgets it; the next log_GetLogManager makes a new one.
void log_ReleaseLogManager(bool releaseAll);
// Installs manager (a reference is added) in place of the singleton, whose
// reference is released once; returns log_GetLogManager().
log_LogManagerI* log_SetLogManager(log_LogManagerI* manager);
