/*
 * Converts text both ways between stored bytes and UTF-8, with the version choosing the route: Jet
 * 3 text goes through a code page, Jet 4 text through a vector of UTF-16 units. decodeText and
 * decodeName part only for Jet 4, where a name skips the compressed form. Both encoders start from
 * codePoints, so malformed UTF-8 is replaced before any stored byte is made. The functions share
 * nothing but the constant Windows-1252 table, which is indexed when decoding and searched when
 * encoding.
 */
#include "jet/format/text_codec.h"

#include "jet/env/codepage.h"

namespace jet {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Windows-1252 0x80-0x9F; 0 marks the five bytes the code page leaves undefined,
// which Windows itself turns into the C1 control of the same number.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// UTF-16LE bytes as units; a dangling odd byte becomes U+FFFD.
void appendUnits(std::vector<uint16_t>& units, const uint8_t* data, size_t n) {
  // Testing i + 1 < n rather than i < n - 1 keeps n == 0 from wrapping to a huge unsigned bound.
  for (size_t i = 0; i + 1 < n; i += 2) units.push_back(uint16_t(data[i] | (data[i + 1] << 8)));
  if (n % 2 != 0) units.push_back(uint16_t(kReplacement));
}

// UTF-8 of UTF-16 units, pairing surrogates; a lone surrogate becomes U+FFFD.
std::string unitsToUtf8(const std::vector<uint16_t>& units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each surrogate carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = U+1F600. The extra ++i below skips the low half, which would otherwise be taken
      // for a lone surrogate.
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
      continue;
    }
    appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  return out;
}

// The code points of UTF-8 `text`; a malformed sequence gives U+FFFD per byte.
std::vector<uint32_t> codePoints(const std::string& text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    uint8_t b = uint8_t(text[i]);
    // The lead byte's top bits give the number of continuation bytes, so 0xE4 (1110 0100) takes 2.
    // The value 4 marks a byte that cannot lead: a stray continuation byte or 0xF8 and above.
    size_t extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : 4;
    uint32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
    bool ok = extra < 4;
    for (size_t k = 1; ok && k <= extra; ++k) {
      if (i + k >= text.size() || (uint8_t(text[i + k]) & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (uint8_t(text[i + k]) & 0x3F);
    }
    if (!ok) {
      out.push_back(kReplacement);
      // Only the lead byte is consumed, so what follows gets its own chance: C3 'a' gives U+FFFD
      // and then 'a', not one replacement for both.
      ++i;
      continue;
    }
    out.push_back(c);
    i += extra + 1;
  }
  return out;
}

// Outside 0x80-0x9F the byte equals the code point; the rest needs the table searched backwards.
// U+20AC is entry 0 and gives 0x80, while U+4E00 is not found and gives '?'.
uint8_t cp1252Byte(uint32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return uint8_t(c);
  for (uint8_t i = 0; i < 32; ++i)
    if (kCp1252High[i] == c && c != 0) return uint8_t(0x80 + i);
  return '?';
}

}  // namespace

std::vector<uint16_t> utf8ToUtf16(const std::string& text) {
  std::vector<uint16_t> units;
  for (uint32_t c : codePoints(text)) {
    if (c >= 0x10000) {
      // The reverse of the pairing in unitsToUtf8: U+1F600 less 0x10000 is 0xF600, whose upper ten
      // bits 0x3D give D83D and lower ten 0x200 give DE00.
      units.push_back(uint16_t(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(uint16_t(c));
    }
  }
  return units;
}

std::vector<uint8_t> encodeText(Version version, const std::string& text) {
  std::vector<uint8_t> out;
  if (version == Version::kJet3) {
    for (uint32_t c : codePoints(text)) out.push_back(cp1252Byte(c));
    return out;
  }
  for (uint16_t u : utf8ToUtf16(text)) {
    // Low byte first, as appendUnits reads it back.
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
  }
  return out;
}

// The prefix counts encoded bytes, not characters, and so needs the text encoded first. It is one
// byte in Jet 3 and two, low byte first, in Jet 4: "ab" becomes 02 61 62 or 04 00 61 00 62 00.
std::vector<uint8_t> encodeName(Version version, const std::string& name) {
  std::vector<uint8_t> bytes = encodeText(version, name);
  std::vector<uint8_t> out;
  out.push_back(uint8_t(bytes.size()));
  if (version != Version::kJet3) out.push_back(uint8_t(bytes.size() >> 8));
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// The size of c picks one to four bytes, six bits to each continuation byte: U+20AC gives E2 82
// AC. The value is not checked here, which is why unitsToUtf8 replaces surrogates before calling.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string cp1252ToUtf8(const uint8_t* data, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = data[i];
    if (b < 0x80 || b >= 0xA0) {
      appendUtf8(out, b);
    } else {
      // The test above leaves b in 0x80-0x9F, so the index stays within the table's 32 entries.
      uint16_t c = kCp1252High[b - 0x80];
      appendUtf8(out, c == 0 ? b : c);
    }
  }
  return out;
}

std::string utf16leToUtf8(const uint8_t* data, size_t n) {
  std::vector<uint16_t> units;
  appendUnits(units, data, n);
  return unitsToUtf8(units);
}

std::vector<uint16_t> jet4TextUnits(const uint8_t* data, size_t n) {
  std::vector<uint16_t> units;
  units.reserve(n);  // compressed text takes a byte a character
  if (n < 2 || data[0] != 0xFF || data[1] != 0xFE) {
    appendUnits(units, data, n);
    return units;
  }
  bool compressed = true;
  for (size_t i = 2; i < n;) {
    // Only a character's first byte is tested, so the zero high byte of 41 00 in a two-byte run is
    // data, not a switch. FF FE 61 00 04 04 00 62 reads as 'a', switch, U+0404, switch, 'b'.
    if (data[i] == 0) {  // at a character's start: switch between one and two bytes
      compressed = !compressed;
      ++i;
    } else if (compressed || i + 1 == n) {
      units.push_back(compressed ? data[i] : uint16_t(kReplacement));
      ++i;
    } else {
      units.push_back(uint16_t(data[i] | (data[i + 1] << 8)));
      i += 2;
    }
  }
  return units;
}

std::string ansiToUtf8(uint16_t codePage, const uint8_t* data, size_t n) {
  if (codePage != 0 && codePage != kWesternCodePage) {
    // No result from the converter is not an error: the bytes are then read as Windows-1252.
    if (std::optional<std::string> text = codePageToUtf8(codePage, data, n)) return *text;
  }
  return cp1252ToUtf8(data, n);
}

std::string decodeText(Version version, uint16_t codePage, const uint8_t* data, size_t n) {
  if (version == Version::kJet3) return ansiToUtf8(codePage, data, n);
  return unitsToUtf8(jet4TextUnits(data, n));
}

std::string decodeName(Version version, uint16_t codePage, const uint8_t* data, size_t n) {
  return version == Version::kJet3 ? ansiToUtf8(codePage, data, n) : utf16leToUtf8(data, n);
}

}  // namespace jet
