/* What a logger library exports and what the log manager hands it.
 *
 * A logger library is a shared library named in the preference LogModules.
 * It exports, with C names, any of:
 *   void WylLogInitialize(void);           once, right after loading
 *   const char* WylLogPreferedLogLevel(const char* levelSpecification);
 *                                          once: the level text the
 *                                          library wants its entries
 *                                          filtered by (the log manager
 *                                          copies it and never frees it)
 *   void WylLog(int32_t set, int32_t message, int32_t severity,
 *               const char* text, const WylLogEntryRecordT* entry,
 *               const WylLogMessageRecordT* record);
 *                                          for every entry its filter
 *                                          accepts
 *   void WylLogFinalize(void);             once, before unloading
 * Results are ignored except that of WylLogPreferedLogLevel. A missing
 * export is skipped. Texts are NUL-terminated bytes in the ANSI code page;
 * everything handed to WylLog is valid during the call only.
 *
 * The library is loaded only from an absolute path inside the program's
 * folder or the plug-in folder.
 *
 * This header is C, so that a library can be written in either language. */
#ifndef WY_LOG_LOGGER_LIBRARY_API_H
#define WY_LOG_LOGGER_LIBRARY_API_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The broken-down local time of an entry, in the order of the C library's
 * struct tm. */
typedef struct WylLogTimeT {
  int32_t second;
  int32_t minute;
  int32_t hour;
  int32_t dayOfMonth;
  int32_t month;    /* 0 to 11 */
  int32_t year;     /* years since 1900 */
  int32_t weekDay;  /* 0 = Sunday */
  int32_t yearDay;  /* 0 = 1 January */
  int32_t daylight; /* 1 in daylight-saving time, else 0 */
} WylLogTimeT;

typedef struct WylLogEntryRecordT {
  const WylLogTimeT* time;
  int32_t category;          /* 'A' to 'z' */
  int32_t level;             /* 0 to 31, 0 the most important */
  uint32_t flags;            /* the log flags: 0x1 process id, 0x2 processor times */
  uint32_t processId;        /* 0 unless flag 0x1 */
  uint32_t userMilliseconds; /* 0 unless flag 0x2 */
  uint32_t kernelMilliseconds;
} WylLogEntryRecordT;

/* The message as the caller gave it: arguments holds the caller's values
 * (read it through a va_copy), and format is the text whose conversions
 * describe them: the compiled-in default message, never a translation, so
 * that reading the values by it is always safe. The translated, formatted
 * text is the text argument of WylLog. */
typedef struct WylLogMessageRecordT {
  const char* format;
  va_list* arguments;
} WylLogMessageRecordT;

typedef void (*WylLogInitializeT)(void);
typedef void (*WylLogFinalizeT)(void);
typedef const char* (*WylLogPreferedLogLevelT)(const char* levelSpecification);
typedef void (*WylLogT)(int32_t set, int32_t message, int32_t severity, const char* text,
                        const WylLogEntryRecordT* entry, const WylLogMessageRecordT* record);

#ifdef __cplusplus
}
#endif

#endif /* WY_LOG_LOGGER_LIBRARY_API_H */
