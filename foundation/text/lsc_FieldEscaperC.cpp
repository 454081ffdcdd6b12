// Escaping and splitting fields.
#include "foundation/text/lsc_FieldEscaperC.h"

// Escape and TakeField undo each other while separator and escape differ: fields escaped one by
// one and joined with bare separators come back in order, one per TakeField call.
KVXStringC lsc_FieldEscaperC::Escape(const KVXStringC& text) const {
  KVXStringC result;
  const char* bytes = text.GetText();
  for (int32_t i = 0; i < text.Length(); ++i) {
    if (bytes[i] == separator_ || bytes[i] == escape_) result.AppendChar(escape_);
    result.AppendChar(bytes[i]);
  }
  return result;
}

KVXStringC lsc_FieldEscaperC::TakeField(KVXStringC* text, bool keepRest) const {
  KVXStringC field;
  const char* bytes = text->GetText();
  const int32_t length = text->Length();
  int32_t i = 0;
  bool separated = false;
  while (i < length) {
    const char c = bytes[i++];
    // The protected byte is taken here untested: with ';' and '\', a\;b;c yields a;b and leaves c.
    if (c == escape_) {
      // A trailing escape character has nothing to protect and is dropped.
      if (i < length) field.AppendChar(bytes[i++]);
    } else if (c == separator_) {
      separated = true;
      break;
    } else {
      field.AppendChar(c);
    }
  }
  // Text ending in its separator also leaves nothing, so an empty rest does not show whether a
  // last empty field followed.
  if (keepRest && separated) {
    *text = text->Substring(i);
  } else {
    text->Clear();
  }
  return field;
}
