// The dump's value forms, one case per convention the reader comparison relies on.
#include "jet/value_text.h"

#include <gtest/gtest.h>

namespace jet {
namespace {

// `bytes` are in stored order, and `json` is the exact result with any quotes it carries.
struct ValueCase {
  const char* name;
  uint8_t type;
  uint8_t scale;
  std::vector<uint8_t> bytes;
  std::string json;
};

// Sets just the two column fields that valueJson reads.
Column columnOf(uint8_t type, uint8_t scale) {
  Column c;
  c.type = type;
  c.scale = scale;
  return c;
}

TEST(ValueText, FormatsEachType) {
  const ValueCase cases[] = {
      {"byte", kTypeByte, 0, {0xFF}, "255"},
      {"integer", kTypeInteger, 0, {0xFE, 0xFF}, "-2"},
      {"long", kTypeLong, 0, {0x00, 0x00, 0x00, 0x80}, "-2147483648"},
      {"money", kTypeMoney, 0, {0xB8, 0x88, 0, 0, 0, 0, 0, 0}, "\"3.5000\""},
      {"small negative money", kTypeMoney, 0, {0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "\"-0.0100\""},
      {"single", kTypeSingle, 0, {0x00, 0x00, 0xC0, 0x3F}, "1.5"},
      {"double", kTypeDouble, 0, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, "0.10000000000000001"},
      {"datetime", kTypeDateTime, 0, {0, 0, 0, 0, 0, 0x3B, 0xDD, 0x40}, "29932"},
      // JSON has no number for these.
      {"double not a number", kTypeDouble, 0, {0, 0, 0, 0, 0, 0, 0xF8, 0xFF}, "\"NaN\""},
      {"double infinity", kTypeDouble, 0, {0, 0, 0, 0, 0, 0, 0xF0, 0xFF}, "\"-Infinity\""},
      {"single infinity", kTypeSingle, 0, {0x00, 0x00, 0x80, 0x7F}, "\"Infinity\""},
      {"guid", kTypeGuid, 0, {0x6A, 0x27, 0x39, 0x8E, 0xA8, 0xBC, 0xC4, 0x4A, 0x89, 0x1E, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB},
       "\"{8E39276A-BCA8-4AC4-891E-0123456789AB}\""},
      {"numeric", kTypeNumeric, 4, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0xE2, 0x01, 0x00}, "\"-12.3400\""},
      {"numeric above 64 bits", kTypeNumeric, 0, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "\"18446744073709551616\""},
      {"binary", kTypeBinary, 0, {0xE4, 0xA1}, "\"e4a1\""},
      {"unknown type", 0x11, 0, {0x01}, "\"01\""},
      {"short long", kTypeLong, 0, {0x01, 0x02}, "\"0102\""},
      {"jet 4 text", kTypeText, 0, {'"', 0, '\\', 0, 0x0A, 0, 0x85, 0, 0x28, 0x20}, "\"\\\"\\\\\\u000a\\u0085\\u2028\""},
  };
  for (const ValueCase& c : cases) {
    Value v{false, c.bytes};
    EXPECT_EQ(valueJson(Version::kJet4, columnOf(c.type, c.scale), v), c.json) << c.name;
  }
}

// A default Value is NULL, which is decided before the column type is looked at; a boolean is
// decided by its first byte.
TEST(ValueText, NullAndBoolean) {
  EXPECT_EQ(valueJson(Version::kJet4, columnOf(kTypeLong, 0), Value{}), "null");
  EXPECT_EQ(valueJson(Version::kJet3, columnOf(kTypeBoolean, 0), Value{false, {1}}), "true");
  EXPECT_EQ(valueJson(Version::kJet3, columnOf(kTypeBoolean, 0), Value{false, {0}}), "false");
}

// 0x11 matches no case and so shows the hexadecimal fallback name.
TEST(ValueText, TypeNames) {
  EXPECT_EQ(typeName(kTypeMemo), "MEMO");
  EXPECT_EQ(typeName(kTypeNumeric), "NUMERIC");
  EXPECT_EQ(typeName(0x11), "TYPE_0x11");
}

}  // namespace
}  // namespace jet
