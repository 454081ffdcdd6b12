// The texts of the progress screen: what its bar writes inside itself, the
// remaining time and the transfer rate of its statistics, and the window
// titles, each built from the user-interface catalogue with its default.
#pragma once

#include <cstdint>
#include <string>

class ngi_StringManagerI;

// The catalogue text of code formatted with the arguments (read by the
// conversions of the code's default text). Without a string manager the
// default text is formatted.
std::string ngw_UiText(ngi_StringManagerI* strings, uint32_t code, ...);

// Percentage mode: "<percent>%" while the position is above the minimum
// (positionAboveMinimum), else nothing. Amounts mode: "<done> of <total>"
// in KB or MB (1024 KB and more in MB with one decimal), only while both
// amounts are positive; a done amount in MB of a total in KB shows nothing.
std::string ngw_ProgressBarText(ngi_StringManagerI* strings, bool amountsMode,
                                bool positionAboveMinimum, int32_t percent, int64_t doneKB,
                                int64_t totalKB);
// The time left at rate (units a second) from position to maximum, rounded
// to whole seconds: "59 sec", "1 min 0 sec", "1 hr 0 min 0 sec"; nothing
// for 0 seconds or a rate that is not positive.
std::string ngw_TimeRemainingText(ngi_StringManagerI* strings, int64_t position, int64_t maximum,
                                  double rate);
// A rate in bytes a second: "500.0 KB/sec" below 512 KB a second, then
// "0.5 MB/sec"; nothing for a rate of 0.
std::string ngw_RateText(ngi_StringManagerI* strings, double rate);
// One line of the progress screen's debug trace (printf-style), written
// only while category 'U' level 0 of the run's trace specification
// (WYTRKTRACE) is on: every position the bar takes, every new status and
// top text and every new title, so a run's progress can be followed
// without a display.
void ngw_TraceProgress(const char* format, ...);
// The percentage of the minimised title: 0 when minimum equals maximum,
// else truncated towards zero (negative below the minimum).
int32_t ngw_TitlePercent(int64_t minimum, int64_t maximum, int64_t position);
