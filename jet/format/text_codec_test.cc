// Stored text to UTF-8: the Jet 4 compressed form with its mode switches, UTF-16
// surrogates, and Jet 3 text in the code page the database names.
#include "jet/format/text_codec.h"

#include <gtest/gtest.h>

namespace jet {
namespace {

struct TextCase {
  const char* name;
  Version version;
  uint16_t codePage;
  std::vector<uint8_t> stored;
  std::string utf8;
};

TEST(TextCodec, DecodesStoredText) {
  const TextCase cases[] = {
      {"compressed", Version::kJet4, 1252, {0xFF, 0xFE, 'a', 'b', 'c'}, "abc"},
      {"compressed Latin-1", Version::kJet4, 1252, {0xFF, 0xFE, 0xE4, 'k'}, "\xC3\xA4k"},
      // 0x00 switches to two bytes per character and back.
      {"mixed modes", Version::kJet4, 1252, {0xFF, 0xFE, 'a', 0x00, 0x04, 0x04, 0x00, 'b'}, "a\xD0\x84" "b"},
      {"uncompressed", Version::kJet4, 1252, {'M', 0, 'i', 0}, "Mi"},
      {"surrogate pair", Version::kJet4, 1252, {0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {"lone surrogate and odd byte", Version::kJet4, 1252, {0x00, 0xD8, 'x'}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Regression: an odd byte after a switch to two bytes per character once
      // stopped the decoder from moving on, so the read never ended.
      {"compressed, odd byte in a two-byte run", Version::kJet4, 1252, {0xFF, 0xFE, 'a', 0x00, 0x41}, "a\xEF\xBF\xBD"},
      {"Windows-1252", Version::kJet3, 1252, {0x80, 'a', 0xE9, 0x9F}, "\xE2\x82\xAC" "a\xC3\xA9\xC5\xB8"},
      {"byte 1252 leaves undefined", Version::kJet3, 1252, {0x81, 0x9D}, "\xC2\x81\xC2\x9D"},
      {"no code page named", Version::kJet3, 0, {0x80}, "\xE2\x82\xAC"},
      {"a code page nobody knows", Version::kJet3, 1, {0x80}, "\xE2\x82\xAC"},
      {"Cyrillic 1251", Version::kJet3, 1251, {0xCF, 0xF0, 0xE8, 'x'}, "\xD0\x9F\xD1\x80\xD0\xB8x"},
      {"Central European 1250", Version::kJet3, 1250, {0xB9, 0x8A}, "\xC4\x85\xC5\xA0"},
      {"Japanese 932", Version::kJet3, 932, {'a', 0x82, 0xA0}, "a\xE3\x81\x82"},
      {"Simplified Chinese 936", Version::kJet3, 936, {0xC4, 0xE3, 'b'}, "\xE4\xBD\xA0" "b"},
      {"932 lead byte at the end", Version::kJet3, 932, {'a', 0x82}, "a\xEF\xBF\xBD"},
      {"Jet 4 text ignores the code page", Version::kJet4, 1251, {0xFF, 0xFE, 0xCF}, "\xC3\x8F"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(decodeText(c.version, c.codePage, c.stored.data(), c.stored.size()), c.utf8) << c.name;
  }
}

// Names in table definitions are never compressed, even when they start FF FE.
TEST(TextCodec, NamesAreNeverCompressed) {
  const uint8_t name[] = {0xFF, 0xFE, 'a', 0};
  EXPECT_EQ(decodeName(Version::kJet4, 1252, name, sizeof name), "\xEF\xBB\xBF" "a");  // U+FEFF
}

}  // namespace
}  // namespace jet
