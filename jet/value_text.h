// Values as text, in the stable form `jettool dump` prints and the reader
// comparison parses: JSON scalars, one convention per column type (see
// valueJson). Also the type names used in the dump's column lists.
#pragma once

#include <cstdint>
#include <string>

#include "jet/database.h"
#include "jet/format/text_codec.h"

namespace jet {

// "LONG", "TEXT", ... ; "TYPE_0xNN" for types without a name.
std::string typeName(uint8_t type);

// A JSON string literal of UTF-8 `text`; control characters as \uXXXX.
std::string jsonString(const std::string& text);

// The JSON form of value `v` of column `c`: null; true/false (BOOLEAN); integers
// (BYTE, INTEGER, LONG); "123.4500" (MONEY, 4 decimals; NUMERIC, `scale` decimals);
// %.9g (SINGLE), %.17g (DOUBLE, DATETIME as days since 1899-12-30); strings (TEXT,
// MEMO); "{XXXXXXXX-...}" (GUID); lowercase hex strings (BINARY, OLE, unknown, and
// any value whose stored size does not fit its type).
// Jet 3 text is decoded in `codePage`, the database's.
std::string valueJson(Version version, const Column& c, const Value& v, uint16_t codePage = kWesternCodePage);

}  // namespace jet
