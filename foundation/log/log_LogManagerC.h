// log_LogManagerC: the log manager (see log_LogManagerI.h) and its
// automation face.
//
// Made on the first log_GetLogManager from the current context's
// preferences, read once: LogMsgCatPath (default
// "$(ProgramPath)\system\wylog.cat"), LogLevel (the level specification
// every logger's filter is built from), LogModules (";"-separated loggers:
// "default" is the log file, any other item a logger library) and LogFlags
// (1 when empty: 0x1 process id, 0x2 processor times in each file line).
// A logger that is not ready (log file not opened, library not loaded) is
// dropped; a logger named like one already kept (ignoring case) is not made
// at all.
//
// Every entry's text loses the user information of the URLs it holds before
// any logger sees it, so neither the file nor a logger library ever
// receives a password that travelled in a URL.
//
// The automation face is described by a type library that is not
// registered on this platform: its type-information operations return the
// loading failure, TYPE_E_LIBNOTREGISTERED (0x8002801D), and try again on
// the next call; the logging operations are unaffected.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "common/errors/ErrCatalog.h"
#include "foundation/containers/RingListC.h"
#include "foundation/log/log_LogManagerI.h"

class log_LogInstanceC;

class log_LogManagerC final : public log_LogManagerI, public IDispatch {
 public:
  // An empty manager with reference count 0: no catalogue, no logger.
  // Configure reads the preferences and makes them.
  log_LogManagerC();
  log_LogManagerC(const log_LogManagerC&) = delete;
  log_LogManagerC& operator=(const log_LogManagerC&) = delete;

  // Opens the catalogue and makes the loggers from the current context's
  // preferences; logs what it refused.
  void Configure();

  // IUnknown, shared by both faces.
  [[nodiscard]] int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // KVXWYLoggerI and log_LogManagerI.
  [[nodiscard]] int32_t LogText(BSTR text) override;
  [[nodiscard]] int32_t GetMessageText(uint32_t code, BSTR* text) override;
  [[nodiscard]] int32_t Log(int32_t category, int32_t level, uint32_t code, const char* defaultText,
                            ...) override;
  [[nodiscard]] int32_t LogSetMsg(int32_t category, int32_t level, int32_t set, int32_t message,
                                  const char* defaultText, ...) override;
  [[nodiscard]] int32_t LogV(int32_t category, int32_t level, int32_t set, int32_t message,
                             const char* defaultText, va_list args) override;
  [[nodiscard]] int32_t CloseCatalog() override;

  // IDispatch.
  [[nodiscard]] int32_t GetTypeInfoCount(uint32_t* count) override;
  [[nodiscard]] int32_t GetTypeInfo(uint32_t index, uint32_t locale, ITypeInfo** info) override;
  [[nodiscard]] int32_t GetIDsOfNames(const GuidT& iid, char16_t** names, uint32_t count,
                                      uint32_t locale, int32_t* dispIds) override;
  [[nodiscard]] int32_t Invoke(int32_t dispId, const GuidT& iid, uint32_t locale, uint16_t flags,
                               DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                               uint32_t* argumentError) override;

  uint32_t GetLogFlags() const { return flags_; }
  ErrCatalogI* GetCatalog() const { return catalog_; }
  // The kept loggers' instances in order; null past the end.
  int32_t GetInstanceCount() const;
  const log_LogInstanceC* GetInstance(int32_t index) const;
  int32_t GetReferenceCount() const { return refCount_; }

  // The flags a LogFlags text gives: 1 when empty, else its leading
  // decimal number (0 when there is none).
  static uint32_t ParseLogFlags(const StringC& text);

 private:
  ~log_LogManagerC();
  // True when a kept logger has that name (ignoring case).
  bool HasLoggerNamed(const StringC& name) const;

  int32_t refCount_ = 0;
  RingListC instances_;
  ErrCatalogC* catalog_ = nullptr;
  uint32_t flags_ = 1;
};
