// The base file-system interaction.
#include "foundation/ui/ngi_FileSystemInteractionI.h"

#include "foundation/ui/ngi_InteractionTexts.h"

ngi_FileSystemInteractionI::~ngi_FileSystemInteractionI() = default;

int32_t ngi_FileSystemInteractionI::GetKind() const { return kNgiFileSystem; }

int32_t ngi_FileSystemInteractionI::SelectDirectory(char* directory, int32_t /*size*/,
                                                    const ngi_OutputStringI* message,
                                                    const ngi_OutputStringI* title,
                                                    uint32_t /*flags*/, int32_t defaultAnswer) {
  LogSelectDirectory(defaultAnswer, directory, message, title);
  return defaultAnswer;
}

void ngi_FileSystemInteractionI::LogSelectDirectory(int32_t answer, const char* directory,
                                                    const ngi_OutputStringI* message,
                                                    const ngi_OutputStringI* title) {
  if (!CanLog()) return;
  WriteCode(kNgiCodeSelectDirectory, kNgiTextSelectDirectory, TextOf(title));
  WriteCode(kNgiCodeSeparator, kNgiTextSeparator);
  if (HasText(message)) {
    WriteCode(kNgiCodeQuestionText, kNgiTextQuestionText, message->GetText());
    WriteCode(kNgiCodeSeparator, kNgiTextSeparator);
  }
  if (answer != kNgiAnswerCancel) {
    WriteCode(kNgiCodeDirectory, kNgiTextDirectory, directory != nullptr ? directory : "");
    WriteCode(kNgiCodeSeparator, kNgiTextSeparator);
  }
  WriteResponse(answer);
}
