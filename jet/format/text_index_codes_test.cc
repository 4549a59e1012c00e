/*
 * Compares text index keys byte for byte with expected ones, and checks which texts are refused
 * and where a stored key ends. The helpers build a header and a column that both name the General
 * order, so a test changes just the part it is about. Encoding cases go through encodeTextKey; the
 * length test hands raw key bytes to textKeyLength and needs neither header nor column.
 */
#include "jet/format/text_index_codes.h"

#include <gtest/gtest.h>

namespace jet {
namespace {

// sortVersion keeps its default; for Jet 4 the collation check compares it with 0.
DatabaseHeader generalHeader(Version v) {
  DatabaseHeader h;
  h.version = v;
  h.pageSize = v == Version::kJet3 ? 2048 : 4096;
  h.codePage = 1252;
  h.sortOrder = 0x0409;
  return h;
}

// Only the LCID is filled in, low byte first, at the offset the collation check reads for that
// version. The zero fill also supplies the column sort version 0 that Jet 4 needs at byte 14, so
// the descriptor must stay longer than that.
Column textColumn(Version v, uint16_t lcid = 0x0409) {
  Column c;
  c.type = kTypeText;
  c.descriptor.assign(v == Version::kJet3 ? 18 : 25, 0);
  size_t at = v == Version::kJet3 ? 9 : 11;
  c.descriptor[at] = uint8_t(lcid);
  c.descriptor[at + 1] = uint8_t(lcid >> 8);
  return c;
}

// Gives the uncompressed stored form, without the FF FE that would make jet4TextUnits read single
// bytes.
std::vector<uint8_t> utf16(const std::u16string& s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
  }
  return out;
}

// An empty `expected` means the text must be refused.
struct TextCase {
  const char* name;
  Version version;
  std::vector<uint8_t> stored;
  bool ascending;
  std::optional<std::vector<uint8_t>> expected;
};

// Texts Access encoded as shown in its files, and texts whose key depends on
// something those files left open, which must be refused rather than guessed.
TEST(TextIndexCodes, EncodesWhatIsKnownAndRefusesTheRest) {
  using V = std::vector<uint8_t>;
  // Two keys traced. Jet3AccentAfterLetters: the positions 2 2 4 2 2 lose their trailing 2s, gain
  // a 0 at each end and a padding 0, and pack into 02 24 00. Jet4Unprintable: no inline character
  // comes before U+0003, so its position is 0x8000 | 7 = 80 07; of the four 01 bytes the first
  // ends the inline codes and the other three open the unprintable part.
  const std::vector<TextCase> cases = {
      {"Jet3Plain", Version::kJet3, {'A', 'a'}, true, V{0x60, 0x60, 0x00}},
      {"Jet3AccentAfterLetters", Version::kJet3, {'A', 'A', 0xC1, 'A', 'A'}, true,
       V{0x60, 0x60, 0x60, 0x60, 0x60, 0x02, 0x24, 0x00}},
      // Symbols take no letter position; the stream's closing 0 nibble ends the text.
      {"Jet3StreamWithoutZeroByte", Version::kJet3, {'-', 0xC1, '-', 0xC1, '-'}, true,
       V{0x1E, 0x60, 0x1E, 0x60, 0x1E, 0x04, 0x40}},
      {"Jet3Descending", Version::kJet3, {'c', 'c', 'c'}, false, V{0x9D, 0x9D, 0x9D, 0xFF}},
      // Whether 'B' takes a letter position was never shown before an accent.
      {"Jet3UnknownPositionBeforeAccent", Version::kJet3, {'B', 0xC1}, true, std::nullopt},
      {"Jet3UnknownPositionAfterAccent", Version::kJet3, {0xC1, 'B'}, true, V{0x60, 0x61, 0x04, 0x00}},
      {"Jet3NoCode", Version::kJet3, {'a', 0x00}, true, std::nullopt},
      {"Jet4Plain", Version::kJet4, utf16(u"ab"), true, V{0x4A, 0x4C, 0x01, 0x00}},
      {"Jet4Compressed", Version::kJet4, {0xFF, 0xFE, 'a', 'b'}, true, V{0x4A, 0x4C, 0x01, 0x00}},
      {"Jet4Extras", Version::kJet4, utf16(u"\u00FCmlaut"), true,
       V{0x6F, 0x60, 0x5E, 0x4A, 0x6F, 0x6D, 0x01, 0x13, 0x00}},
      {"Jet4Unprintable", Version::kJet4, utf16(u"\u0003DirData"), true,
       V{0x4F, 0x59, 0x69, 0x4F, 0x4A, 0x6D, 0x4A, 0x01, 0x01, 0x01, 0x01, 0x80, 0x07, 0x06, 0x05, 0x00}},
      {"Jet4Descending", Version::kJet4, utf16(u"ab"), false, V{0xB5, 0xB3, 0xFE, 0xFF, 0x00}},
      {"Jet4AccentAfterPlain", Version::kJet4, utf16(u"a\u00FC"), true, V{0x4A, 0x6F, 0x01, 0x02, 0x13, 0x00}},
      {"Jet4NoCode", Version::kJet4, utf16(u"\u4E00"), true, std::nullopt},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the optionals themselves checks refusals and key bytes alike.
    EXPECT_EQ(encodeTextKey(generalHeader(c.version), textColumn(c.version), c.stored, c.ascending), c.expected);
  }
}

TEST(TextIndexCodes, OtherCollationsAreRefused) {
  for (Version v : {Version::kJet3, Version::kJet4}) {
    // Header and column must both name General; here the column alone differs.
    EXPECT_FALSE(encodeTextKey(generalHeader(v), textColumn(v, 0x041D), {'a', 0}, true).has_value());
    // Now the header differs and the column stays General. Jet 3 looks at both changed fields, Jet
    // 4 only at the sort order.
    DatabaseHeader greek = generalHeader(v);
    greek.codePage = 1253;
    greek.sortOrder = 0x0408;
    EXPECT_FALSE(encodeTextKey(greek, textColumn(v), {'a', 0}, true).has_value());
  }
}

// The segment lengths a stored key splits into, whatever follows the text.
TEST(TextIndexCodes, FindsTheEndOfAStoredText) {
  // 04 is below the first inline code and starts the accent stream: nibbles 0 4 4 0, closed in the
  // fifth byte. The two bytes after it belong to whatever follows.
  const std::vector<uint8_t> jet3 = {0x1E, 0x60, 0x1E, 0x04, 0x40, 0x7F, 0x80};
  EXPECT_EQ(textKeyLength(Version::kJet3, jet3.data(), jet3.size(), true), 5u);
  // Inverted, this is 62 62 00 7F, which ends at the third byte.
  const std::vector<uint8_t> jet3Desc = {0x9D, 0x9D, 0xFF, 0x80};
  EXPECT_EQ(textKeyLength(Version::kJet3, jet3Desc.data(), jet3Desc.size(), false), 3u);
  const std::vector<uint8_t> jet4 = {0x4A, 0x01, 0x13, 0x00, 0x7F};
  EXPECT_EQ(textKeyLength(Version::kJet4, jet4.data(), jet4.size(), true), 4u);
  // A descending Jet 4 text ends with the pair FF 00, and both bytes count.
  const std::vector<uint8_t> jet4Desc = {0xB5, 0xFE, 0xFF, 0x00, 0x7F};
  EXPECT_EQ(textKeyLength(Version::kJet4, jet4Desc.data(), jet4Desc.size(), false), 4u);
  // Neither version finds a terminator before the data runs out, so there is no length.
  const std::vector<uint8_t> unterminated = {0x60, 0x61};
  EXPECT_FALSE(textKeyLength(Version::kJet3, unterminated.data(), unterminated.size(), true).has_value());
  EXPECT_FALSE(textKeyLength(Version::kJet4, unterminated.data(), unterminated.size(), true).has_value());
}

}  // namespace
}  // namespace jet
