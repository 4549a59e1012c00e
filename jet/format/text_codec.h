// Text as Jet stores it, turned into UTF-8: Jet 3 text is in the code page the
// database's header names (Windows-1252 for every Western database); Jet 4 text is
// UTF-16LE, or
// "compressed" when it starts with FF FE: one byte per character (U+0000-U+00FF),
// a 0x00 byte switching to two bytes per character and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/format.h"

namespace jet {

// UTF-8 of a TEXT or MEMO value as stored in a database of code page `codePage`.
std::string decodeText(Version version, uint16_t codePage, const uint8_t* data, size_t n);
// UTF-16 units of a Jet 4 TEXT or MEMO value as stored, compressed or not; a
// dangling odd byte becomes U+FFFD. Always ends: every step consumes a byte.
std::vector<uint16_t> jet4TextUnits(const uint8_t* data, size_t n);
// UTF-8 of an object name in a table definition (never compressed).
std::string decodeName(Version version, uint16_t codePage, const uint8_t* data, size_t n);

// The code page of databases whose header names none (0) or one the platform does
// not know.
inline constexpr uint16_t kWesternCodePage = 1252;
// UTF-8 of Jet 3 text in code page `codePage`: 1252 by our own table (which never
// depends on the platform), the others by the platform's converter (codepage.h).
std::string ansiToUtf8(uint16_t codePage, const uint8_t* data, size_t n);

// The stored bytes of UTF-8 `text` as a TEXT value (Jet 4: UTF-16LE, not
// compressed; Jet 3: Windows-1252, '?' for what it cannot hold), and as an object
// name in a definition (with its length prefix).
std::vector<uint8_t> encodeText(Version version, const std::string& text);
std::vector<uint8_t> encodeName(Version version, const std::string& name);
// The UTF-16 units of UTF-8 `text` (malformed bytes become U+FFFD).
std::vector<uint16_t> utf8ToUtf16(const std::string& text);

// UTF-8 of Windows-1252 bytes; the five bytes it leaves undefined become the C1
// controls U+0081, U+008D, U+008F, U+0090, U+009D, as Windows converts them.
std::string cp1252ToUtf8(const uint8_t* data, size_t n);
// UTF-8 of UTF-16LE units (a dangling odd byte and lone surrogates become U+FFFD).
std::string utf16leToUtf8(const uint8_t* data, size_t n);
// Appends code point `c` to `out` as UTF-8.
void appendUtf8(std::string& out, uint32_t c);

}  // namespace jet
