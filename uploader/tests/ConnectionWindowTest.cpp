// Connection windows: the item format, malformed items, values in every
// integer notation, and the window that decides at a given local time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/errors/ErrBufI.h"
#include "common/time/Clock.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "uploader/UplConnectionWindowListC.h"

namespace {

// Local time is two hours east of UTC while the test runs, and the clock
// stands at a chosen local time of day.
class LocalClockC {
 public:
  LocalClockC() {
    const char* old = getenv("TZ");
    if (old != nullptr) old_ = old;
    hadOld_ = old != nullptr;
    setenv("TZ", "XYZ-2", 1);
    tzset();
  }
  ~LocalClockC() {
    ResetClockForTest();
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // hh:mm local on 2024-03-04.
  void At(int hour, int minute) {
    constexpr int64_t kDay = 1709510400;  // 2024-03-04 00:00 UTC
    SetClockForTest(kDay + (hour - 2) * 3600 + minute * 60);
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

std::string Decision(const char* text, int hour, int minute) {
  LocalClockC clock;
  clock.At(hour, minute);
  UplConnectionWindowListC list{StringC(text)};
  const int32_t* value = list.GetCurrentValue();
  if (value == nullptr) return "none";
  return *value != 0 ? "allow" : "refuse";
}

TEST(ConnectionWindows, DecideByLocalTimeOfDay) {
  struct Case {
    const char* text;
    int hour;
    int minute;
    const char* decision;
  } cases[] = {
      {"", 3, 0, "allow"},
      {"0800-1700:50", 12, 0, "allow"},
      {"0800-1700:50", 17, 0, "none"},
      {"0800-1700:50", 8, 0, "allow"},
      {"0800-1700", 12, 0, "refuse"},
      {"2200-0600:1", 23, 30, "allow"},
      {"2200-0600:1", 5, 59, "allow"},
      {"2200-0600:1", 6, 0, "none"},
      {"2200-0600:1", 21, 59, "none"},
      {"1200-1200:1", 3, 0, "allow"},
      {"0800-1700:0,0900-1000:1", 9, 30, "refuse"},
      {" 0800-1700:1 , x", 9, 30, "allow"},
      {"8:00-17:00", 3, 0, "allow"},
      {"0800-1700:08", 12, 0, "refuse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute));
    EXPECT_EQ(Decision(c.text, c.hour, c.minute), c.decision);
  }
}

TEST(ConnectionWindows, ParsesItemsAndReportsMalformedOnes) {
  struct Case {
    const char* text;
    int32_t value;  // of the only window; -1: no window
  } cases[] = {
      {"0800-1700:0x10", 16}, {"0800-1700:010", 8},
      {"0800-1700:08", 0},    {"0800-1700:50 minutes", 50},
      {"0800-1700:abc", 0},   {"0800-1700xyz", 0},
      {"0800-2400:1", -1},    {"0860-1000:1", -1},
      {"8:00-17:00", -1},     {"0800+1700", -1},
      {"0800-170", -1},       {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ErrBufI* errors = getErrBuf(2);
    errors->Report();
    UplConnectionWindowListC list{StringC(c.text)};
    if (c.value < 0) {
      EXPECT_TRUE(list.Windows().empty());
      if (*c.text != '\0') {
        ASSERT_EQ(errors->Count(), 1);
        EXPECT_EQ(errors->GetEntry(0)->GetCode(), kErrTimeWindowFormat);
        EXPECT_NE(errors->GetEntry(0)->GetText().ToStdString().find(c.text), std::string::npos);
      }
    } else {
      ASSERT_EQ(list.Windows().size(), 1u);
      EXPECT_EQ(list.Windows()[0].value, c.value);
      EXPECT_EQ(list.Windows()[0].start, 8 * 3600);
      EXPECT_EQ(list.Windows()[0].end, 17 * 3600);
      EXPECT_EQ(errors->Count(), 0);
    }
    errors->Report();
  }
}

}  // namespace
