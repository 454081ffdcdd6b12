// String managers: turn a message code (or a printf-style format), a default
// text and the caller's arguments into an output string for an interaction.
//
// Every interaction manager owns one and hands it out with
// GetStringManager; interactions build every text the user or the log sees
// through it, mostly by way of ngi_FormatCodeMessage and
// ngi_FormatSetMessage. Texts come from the agent's message catalogue
// switch (GetErrCatalog), so interaction texts are translated exactly as
// error messages are.
//
// The operation order of ngi_StringManagerI (FormatCode, Format,
// FormatAndSend, then the destructor of ngi_StringManagerC) is shared with
// the upload library.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/ui/ngi_OutputStringC.h"

class ErrCatalogI;

class ngi_StringManagerI {
 public:
  // The catalogue text of code (or defaultText) formatted with the values
  // of args, read by the conversions of defaultText, handed to target's
  // Assign when target is not null. Returns 0.
  [[nodiscard]] virtual int32_t FormatCode(ngi_OutputStringI* target,
                                           wyk_StringTruncatorI* truncator, uint32_t code,
                                           const char* defaultText, va_list args) = 0;
  // With set or message not 0: FormatCode of 0xE0000000 | set << 16 |
  // message with format as default text. Otherwise format (read as
  // "ascii") formatted printf-style with args, or the empty text for a
  // null format. The result, with truncator, goes into out, which is
  // returned.
  virtual ngi_OutputStringC* Format(ngi_OutputStringC* out, wyk_StringTruncatorI* truncator,
                                    uint32_t set, uint32_t message, const char* format,
                                    va_list args) = 0;
  // Format, then target's Assign with the result when target is not null.
  // Returns 0.
  [[nodiscard]] virtual int32_t FormatAndSend(ngi_OutputStringI* target,
                                              wyk_StringTruncatorI* truncator, uint32_t set,
                                              uint32_t message, const char* format,
                                              va_list args) = 0;

 protected:
  ~ngi_StringManagerI() = default;
};

class ngi_StringManagerC : public ngi_StringManagerI {
 public:
  ngi_StringManagerC() = default;
  ngi_StringManagerC(const ngi_StringManagerC&) = delete;
  ngi_StringManagerC& operator=(const ngi_StringManagerC&) = delete;

  [[nodiscard]] int32_t FormatCode(ngi_OutputStringI* target, wyk_StringTruncatorI* truncator,
                                   uint32_t code, const char* defaultText, va_list args) override;
  ngi_OutputStringC* Format(ngi_OutputStringC* out, wyk_StringTruncatorI* truncator, uint32_t set,
                            uint32_t message, const char* format, va_list args) override;
  [[nodiscard]] int32_t FormatAndSend(ngi_OutputStringI* target, wyk_StringTruncatorI* truncator,
                                      uint32_t set, uint32_t message, const char* format,
                                      va_list args) override;
  virtual ~ngi_StringManagerC();
};

// A string manager that is told where the interaction texts' catalogue
// lies. The texts still come from the agent's catalogue switch, which is
// what OpenCatalog binds: the path is kept for callers that ask for it but
// changes no text.
class ngi_StringManagerWithCatalogC : public ngi_StringManagerC {
 public:
  // A copy of path is kept and the catalogue opened, unless path is null.
  explicit ngi_StringManagerWithCatalogC(const char* path = nullptr);
  ~ngi_StringManagerWithCatalogC() override;

  // Drops the kept path; a null path leaves none (a bound catalogue stays
  // bound), any other is copied and OpenCatalog runs.
  void SetCatalogPath(const char* path);
  // With a path held and no catalogue bound: binds the agent's catalogue
  // switch. Returns 0, or the failure of opening the catalogue.
  [[nodiscard]] int32_t OpenCatalog();

  // Null when none is held.
  const char* GetCatalogPath() const { return path_; }
  // Null until bound.
  ErrCatalogI* GetCatalog() const { return catalog_; }

 private:
  [[nodiscard]] int32_t OpenCatalogFile();

  char* path_ = nullptr;
  ErrCatalogI* catalog_ = nullptr;
};

// FormatCode of the string manager into out (the variable arguments are
// read by the conversions of defaultText); out carries the truncator.
// A null string manager leaves out empty. Returns out.
ngi_OutputStringC* ngi_FormatCodeMessage(ngi_StringManagerI* manager, ngi_OutputStringC* out,
                                         wyk_StringTruncatorI* truncator, uint32_t code,
                                         const char* defaultText, ...);
// Format of the string manager into out. A null string manager leaves out
// empty. Returns out.
ngi_OutputStringC* ngi_FormatSetMessage(ngi_StringManagerI* manager, ngi_OutputStringC* out,
                                        wyk_StringTruncatorI* truncator, uint32_t set,
                                        uint32_t message, const char* format, ...);
