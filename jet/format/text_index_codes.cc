#include "jet/format/text_index_codes.h"

#include <array>

#include "jet/format/coding.h"
#include "jet/format/text_codec.h"

namespace jet {
namespace {

struct Jet3TextCode {
  bool known;
  uint8_t inlineLength;
  uint8_t inlineBytes[2];
  uint8_t accentCount;
  uint8_t accents[2];
  bool positionsCertain;  // false: the character takes 0..n plain positions, unknown which
};

enum class Jet4Kind : uint8_t { kInline, kUnprintable, kIgnored };

struct Jet4TextCode {
  uint16_t unit;
  Jet4Kind kind;
  uint8_t inlineLength;
  uint8_t inlineBytes[3];
  uint8_t extra;  // kUnprintable: the character's code
};

#include "jet/format/text_index_codes_table.inc"

constexpr uint16_t kGeneralSortOrder = 0x0409;
constexpr uint16_t kWindows1252 = 1252;
constexpr uint8_t kPlainPosition = 2;
constexpr uint8_t kNoExtra = 2;
constexpr uint8_t kInlineEnd = 0x01;
constexpr uint8_t kTextEnd = 0x00;
constexpr uint8_t kUnprintableMarker = 0x06;
constexpr uint8_t kJet3FirstInlineCode = 0x10;
// Where a column descriptor keeps its collation.
constexpr size_t kJet3ColumnSortOrder = 9;
constexpr size_t kJet4ColumnSortOrder = 11;
constexpr size_t kJet4ColumnSortVersion = 14;

bool generalCollation(const DatabaseHeader& header, const Column& column) {
  const std::vector<uint8_t>& d = column.descriptor;
  if (header.version == Version::kJet3) {
    return header.codePage == kWindows1252 && header.sortOrder == kGeneralSortOrder &&
           d.size() > kJet3ColumnSortOrder + 1 && getU16(&d[kJet3ColumnSortOrder]) == kGeneralSortOrder;
  }
  return header.sortOrder == kGeneralSortOrder && header.sortVersion == 0 &&
         d.size() > kJet4ColumnSortVersion && getU16(&d[kJet4ColumnSortOrder]) == kGeneralSortOrder &&
         d[kJet4ColumnSortVersion] == 0;
}

std::optional<std::vector<uint8_t>> jet3Text(const std::vector<uint8_t>& stored, bool leaveOutUnknown) {
  // As for Jet 4 (jet4Text): room made once, inline bytes put in one by one.
  std::vector<uint8_t> out;
  out.reserve(2 * stored.size() + 2);
  std::vector<uint8_t> stream;
  bool uncertain = false;  // an earlier character's position count is not known
  for (uint8_t c : stored) {
    const Jet3TextCode& code = kJet3TextCodes[c];
    if (!code.known && leaveOutUnknown) continue;
    if (!code.known) return std::nullopt;
    for (uint8_t i = 0; i < code.inlineLength; ++i) out.push_back(code.inlineBytes[i]);
    for (size_t i = 0; i < code.accentCount; ++i) {
      const bool unsure = code.accents[i] != kPlainPosition && uncertain;
      if (unsure && !leaveOutUnknown) return std::nullopt;
      stream.push_back(unsure ? kPlainPosition : code.accents[i]);
    }
    uncertain = uncertain || !code.positionsCertain;
  }
  while (!stream.empty() && stream.back() == kPlainPosition) stream.pop_back();
  if (stream.empty()) {
    out.push_back(kTextEnd);
    return out;
  }
  stream.insert(stream.begin(), 0);
  stream.push_back(0);
  if (stream.size() % 2) stream.push_back(0);
  for (size_t i = 0; i < stream.size(); i += 2) out.push_back(uint8_t(stream[i] << 4 | stream[i + 1]));
  return out;
}

// The code of a character, or nullptr: the codes known are of the first 256
// characters only, so they are looked up directly.
constexpr size_t kJet4Codes = sizeof kJet4TextCodes / sizeof kJet4TextCodes[0];
static_assert(kJet4TextCodes[kJet4Codes - 1].unit < 256, "a code beyond the first 256 characters");

const Jet4TextCode* jet4Code(uint16_t unit) {
  static const std::array<const Jet4TextCode*, 256> kByUnit = [] {
    std::array<const Jet4TextCode*, 256> byUnit{};
    for (const Jet4TextCode& code : kJet4TextCodes) byUnit[code.unit] = &code;
    return byUnit;
  }();
  return unit < kByUnit.size() ? kByUnit[unit] : nullptr;
}

std::optional<std::vector<uint8_t>> jet4Text(const std::vector<uint8_t>& stored, bool leaveOutUnknown) {
  const std::vector<uint16_t> units = jet4TextUnits(stored.data(), stored.size());
  // Most characters take one or two inline bytes and one extra: room for the key
  // made once, and the bytes put in one by one, which for so few costs far less
  // than a range insert per character.
  std::vector<uint8_t> out;
  out.reserve(2 * units.size() + 2);
  std::vector<uint8_t> extras;
  extras.reserve(units.size());
  std::vector<uint8_t> unprintables;
  uint32_t position = 0;
  for (uint16_t unit : units) {
    const Jet4TextCode* code = jet4Code(unit);
    if (code == nullptr && leaveOutUnknown) continue;
    if (code == nullptr) return std::nullopt;
    if (code->kind == Jet4Kind::kInline) {
      for (uint8_t i = 0; i < code->inlineLength; ++i) out.push_back(code->inlineBytes[i]);
      extras.push_back(code->extra);
      ++position;
    } else if (code->kind == Jet4Kind::kUnprintable) {
      uint16_t at = uint16_t(0x8000 | (7 + 4 * position));
      unprintables.insert(unprintables.end(), {uint8_t(at >> 8), uint8_t(at), kUnprintableMarker, code->extra});
    }
  }
  while (!extras.empty() && extras.back() <= kNoExtra) extras.pop_back();
  out.push_back(kInlineEnd);
  out.insert(out.end(), extras.begin(), extras.end());
  if (!unprintables.empty()) {
    out.insert(out.end(), {kInlineEnd, kInlineEnd, kInlineEnd});
    out.insert(out.end(), unprintables.begin(), unprintables.end());
  }
  out.push_back(kTextEnd);
  return out;
}

std::optional<size_t> jet3TextLength(const uint8_t* data, size_t n) {
  size_t i = 0;
  while (i < n && data[i] >= kJet3FirstInlineCode) ++i;
  if (i == n) return std::nullopt;
  if (data[i] == kTextEnd) return i + 1;
  // The accent stream: a 0 nibble, nibbles 2..15, a closing 0 nibble.
  for (size_t nibble = 2 * i + 1; nibble / 2 < n; ++nibble) {
    uint8_t v = nibble % 2 ? data[nibble / 2] & 0x0F : data[nibble / 2] >> 4;
    if (v == 0) return nibble / 2 + 1;
  }
  return std::nullopt;
}

}  // namespace

namespace {

std::optional<std::vector<uint8_t>> textKey(Version version, const std::vector<uint8_t>& stored, bool ascending,
                                            bool leaveOutUnknown) {
  std::optional<std::vector<uint8_t>> out =
      version == Version::kJet3 ? jet3Text(stored, leaveOutUnknown) : jet4Text(stored, leaveOutUnknown);
  if (!out || ascending) return out;
  for (uint8_t& b : *out) b = uint8_t(~b);
  if (version == Version::kJet4) out->push_back(kTextEnd);
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> encodeTextKey(const DatabaseHeader& header, const Column& column,
                                                  const std::vector<uint8_t>& stored, bool ascending) {
  if (!generalCollation(header, column)) return std::nullopt;
  return textKey(header.version, stored, ascending, false);
}

std::vector<uint8_t> nearestTextKey(Version version, const std::vector<uint8_t>& stored, bool ascending) {
  return *textKey(version, stored, ascending, true);
}

std::optional<size_t> textKeyLength(Version version, const uint8_t* data, size_t n, bool ascending) {
  if (version == Version::kJet3) {
    if (ascending) return jet3TextLength(data, n);
    std::vector<uint8_t> plain(data, data + n);
    for (uint8_t& b : plain) b = uint8_t(~b);
    return jet3TextLength(plain.data(), n);
  }
  // Jet 4 ends the text with 0x00; descending keys with the inverted 0x00 and one more 0x00.
  const uint8_t end = ascending ? kTextEnd : uint8_t(~kTextEnd);
  for (size_t i = 0; i < n; ++i) {
    if (data[i] != end) continue;
    if (ascending) return i + 1;
    return i + 1 < n && data[i + 1] == kTextEnd ? std::optional<size_t>(i + 2) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace jet
