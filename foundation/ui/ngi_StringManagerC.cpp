// String managers: message texts for interactions from the agent's
// catalogue switch, or from printf-style formats.
#include "foundation/ui/ngi_StringManagerC.h"

#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/text/System8ViewC.h"

ngi_StringManagerC::~ngi_StringManagerC() = default;

int32_t ngi_StringManagerC::FormatCode(ngi_OutputStringI* target, wyk_StringTruncatorI* truncator,
                                       uint32_t code, const char* defaultText, va_list args) {
  StringC text;
  int32_t severity = 0;
  va_list copy;
  va_copy(copy, args);
  FormatErrorMessageV(&text, &severity, code, defaultText, copy);
  va_end(copy);
  // The formatted text is final: a percent sign that came in with an
  // argument stays as it is (it is never read as a conversion again).
  if (target != nullptr) {
    System8ViewC bytes(text);
    ngi_OutputStringC result(bytes.Bytes(), truncator);
    target->Assign(&result);
  }
  return 0;
}

ngi_OutputStringC* ngi_StringManagerC::Format(ngi_OutputStringC* out,
                                              wyk_StringTruncatorI* truncator, uint32_t set,
                                              uint32_t message, const char* format, va_list args) {
  if (out == nullptr) return nullptr;
  if (set != 0 || message != 0) {
    const uint32_t code = 0xE0000000u | ((set & 0xFFFu) << 16) | (message & 0xFFFFu);
    ngi_OutputStringC result;
    FormatCode(&result, truncator, code, format, args);
    out->Assign(&result);
    return out;
  }
  if (format == nullptr) {
    out->SetText(nullptr);
    out->SetTruncator(truncator);
    return out;
  }
  const StringC formatText(format, "ascii");
  va_list copy;
  va_copy(copy, args);
  const ArgListC values = ArgListC::FromVaList(formatText, copy);
  va_end(copy);
  out->SetString(StringC::Format(formatText, values));
  out->SetTruncator(truncator);
  return out;
}

int32_t ngi_StringManagerC::FormatAndSend(ngi_OutputStringI* target,
                                          wyk_StringTruncatorI* truncator, uint32_t set,
                                          uint32_t message, const char* format, va_list args) {
  ngi_OutputStringC result;
  Format(&result, truncator, set, message, format, args);
  if (target != nullptr) target->Assign(&result);
  return 0;
}

ngi_StringManagerWithCatalogC::ngi_StringManagerWithCatalogC(const char* path) {
  if (path != nullptr) SetCatalogPath(path);
}

ngi_StringManagerWithCatalogC::~ngi_StringManagerWithCatalogC() { ngi_FreeText(path_); }

void ngi_StringManagerWithCatalogC::SetCatalogPath(const char* path) {
  ngi_FreeText(path_);
  path_ = nullptr;
  if (path == nullptr) return;
  path_ = ngi_CopyText(path);
  [[maybe_unused]] const int32_t status = OpenCatalog();
}

int32_t ngi_StringManagerWithCatalogC::OpenCatalog() {
  if (catalog_ != nullptr || path_ == nullptr) return 0;
  const int32_t status = OpenCatalogFile();
  if (status < 0) return status;
  catalog_ = GetErrCatalog();
  return 0;
}

int32_t ngi_StringManagerWithCatalogC::OpenCatalogFile() {
  // Interaction texts live in the agent's own catalogue, which the switch
  // opens by itself; there is no separate file to open for the path.
  return 0;
}

ngi_OutputStringC* ngi_FormatCodeMessage(ngi_StringManagerI* manager, ngi_OutputStringC* out,
                                         wyk_StringTruncatorI* truncator, uint32_t code,
                                         const char* defaultText, ...) {
  if (out == nullptr) return nullptr;
  if (manager == nullptr) {
    out->SetText(nullptr);
    out->SetTruncator(truncator);
    return out;
  }
  va_list args;
  va_start(args, defaultText);
  ngi_OutputStringC result;
  manager->FormatCode(&result, truncator, code, defaultText, args);
  va_end(args);
  out->Assign(&result);
  out->SetTruncator(truncator);
  return out;
}

ngi_OutputStringC* ngi_FormatSetMessage(ngi_StringManagerI* manager, ngi_OutputStringC* out,
                                        wyk_StringTruncatorI* truncator, uint32_t set,
                                        uint32_t message, const char* format, ...) {
  if (out == nullptr) return nullptr;
  if (manager == nullptr) {
    out->SetText(nullptr);
    out->SetTruncator(truncator);
    return out;
  }
  va_list args;
  va_start(args, format);
  manager->Format(out, truncator, set, message, format, args);
  va_end(args);
  return out;
}
