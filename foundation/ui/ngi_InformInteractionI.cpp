// The base inform interaction: messages to the log, and the error buffer
// shown as one message.
#include "foundation/ui/ngi_InformInteractionI.h"

#include <string>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/ui/ngi_InteractionTexts.h"

ngi_InformInteractionI::~ngi_InformInteractionI() = default;

int32_t ngi_InformInteractionI::GetKind() const { return kNgiInform; }

int32_t ngi_InformInteractionI::ShowErrors(const ngi_OutputStringI* title, uint32_t flags,
                                           const char* webAddress, const ngi_HelpInfoC* help,
                                           const char* text) {
  ErrBufI* buffer = getErrBuf(2);
  if (buffer == nullptr) return 0;
  const int32_t count = buffer->Count();
  if (count <= 0) return 0;
  ErrEntryI* newest = buffer->GetEntry(static_cast<uint32_t>(count - 1));
  const uint32_t code = newest != nullptr ? newest->GetCode() : 0;
  // Read before the report empties the buffer.
  ngi_OutputStringC newestText;
  if (newest != nullptr) newestText.SetString(newest->GetText());
  int32_t severity = 0;
  const StringC report = buffer->TakeReport(&severity);

  int32_t kind;
  if (severity <= 1) return 0;
  if (severity == 2) {
    kind = kNgiInformMessage;
  } else if (severity == 3) {
    kind = kNgiInformWarning;
  } else {
    kind = kNgiInformError;
  }

  ngi_OutputStringC message;
  message.SetString(report);
  if (kind != kNgiInformError) {
    // ShowErrors reports the kind shown, not the answer.
    (void)Inform(kind, code, &message, nullptr, flags, webAddress, help, text);
    return kind;
  }

  ngi_OutputStringC heading;
  if (HasText(title)) {
    heading.SetText(title->GetText());
  } else {
    ngi_FormatCodeMessage(GetStringManager(), &heading, nullptr, kNgiCodeErrorTitle,
                          kNgiTextErrorTitle);
  }
  ngi_OutputStringC errorTitle;
  ngi_FormatSetMessage(GetStringManager(), &errorTitle, nullptr, 0, 0, "%s (s%dm%d)",
                       heading.GetText(), static_cast<int>((code >> 16) & 0xFFFu),
                       static_cast<int>(code & 0xFFFFu));
  newest_ = &newestText;
  (void)Inform(kind, code, &message, &errorTitle, flags, webAddress, help, text);  // as above
  newest_ = nullptr;
  return kind;
}

int32_t ngi_InformInteractionI::Inform(int32_t kind, uint32_t /*code*/,
                                       const ngi_OutputStringI* message,
                                       const ngi_OutputStringI* title, uint32_t /*flags*/,
                                       const char* /*webAddress*/, const ngi_HelpInfoC* /*help*/,
                                       const char* /*text*/) {
  if (!CanLog()) return 0;
  switch (kind) {
    case kNgiInformMessage:
      WriteCode(kNgiCodeMessage, kNgiTextMessage, TextOf(title));
      break;
    case kNgiInformWarning:
      WriteCode(kNgiCodeWarning, kNgiTextWarning, TextOf(title));
      break;
    case kNgiInformError:
      if (newest_ != nullptr && HasText(newest_)) {
        // The log line says what failed beside the code.
        ngi_OutputStringC heading;
        ngi_FormatSetMessage(GetStringManager(), &heading, nullptr, 0, 0, "%s: %s", TextOf(title),
                             newest_->GetText());
        WriteCode(kNgiCodeError, kNgiTextError, heading.GetText());
      } else {
        WriteCode(kNgiCodeError, kNgiTextError, TextOf(title));
      }
      break;
    default:
      break;
  }
  WriteCode(kNgiCodeSeparator, kNgiTextSeparator);
  if (HasText(message)) {
    // An error's heading carries its newest entry already: the body gives
    // the entries before it, so no failure is logged twice.
    std::string text = message->GetText();
    if (kind == kNgiInformError && newest_ != nullptr && HasText(newest_)) {
      const std::string newest = newest_->GetText();
      if (text == newest) {
        text.clear();
      } else if (text.size() > newest.size() &&
                 text.compare(text.size() - newest.size(), newest.size(), newest) == 0 &&
                 text[text.size() - newest.size() - 1] == '\n') {
        text.resize(text.size() - newest.size() - 1);
      }
    }
    if (!text.empty()) {
      ngi_OutputStringC body;
      ngi_FormatSetMessage(GetStringManager(), &body, nullptr, 0, 0, "%s\n", text.c_str());
      GetLogInteraction()->Write(&body);
    }
  }
  return 0;
}
