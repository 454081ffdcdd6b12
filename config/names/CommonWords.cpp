// The common words of the configuration code (see the header).
#include "config/names/CommonWords.h"

namespace env_word {

const StringC True("True", "ascii");
const StringC False("False", "ascii");
const StringC Backslash(static_cast<uint32_t>('\\'));
const StringC Fixed("Fixed", "ascii");
const StringC Fxd("Fxd", "ascii");
const StringC BoolTrue("True", "ascii");
const StringC BoolFalse("False", "ascii");
const StringC EmptyText("", "ascii");
const StringC Yes("Yes", "ascii");
const StringC No("No", "ascii");

}  // namespace env_word
