// Values, objects and date-time texts of the WMI stand-in.
#include "os/wmi/WmiValue.h"

#include <cstdio>
#include <ctime>

namespace {

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int32_t Number(std::string_view digits) {
  int32_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::u16string CimText(int64_t seconds, int32_t micro, int32_t offsetMinutes) {
  time_t t = static_cast<time_t>(seconds);
  struct tm fields {};
  if (gmtime_r(&t, &fields) == nullptr) return {};
  char text[64];
  int32_t offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.%06d%c%03d", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                micro, offsetMinutes < 0 ? '-' : '+', offset % 1000);
  return WmiUtf16(text);
}

}  // namespace

WmiValueT WmiValueT::Int(uint16_t vt, int64_t value) {
  WmiValueT result;
  result.vt = vt;
  result.integer = value;
  return result;
}

WmiValueT WmiValueT::Real(double value) {
  WmiValueT result;
  result.vt = kVtR8;
  result.real = value;
  return result;
}

WmiValueT WmiValueT::Bool(bool value) { return Int(kVtBool, value ? 1 : 0); }

WmiValueT WmiValueT::Text(std::u16string value) {
  WmiValueT result;
  result.vt = kVtBstr;
  result.text = std::move(value);
  return result;
}

WmiValueT WmiValueT::Utf8(std::string_view value) { return Text(WmiUtf16(value)); }

const WmiPropertyT* WmiObjectT::Find(std::u16string_view name) const {
  for (const WmiPropertyT& property : properties) {
    if (WmiEqualsIgnoringCase(property.name, name)) return &property;
  }
  return nullptr;
}

std::u16string WmiObjectT::RelPath() const {
  if (!statedRelPath.empty()) return statedRelPath;
  if (keys.empty()) return className + u"=@";
  std::u16string path = className + u".";
  bool first = true;
  for (const std::u16string& key : keys) {
    if (!first) path += u',';
    first = false;
    path += key + u"=";
    const WmiPropertyT* property = Find(key);
    if (property != nullptr && property->value.vt != kVtBstr) {
      path += WmiScalarText(property->value).value_or(u"");
      continue;
    }
    path += u'"';
    if (property != nullptr) {
      for (char16_t c : property->value.text) {
        if (c == u'"' || c == u'\\') path += u'\\';
        path += c;
      }
    }
    path += u'"';
  }
  return path;
}

std::optional<WmiPropertyT> WmiObjectT::SystemProperty(std::u16string_view name) const {
  auto text = [name](std::u16string value) {
    return WmiPropertyT{std::u16string(name), kCimString, WmiValueT::Text(std::move(value))};
  };
  auto integer = [name](int64_t value) {
    return WmiPropertyT{std::u16string(name), kCimSint32, WmiValueT::Int(kVtI4, value)};
  };
  if (WmiEqualsIgnoringCase(name, u"__CLASS")) return text(className);
  if (WmiEqualsIgnoringCase(name, u"__NAMESPACE")) return text(nameSpace);
  if (WmiEqualsIgnoringCase(name, u"__RELPATH")) return text(RelPath());
  if (WmiEqualsIgnoringCase(name, u"__SERVER")) return text(server);
  if (WmiEqualsIgnoringCase(name, u"__PATH")) {
    return text(u"\\\\" + server + u"\\" + nameSpace + u":" + RelPath());
  }
  if (WmiEqualsIgnoringCase(name, u"__GENUS")) return integer(2);
  if (WmiEqualsIgnoringCase(name, u"__PROPERTY_COUNT")) {
    return integer(static_cast<int64_t>(properties.size()));
  }
  if (WmiEqualsIgnoringCase(name, u"__DERIVATION")) {
    WmiPropertyT property{std::u16string(name), kCimString | kCimFlagArray, {}};
    property.value.vt = kVtArray | kVtBstr;
    return property;
  }
  return std::nullopt;
}

std::optional<std::u16string> WmiScalarText(const WmiValueT& value) {
  switch (value.vt) {
    case kVtBstr:
      return value.text;
    case kVtBool:
      return value.integer != 0 ? u"TRUE" : u"FALSE";
    case kVtI1:
    case kVtI2:
    case kVtI4:
    case kVtUi1:
    case kVtUi2:
    case kVtUi4:
      return WmiUtf16(std::to_string(value.integer));
    case kVtR4:
    case kVtR8: {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", value.real);
      return WmiUtf16(text);
    }
    default:
      return std::nullopt;
  }
}

std::u16string CimDateTimeFromUnixMs(int64_t milliseconds, int32_t offsetMinutes) {
  int64_t local = milliseconds + int64_t{offsetMinutes} * 60000;
  int64_t seconds = local >= 0 ? local / 1000 : -((-local + 999) / 1000);
  int32_t millis = static_cast<int32_t>(local - seconds * 1000);
  return CimText(seconds, millis * 1000, offsetMinutes);
}

std::optional<std::u16string> CimDateTimeFromIso8601(std::string_view text) {
  // yyyy-mm-ddThh:mm:ss
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  std::string_view parts[6] = {text.substr(0, 4),  text.substr(5, 2),  text.substr(8, 2),
                               text.substr(11, 2), text.substr(14, 2), text.substr(17, 2)};
  for (std::string_view part : parts) {
    if (!IsDigits(part)) return std::nullopt;
  }
  int32_t month = Number(parts[1]), day = Number(parts[2]);
  int32_t hour = Number(parts[3]), minute = Number(parts[4]), second = Number(parts[5]);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(19);
  int32_t micro = 0;
  if (!rest.empty() && rest[0] == '.') {
    size_t end = 1;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
    if (end == 1) return std::nullopt;
    std::string digits(rest.substr(1, end - 1));
    digits.resize(6, '0');
    micro = Number(digits);
    rest.remove_prefix(end);
  }
  int32_t offset = 0;
  if (rest == "Z") {
    rest = {};
  } else if (!rest.empty()) {
    if ((rest[0] != '+' && rest[0] != '-') || rest.size() != 6 || rest[3] != ':' ||
        !IsDigits(rest.substr(1, 2)) || !IsDigits(rest.substr(4, 2))) {
      return std::nullopt;
    }
    offset = Number(rest.substr(1, 2)) * 60 + Number(rest.substr(4, 2));
    if (rest[0] == '-') offset = -offset;
  }
  // The wall-clock fields are already local to the offset.
  int64_t seconds =
      DaysFromCivil(Number(parts[0]), month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return CimText(seconds, micro, offset);
}

std::optional<int64_t> ParseJsonDateMs(std::string_view text) {
  if (text.size() < 9 || text.substr(0, 6) != "/Date(" || text.substr(text.size() - 2) != ")/") {
    return std::nullopt;
  }
  std::string_view inner = text.substr(6, text.size() - 8);
  size_t zone = inner.find_first_of("+-", 1);
  if (zone != std::string_view::npos) {
    if (!IsDigits(inner.substr(zone + 1)) || inner.size() - zone - 1 != 4) return std::nullopt;
    inner = inner.substr(0, zone);
  }
  bool negative = !inner.empty() && inner[0] == '-';
  if (negative) inner.remove_prefix(1);
  if (!IsDigits(inner) || inner.size() > 15) return std::nullopt;
  int64_t value = 0;
  for (char c : inner) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

bool WmiEqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::u16string WmiUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = 0xFFFD;
    size_t length = 1;
    if (c < 0x80) {
      code = c;
    } else if ((c >> 5) == 6 && i + 1 < utf8.size()) {
      code = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3F);
      length = 2;
    } else if ((c >> 4) == 14 && i + 2 < utf8.size()) {
      code = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3F);
      length = 3;
    } else if ((c >> 3) == 30 && i + 3 < utf8.size()) {
      code = ((c & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) |
             (utf8[i + 3] & 0x3F);
      length = 4;
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string WmiUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}
