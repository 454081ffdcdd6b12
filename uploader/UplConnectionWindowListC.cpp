#include "uploader/UplConnectionWindowListC.h"

#include "common/containers/StringArrayC.h"
#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "common/time/Clock.h"
#include "foundation/text/StringFunctions.h"
#include "os/status/StatusCodes.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// A two-character decimal field; false when it does not parse.
bool Field(const StringC& piece, int32_t at, int32_t* value) {
  int32_t status = 0;
  *value = piece.Substring(at, 2).ToLong(&status, 10);
  return status == 0;
}

int32_t LocalSecondOfDay() {
  const ClockTimeT now = ClockNow();
  int32_t offsetMinutes = 0;
  bool daylight = false;
  (void)LocalZoneAt(now.seconds, &offsetMinutes, &daylight);
  int64_t local = (now.seconds + static_cast<int64_t>(offsetMinutes) * 60) % kSecondsPerDay;
  if (local < 0) local += kSecondsPerDay;
  return static_cast<int32_t>(local);
}

}  // namespace

UplConnectionWindowListC::UplConnectionWindowListC(const StringC& text) { Parse(text); }

void UplConnectionWindowListC::Parse(const StringC& text) {
  windows_.clear();
  std::unique_ptr<StringArrayC> pieces = Split(text, StringC(","), true, true, '\\');
  for (uint32_t i = 0; pieces != nullptr && i < pieces->Count(); ++i) {
    const StringC& piece = *pieces->At(i);
    const int32_t colon = piece.Find(':');
    int32_t startHour = 0;
    int32_t startMinute = 0;
    int32_t endHour = 0;
    int32_t endMinute = 0;
    const bool wellFormed =
        piece.Length() >= 9 && piece.CharAt(4) == '-' && (colon == -1 || colon == 9) &&
        Field(piece, 0, &startHour) && Field(piece, 2, &startMinute) && Field(piece, 5, &endHour) &&
        Field(piece, 7, &endMinute) && startHour >= 0 && startHour <= 23 && endHour >= 0 &&
        endHour <= 23 && startMinute >= 0 && startMinute <= 59 && endMinute >= 0 && endMinute <= 59;
    if (!wellFormed) {
      (void)PostError(kErrTimeWindowFormat, StatusDefaultText(kErrTimeWindowFormat),
                      ArgListC().Add(piece));
      continue;
    }
    // The value is the number at the start of its text; what follows it is
    // ignored, and a text without a number gives 0.
    int32_t value = 0;
    if (colon == 9) {
      int32_t status = 0;
      value = piece.Substring(10).ToLong(&status, 0);
    }
    windows_.push_back(
        {startHour * 3600 + startMinute * 60, endHour * 3600 + endMinute * 60, value});
  }
}

const UplConnectionWindowC* UplConnectionWindowListC::FindCurrent() const {
  const int32_t now = LocalSecondOfDay();
  for (const UplConnectionWindowC& window : windows_) {
    const bool inside = window.start < window.end ? (window.start <= now && now < window.end)
                                                  : (now >= window.start || now < window.end);
    if (inside) return &window;
  }
  return nullptr;
}

const int32_t* UplConnectionWindowListC::GetCurrentValue() const {
  static constexpr int32_t kNoWindowsValue = kNoWindows;
  if (windows_.empty()) return &kNoWindowsValue;
  const UplConnectionWindowC* window = FindCurrent();
  return window != nullptr ? &window->value : nullptr;
}
