#include "zip/utf8.h"

#include <windows.h>

bool IsValidUtf8(const uint8_t* bytes, size_t length) {
  if (length == 0 || length > 0x7FFFFFFF) return false;
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                             static_cast<int>(length), nullptr, 0) > 0;
}
