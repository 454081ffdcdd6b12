// stl_StringC: appending text to, and building text from, a list of bytes.
#include "foundation/stl/stl_StringC.h"

#include <cstddef>
#include <new>

stl_StringC::stl_StringC(const stl_StringC& other) : stl_ListC(other) {}

stl_StringC::~stl_StringC() { delete[] text_; }

void stl_StringC::AppendText(const char* text) {
  if (text == nullptr) return;
  for (const char* c = text; *c != '\0'; ++c) {
    if (Append(static_cast<unsigned char>(*c)) == nullptr) return;
  }
}

const char* stl_StringC::GetText() {
  // An empty string keeps whatever buffer an earlier call built.
  if (GetCount() == 0) return nullptr;
  delete[] text_;
  text_ = new (std::nothrow) char[static_cast<size_t>(GetCount()) + 1];
  if (text_ == nullptr) return nullptr;
  size_t i = 0;
  for (const stl_ListNodeC* node = GetHead(); node != nullptr; node = node->next) {
    text_[i++] = static_cast<char>(node->value & 0xFF);
  }
  text_[i] = '\0';
  return text_;
}
