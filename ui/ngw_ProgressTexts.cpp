// The texts of the progress screen.
#include "ui/ngw_ProgressTexts.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "foundation/trace/DebugTrace.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "os/status/StatusCodes.h"

std::string ngw_UiText(ngi_StringManagerI* strings, uint32_t code, ...) {
  const char* defaultText = StatusDefaultText(code);
  va_list args;
  va_start(args, code);
  std::string text;
  if (strings != nullptr) {
    ngi_OutputStringC out;
    (void)strings->FormatCode(&out, nullptr, code, defaultText, args);
    text = out.GetText();
  } else {
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, defaultText, again);
    va_end(again);
    if (length > 0) {
      std::vector<char> buffer(static_cast<size_t>(length) + 1);
      (void)std::vsnprintf(buffer.data(), buffer.size(), defaultText, args);
      text.assign(buffer.data(), static_cast<size_t>(length));
    }
  }
  va_end(args);
  return text;
}

namespace {

// 1024 KB and more in MB with one decimal, else whole KB.
std::string Amount(int64_t kilobytes, bool* megabytes) {
  char number[64];
  *megabytes = kilobytes >= 1024;
  if (*megabytes) {
    std::snprintf(number, sizeof number, "%.1f", static_cast<double>(kilobytes) / 1024.0);
  } else {
    std::snprintf(number, sizeof number, "%.0f", static_cast<double>(kilobytes));
  }
  return number;
}

}  // namespace

std::string ngw_ProgressBarText(ngi_StringManagerI* strings, bool amountsMode,
                                bool positionAboveMinimum, int32_t percent, int64_t doneKB,
                                int64_t totalKB) {
  if (!amountsMode) {
    return positionAboveMinimum ? ngw_UiText(strings, kMsgUiPercent, percent) : std::string();
  }
  if (doneKB <= 0 || totalKB <= 0) return std::string();
  bool doneInMb = false;
  bool totalInMb = false;
  const std::string done = Amount(doneKB, &doneInMb);
  const std::string total = Amount(totalKB, &totalInMb);
  if (doneInMb && !totalInMb) return std::string();
  const uint32_t code = doneInMb ? kMsgUiMbOfMb : totalInMb ? kMsgUiKbOfMb : kMsgUiKbOfKb;
  return ngw_UiText(strings, code, done.c_str(), total.c_str());
}

std::string ngw_TimeRemainingText(ngi_StringManagerI* strings, int64_t position, int64_t maximum,
                                  double rate) {
  double left = rate > 0 ? static_cast<double>(maximum - position) / rate + 0.5 : 0.0;
  // A rate near zero would make the time too large to count in whole
  // seconds: it stops at about 68 years.
  if (!(left < 2147483647.0)) left = 2147483647.0;
  const auto seconds = static_cast<int64_t>(left);
  if (seconds <= 0) return std::string();
  const auto s = static_cast<int32_t>(seconds % 60);
  if (seconds < 60) return ngw_UiText(strings, kMsgUiSeconds, s);
  if (seconds < 3600) {
    return ngw_UiText(strings, kMsgUiMinutes, static_cast<int32_t>(seconds / 60), s);
  }
  return ngw_UiText(strings, kMsgUiHours, static_cast<int32_t>(seconds / 3600),
                    static_cast<int32_t>(seconds % 3600 / 60), s);
}

std::string ngw_RateText(ngi_StringManagerI* strings, double rate) {
  if (rate == 0) return std::string();
  const double kilobytes = rate / 1024.0;
  char number[64];
  if (kilobytes < 512) {
    std::snprintf(number, sizeof number, "%.1f", kilobytes);
    return ngw_UiText(strings, kMsgUiRateKb, number);
  }
  std::snprintf(number, sizeof number, "%.1f", kilobytes / 1024.0);
  return ngw_UiText(strings, kMsgUiRateMb, number);
}

int32_t ngw_TitlePercent(int64_t minimum, int64_t maximum, int64_t position) {
  if (minimum == maximum) return 0;
  return static_cast<int32_t>(static_cast<double>(position - minimum) * 100.0 /
                              static_cast<double>(maximum - minimum));
}

void ngw_TraceProgress(const char* format, ...) {
  const IndentedTraceC* trace = GetAppTrace();
  if (trace == nullptr || !trace->IsOn('U', 0)) return;
  va_list args;
  va_start(args, format);
  TraceVPrintf(&PutTraceChar, format, args);
  va_end(args);
}
