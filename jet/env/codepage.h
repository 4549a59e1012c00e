// Text in a Windows code page turned into UTF-8 by what the platform already has:
// iconv on POSIX systems (codepage_posix.cc), MultiByteToWideChar on Windows
// (codepage_win32.cc). Beside file.h, this is the engine's other contact with the
// operating system. Jet 3 stores text in the code page its header names: 1252 for
// Western databases, 1250, 1251, 932, 936, ... elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace jet {

// UTF-8 of `n` bytes of text in Windows code page `codePage`; a byte sequence with
// no character there becomes U+FFFD. nullopt when the platform does not know the
// code page.
std::optional<std::string> codePageToUtf8(uint16_t codePage, const uint8_t* data, size_t n);

}  // namespace jet
