// Status codes and message texts of child processes, users and sessions,
// and the toolkit (registry by text path, variables, program start), with
// their compiled-in default texts, in one table: name, value, default text.
//
// Failure codes are posted or returned; the message codes of sets 0x002,
// 0x007 and 0x069 are log texts (category 'G' or 'P'), looked up in the log
// catalogue with the default text serving when it lacks them.
#pragma once

#include <cstddef>
#include <cstdint>

// X(name, value, default text)
#define WY_PROCESS_STATUS_TABLE(X)                                                              \
  X(kStatusNullPointer, 0x80004003u, "Invalid pointer")                                         \
  X(kStatusUnspecified, 0x80004005u, "Unspecified error")                                       \
  X(kStatusNoMemory, 0x8007000Eu, "Not enough memory")                                          \
  X(kStatusInvalidArgument, 0x80070057u, "The parameter is incorrect")                          \
  X(kStatusBrokenPipe, 0x8007006Du, "The pipe has been ended")                                  \
  X(kStatusProcessNotStarted, 0xE1AC0001u, "The process has not been started")                  \
  X(kStatusProcessRunning, 0xE1AC0002u, "The process has not ended yet")                        \
  X(kMsgRegistryItemFailed, 0xE0070011u, "FAILED to get registry item \"%1$s\\%2$s\\%3$s\"")    \
  X(kMsgShortPathFailed, 0xE0070014u,                                                           \
    "The system returned \"%1$s\" while attempting to convert the long path name \"%2$s\" to "  \
    "short.")                                                                                   \
  X(kMsgExecute, 0xE002008Au, "Execute \"%1$s\"")                                               \
  X(kMsgExecuteReturned, 0xE002008Bu, "Execute returned \"%1$s\". ")                            \
  X(kMsgCommandExitCode, 0xE002008Eu, "Command \"%1$s\" returned exit code %2$lu")              \
  X(kMsgStartOutOfResources, 0xE06900CDu, "Out Of Resorces")                                    \
  X(kMsgStartUnspecified, 0xE06900CFu, "Unspecified Failure")                                   \
  X(kMsgStartBadFormat, 0xE06900D1u, "Bad Format")                                              \
  X(kMsgStartFileNotFound, 0xE06900D4u, "File Not Found:")                                      \
  X(kMsgStartSucceeded, 0xE06900D7u, "Started Successfully")                                    \
  X(kMsgStartDdeFailure, 0xE06900E1u, "DDE Failure")                                            \
  X(kMsgStartPathNotFound, 0xE06900E7u, "Path Not Found:")                                      \
  X(kMsgStartAccessDenied, 0xE06900EBu, "Access denied")

#define WY_PROCESS_STATUS_CONSTANT(name, value, text) \
  constexpr int32_t name = static_cast<int32_t>(value);
WY_PROCESS_STATUS_TABLE(WY_PROCESS_STATUS_CONSTANT)
#undef WY_PROCESS_STATUS_CONSTANT

struct ProcessStatusTextT {
  const char* name;
  int32_t code;
  const char* defaultText;
};

// The rows of the table above, in its order.
const ProcessStatusTextT* ProcessStatusTexts(size_t* count);
// The default text of code; null for a code not in the table.
const char* ProcessStatusText(int32_t code);
