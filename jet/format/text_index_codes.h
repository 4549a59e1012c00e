// Text index keys in the General sort order (LCID 0x0409) as the engine writes
// them: "General 97" in Jet 3 files and "General" (later called "General Legacy")
// in Jet 4 files. The per-character codes come from text_index_codes_table.inc,
// which jet/tools/derive_text_index_codes.py derives from databases written by
// Access; a character those files did not pin down has no code.
//
// Jet 3 value bytes: one or two inline codes per character (case folded), then
// either 0x00 or an accent stream of nibbles: 0, one nibble per letter position
// (2 = no accent, 3..15 the accent; symbols take no position; trailing 2s
// dropped), 0, padded with a 0 nibble to a whole byte.
//
// Jet 4 value bytes: inline codes, 0x01, one extra code per character with an
// inline code (2 = none; trailing codes up to 2 dropped); if the text holds
// unprintable characters: 01 01 01, then per such character u16 big-endian
// (7 + 4 x inline characters before it) | 0x8000, 0x06 and its code; then 0x00.
//
// Descending: Jet 3 inverts every value byte; Jet 4 inverts every value byte
// and appends 0x00.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "jet/database.h"
#include "jet/header.h"

namespace jet {

// The value bytes (after the flag byte) of a text key segment for the stored
// TEXT/MEMO bytes `stored` of `column`. std::nullopt when the column's collation
// is not General, or when a character has no code or its code's effect on this
// text is not known.
std::optional<std::vector<uint8_t>> encodeTextKey(const DatabaseHeader& header, const Column& column,
                                                  const std::vector<uint8_t>& stored, bool ascending);

// The value bytes encodeTextKey gives in the General sort order with every
// character that has no code, or whose effect is not known, left out: the nearest
// key we can make for a text whose own key is lost, whatever the column's sort order.
std::vector<uint8_t> nearestTextKey(Version version, const std::vector<uint8_t>& stored, bool ascending);

// The length of the text value bytes at the start of `data` (a stored key, after
// the segment's flag byte), or std::nullopt when they do not end within `n`.
std::optional<size_t> textKeyLength(Version version, const uint8_t* data, size_t n, bool ascending);

}  // namespace jet
