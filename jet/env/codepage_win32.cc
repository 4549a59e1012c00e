// Code-page conversion on Windows through MultiByteToWideChar, which replaces
// byte sequences with no character in the code page by U+FFFD.
#include <windows.h>

#include <vector>

#include "jet/env/codepage.h"
#include "jet/format/text_codec.h"

namespace jet {

std::optional<std::string> codePageToUtf8(uint16_t codePage, const uint8_t* data, size_t n) {
  if (!IsValidCodePage(codePage)) return std::nullopt;
  if (n == 0) return std::string();
  const char* in = reinterpret_cast<const char*>(data);
  int units = MultiByteToWideChar(codePage, 0, in, int(n), nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::vector<wchar_t> wide(static_cast<size_t>(units));
  MultiByteToWideChar(codePage, 0, in, int(n), wide.data(), units);
  return utf16leToUtf8(reinterpret_cast<const uint8_t*>(wide.data()), wide.size() * sizeof(wchar_t));
}

}  // namespace jet
