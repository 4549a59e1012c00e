#include "jet/value_text.h"

#include <cmath>
#include <cstdio>

#include "jet/format/coding.h"
#include "jet/format/text_codec.h"

namespace jet {
namespace {

constexpr uint8_t kNumericNegative = 0x80;

std::string hexString(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out + "\"";
}

std::string printed(const char* format, double d) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, d);
  return buffer;
}

// `digits` (a non-negative integer in decimal) with `scale` digits after the point.
std::string withDecimals(bool negative, std::string digits, unsigned scale) {
  // Pads so that a digit always stands before the point: "100" at scale 4 becomes "00100", then
  // "0.0100".
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  if (scale > 0) digits.insert(digits.size() - scale, ".");
  return (negative ? "\"-" : "\"") + digits + "\"";
}

std::string money(const uint8_t* p) {
  int64_t units = int64_t(getU64(p));
  // Negates in unsigned arithmetic, because the most negative int64_t has no positive counterpart
  // and negating it as signed would overflow.
  uint64_t magnitude = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
  return withDecimals(units < 0, std::to_string(magnitude), 4);
}

// Bytes 1-16: four u32 little-endian words, most significant first.
std::string numeric(const uint8_t* p, unsigned scale) {
  uint32_t words[4];
  for (int i = 0; i < 4; ++i) words[i] = getU32(p + 1 + 4 * i);
  std::string digits;
  bool zero = false;
  // Divides the 128-bit number by 10 in place, one pass per digit, lowest digit first. The
  // remainder stays below 10, so each quotient fits 32 bits. Zero still takes one pass and gives
  // "0".
  while (!zero) {
    uint64_t remainder = 0;
    zero = true;
    for (uint32_t& w : words) {
      uint64_t cur = (remainder << 32) | w;
      w = uint32_t(cur / 10);
      remainder = cur % 10;
      if (w != 0) zero = false;
    }
    digits.insert(digits.begin(), char('0' + remainder));
  }
  return withDecimals((p[0] & kNumericNegative) != 0, digits, scale);
}

std::string guid(const uint8_t* p) {
  char buffer[48];
  // The first three fields are read as integers, the last eight bytes printed in stored order.
  std::snprintf(buffer, sizeof buffer, "\"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\"", unsigned(getU32(p)),
                unsigned(getU16(p + 4)), unsigned(getU16(p + 6)), p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
  return buffer;
}

}  // namespace

std::string typeName(uint8_t type) {
  switch (type) {
    case kTypeBoolean: return "BOOLEAN";
    case kTypeByte: return "BYTE";
    case kTypeInteger: return "INTEGER";
    case kTypeLong: return "LONG";
    case kTypeMoney: return "MONEY";
    case kTypeSingle: return "SINGLE";
    case kTypeDouble: return "DOUBLE";
    case kTypeDateTime: return "DATETIME";
    case kTypeBinary: return "BINARY";
    case kTypeText: return "TEXT";
    case kTypeOle: return "OLE";
    case kTypeMemo: return "MEMO";
    case kTypeGuid: return "GUID";
    case kTypeNumeric: return "NUMERIC";
    default: {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "TYPE_0x%02X", type);
      return buffer;
    }
  }
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    unsigned char third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    // C0 and C1 controls and the two Unicode line separators: line-based readers of
    // the dump split on some of them.
    uint32_t escaped = 0;
    size_t width = 1;
    if (c < 0x20 || c == 0x7F) {
      escaped = c;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // In UTF-8, U+0080 to U+009F are 0xC2 followed by a byte equal to the code point.
      escaped = next, width = 2;
    } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
      // A third byte of 0xA8 gives 0x2028.
      escaped = 0x2000 + third - 0x80, width = 3;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (escaped != 0 || c == 0) {
      // NUL is tested for separately, since 0 in `escaped` also means nothing to escape.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(escaped));
      out += buffer;
      // The loop's own increment passes the first byte, so this skips only the rest of the
      // sequence.
      i += width - 1;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

namespace {

// JSON has no number for what is not finite: such a value is named in a string,
// as JavaScript prints it.
std::string floating(double d, const char* format) {
  if (std::isnan(d)) return "\"NaN\"";
  if (std::isinf(d)) return d > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  return printed(format, d);
}

}  // namespace

std::string valueJson(Version version, const Column& c, const Value& v, uint16_t codePage) {
  if (v.null) return "null";
  const std::vector<uint8_t>& b = v.bytes;
  if (c.type == kTypeBoolean) return !b.empty() && b[0] != 0 ? "true" : "false";
  if (c.type == kTypeText || c.type == kTypeMemo) return jsonString(decodeText(version, codePage, b.data(), b.size()));
  size_t size = storedSize(c.type);
  if (size == 0 || b.size() != size) return hexString(b);
  const uint8_t* p = b.data();
  switch (c.type) {
    case kTypeByte: return std::to_string(p[0]);
    case kTypeInteger: return std::to_string(int16_t(getU16(p)));
    case kTypeLong: return std::to_string(int32_t(getU32(p)));
    case kTypeMoney: return money(p);
    case kTypeSingle: {
      uint32_t bits = getU32(p);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return floating(f, "%.9g");
    }
    case kTypeDouble: case kTypeDateTime: return floating(getDouble(p), "%.17g");
    case kTypeGuid: return guid(p);
    default: return numeric(p, c.scale);
  }
}

}  // namespace jet
