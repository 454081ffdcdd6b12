// Window messages registered by name (RegisterWindowMessage): one table per
// process, so every module that registers the same name gets the same
// number, as programs agree on "TaskbarCreated" and similar broadcasts.
#pragma once

#include <cstdint>

// The first and last numbers handed out.
constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The number of the message name: the same for names that differ only in
// letter case, a new one (from 0xC000 on) for a name not seen before. 0 for
// a null or empty name and when every number is taken.
uint32_t RegisterWindowMessageW(const char16_t* name);
