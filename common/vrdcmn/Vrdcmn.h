// The six accessors exported by the shared library vrdcmn, the only names it
// exports. None of them adds a reference to what it returns.
#pragma once

#include <cstdint>

#define VRDCMN_EXPORT __attribute__((visibility("default")))

class ErrBufI;
class TracerI;
class TraceControllerI;
class StringImplFactoryI;
class LocaleI;
class ConfigurationI;

extern "C" {
// The calling thread's error buffer, made on the thread's first call.
VRDCMN_EXPORT ErrBufI* getErrBuf(int32_t version);
// Version 1 gives the older TracerV1I face (callers that ask for it cast the
// pointer to that face), any other value the TracerI face.
VRDCMN_EXPORT TracerI* getTracer(int32_t version);
// Null when the tracer could not be made.
VRDCMN_EXPORT TraceControllerI* getTraceController(int32_t version);
VRDCMN_EXPORT StringImplFactoryI* getStringFactory(int32_t version);
// A locale identifier, or -1 (thread), -2 (system UI language), -3 (the
// configured display language).
VRDCMN_EXPORT LocaleI* getLocale(int32_t localeId);
// Versions 1 and 2 give the configuration; any other value null.
VRDCMN_EXPORT ConfigurationI* getConfiguration(int32_t version);
}
