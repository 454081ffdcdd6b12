// The root of all interactions, and the values every interaction and
// manager shares: interaction kinds, manager types, answers, inform kinds
// and call flags.
//
// All contact with the user goes through an interaction manager, which
// hands out interactions by kind. The upload library calls the program's
// interactions through their virtual operations, so every interaction
// interface keeps its operation order and is only ever appended to.
#pragma once

#include <cstdint>

// Interaction kinds (7 and 8 are not used).
constexpr int32_t kNgiInform = 0;
constexpr int32_t kNgiQuery = 1;
constexpr int32_t kNgiAuthRequest = 2;
constexpr int32_t kNgiFileSystem = 3;
constexpr int32_t kNgiLog = 4;
constexpr int32_t kNgiProgress = 5;
constexpr int32_t kNgiImage = 6;
constexpr int32_t kNgiTrayIcon = 9;

// What GetManagerType answers.
constexpr int32_t kNgiManagerGraphical = 0x101;
constexpr int32_t kNgiManagerCombined = 0x1002;
constexpr int32_t kNgiManagerQuiet = 0x1010;

// Answers of questions (bits).
constexpr int32_t kNgiAnswerCancel = 1;
constexpr int32_t kNgiAnswerNo = 2;
constexpr int32_t kNgiAnswerYes = 4;
constexpr int32_t kNgiAnswerOK = 8;

// Inform kinds.
constexpr int32_t kNgiInformMessage = 0;
constexpr int32_t kNgiInformWarning = 1;
constexpr int32_t kNgiInformError = 2;

// Call flags (the first argument of the questions, the fifth of Inform):
// show the call to the user under the combined manager, or even under the
// quiet manager. Other bits are the graphical manager's (buttons, icons).
constexpr uint32_t kNgiFlagShowCombined = 0x40;
constexpr uint32_t kNgiFlagShowAlways = 0x80;

class ngi_InteractionI {
 public:
  virtual ~ngi_InteractionI() = default;
  // One of the kinds above.
  virtual int32_t GetKind() const = 0;
};
