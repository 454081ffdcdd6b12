/*
 * Gives a waiting file a later time stamp in its name when the location already holds that name,
 * and logs what the copies noticed. DeliverFiles fetches the stamp format once; each time a
 * delivery ends with the name taken, it has the file renamed here and sends it again. The new name
 * comes from finding the stamp in the text, stepping it forward and checking the folder for a
 * clash.
 */
#include "uploader/UplStampedName.h"

#include <ctime>

#include "common/time/Clock.h"
#include "config/EnvPreferencesC.h"
#include "config/options/SharedOptions.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "uploader/UplModule.h"
#include "uploader/net/dirs/KeptNames.h"

namespace {

// Two days: the next text of any format with a field that turns within a
// day.
constexpr int64_t kMostSecondsAhead = 2 * 86400;

// Empty when the text does not fit the buffer: strftime then returns 0 and leaves the bytes
// undefined, so only the length counts.
std::string Format(const std::string& format, const std::tm& tm) {
  char buffer[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
#pragma GCC diagnostic pop
  return std::string(buffer, length);
}

}  // namespace

std::string StampFormat(EnvPreferencesC& store) {
  const std::string format =
      store.GetValueByName(StringC::Ascii("DateTimeFormat"), true).ToStdString();
  return format.empty() ? std::string("%Y%m%dT%H%M%S") : format;
}

bool NextStampedName(const std::string& name, const std::string& format, std::string* next) {
  if (format.empty()) return false;
  // Tries start positions from the end backwards, so the rightmost stamp wins.
  for (size_t start = name.size(); start-- > 0;) {
    std::tm tm{};
    const char* from = name.c_str() + start;
    const char* end = strptime(from, format.c_str(), &tm);
    if (end == nullptr || end == from) continue;
    const std::string stamp(from, static_cast<size_t>(end - from));
    tm.tm_isdst = -1;
    int64_t seconds = 0;
    // Writing the time back weeds out chance matches: within 20240131T235959, the tail
    // 240131T235959 can be read as 2401-3-1, but comes back as 24010301T235959.
    if (!LocalMakeTime(&tm, &seconds) || Format(format, tm) != stamp) continue;
    // Steps by seconds because the format may lack them: 20240131T235959 becomes 20240201T000000
    // at once, while a date alone changes only at the next midnight.
    for (int64_t ahead = 1; ahead <= kMostSecondsAhead; ++ahead) {
      const std::time_t when = static_cast<std::time_t>(seconds + ahead);
      std::tm later{};
      if (localtime_r(&when, &later) == nullptr) return false;
      const std::string text = Format(format, later);
      if (text.empty() || text == stamp) continue;
      *next = name.substr(0, start) + text + name.substr(start + stamp.size());
      return true;
    }
    // A stamp that stays the same over the whole span, such as a bare year, ends the search;
    // stamps further left are not tried.
    return false;
  }
  return false;
}

bool MoveToNextStampedName(FileServiceI& files, const std::string& format, FileNameC* file) {
  const StringC text = file->GetName();
  char* bytes = text.ToSystem8();
  std::string name = bytes != nullptr ? bytes : "";
  text.FreeSystem8(bytes);
  // A name another file waiting here has is passed over too.
  for (int tries = 0; tries < kMostStampedNames; ++tries) {
    std::string next;
    if (!NextStampedName(name, format, &next)) return false;
    const FileNameC moved(StringC(next.c_str(), "system-8"));
    // The next try starts from this name, or it would produce the same one again.
    name = next;
    if (files.Exists(moved)) continue;
    // *file changes only after the rename worked, so on failure the caller still has the name on
    // disk.
    if (files.Rename(*file, moved) != 0) return false;
    *file = moved;
    return true;
  }
  return false;
}

void LogKeptNameNotices() {
  for (const KeptNameNoticeT& notice : TakeKeptNameNotices()) {
    // There is no default: a kind without a case here is dropped unlogged.
    switch (notice.kind) {
      case KeptNameNoticeT::kOwnFileThere:
        UplLog(kUplMsgOwnFileThere, notice.name.c_str());
        break;
      case KeptNameNoticeT::kRenameRefused:
        UplLog(kUplMsgMoveRefused, notice.server.c_str(), notice.name.c_str(), notice.other.c_str(),
               notice.reply.c_str());
        break;
      case KeptNameNoticeT::kHeldAfterAll:
        UplLog(kUplMsgHeldAfterAll, notice.server.c_str(), notice.name.c_str());
        break;
      case KeptNameNoticeT::kLeftoverRemoved:
        UplLog(kUplMsgLeftoverRemoved, notice.server.c_str(), notice.name.c_str());
        break;
      case KeptNameNoticeT::kLeftoverKept:
        UplLog(kUplMsgLeftoverKept, notice.server.c_str(), notice.name.c_str(),
               notice.other.c_str());
        break;
      case KeptNameNoticeT::kLeftoverStays:
        UplLog(kUplMsgLeftoverStays, notice.server.c_str(), notice.name.c_str());
        break;
      case KeptNameNoticeT::kLeftoverLeft:
        UplLog(kUplMsgLeftoverLeft, notice.server.c_str(), notice.name.c_str());
        break;
      case KeptNameNoticeT::kMayCollide:
        UplLog(kUplMsgRunsMayCollide, notice.server.c_str(), notice.name.c_str(),
               notice.reply.c_str());
        break;
    }
  }
}
