/* A logger library for the log manager's tests. It appends what it is
 * called with to the file named by the environment variable
 * WY_TEST_LOGGER_OUT, one line a call, so that a test can read what the
 * library received after it was unloaded:
 *   init
 *   level <specification>
 *   log set=<n> message=<n> severity=<n> category=<c> level=<n> flags=<n>
 *       pid=<n> text=<text> format=<format> first=<first value>
 *   fini
 * WylLogPreferedLogLevel answers the value of WY_TEST_LOGGER_LEVEL when it
 * is set, else the level text it was given. Built with
 * WY_TEST_LOGGER_ONLY_LOG, the library exports WylLog alone. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/log/log_LoggerLibraryApi.h"

#define EXPORT __attribute__((visibility("default")))

static void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));

static void Record(const char* format, ...) {
  const char* name = getenv("WY_TEST_LOGGER_OUT");
  if (name == NULL) return;
  FILE* out = fopen(name, "a");
  if (out == NULL) return;
  va_list args;
  va_start(args, format);
  vfprintf(out, format, args);
  va_end(args);
  fclose(out);
}

/* The first value of the log call, read by the format the record gives,
 * which describes the caller's values. */
static void FirstValue(const WylLogMessageRecordT* record, char* buffer, size_t size) {
  buffer[0] = '\0';
  if (record == NULL || record->format == NULL || record->arguments == NULL) return;
  const char* conversion = strstr(record->format, "%1$");
  if (conversion == NULL) return;
  va_list values;
  va_copy(values, *record->arguments);
  switch (conversion[3]) {
    case 's':
      snprintf(buffer, size, "%s", va_arg(values, const char*));
      break;
    case 'd':
      snprintf(buffer, size, "%d", va_arg(values, int));
      break;
    default:
      break;
  }
  va_end(values);
}

EXPORT void WylLog(int32_t set, int32_t message, int32_t severity, const char* text,
                   const WylLogEntryRecordT* entry, const WylLogMessageRecordT* record) {
  char first[256];
  FirstValue(record, first, sizeof first);
  Record(
      "log set=%d message=%d severity=%d category=%c level=%d flags=%u pid=%u text=%s "
      "format=%s first=%s\n",
      (int)set, (int)message, (int)severity, (char)entry->category, (int)entry->level,
      (unsigned)entry->flags, (unsigned)entry->processId, text,
      record != NULL && record->format != NULL ? record->format : "", first);
}

#ifndef WY_TEST_LOGGER_ONLY_LOG

EXPORT void WylLogInitialize(void) { Record("init\n"); }

EXPORT void WylLogFinalize(void) { Record("fini\n"); }

EXPORT const char* WylLogPreferedLogLevel(const char* specification) {
  Record("level %s\n", specification);
  const char* wanted = getenv("WY_TEST_LOGGER_LEVEL");
  return wanted != NULL ? wanted : specification;
}

#endif
