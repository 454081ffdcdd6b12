// Small helpers the hardware sections share: texts, message texts and
// properties of entities.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "common/text/StringC.h"
#include "os/status/StatusCodes.h"
#include "tracker/track/TrkTrackC.h"

inline StringC TrkText(const std::string& text) { return StringC::FromUtf8(text); }

// A number (or a short text) formatted as printf does.
__attribute__((format(printf, 1, 2))) inline StringC TrkFormat(const char* format, ...) {
  char text[96];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return StringC(text, "ascii");
}

// The catalogue text of a message, else its compiled-in default.
inline StringC TrkMessageText(uint32_t code, const ArgListC& args = NoArgs) {
  StringC text;
  int32_t severity = 0;
  FormatErrorMessage(&text, &severity, code, StatusDefaultText(code), args);
  return text;
}

// A "Property" child; an empty value adds nothing.
inline void TrkAddProperty(KVXWYTInventoryEntityI* entity, const char* name, const StringC& value,
                           const char* evidence = "") {
  (void)AddPropertyEntity(entity, StringC::Ascii(name), value, StringC::Ascii(evidence), false);
}
