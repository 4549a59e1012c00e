// Long values on a hand-built LVAL page: the three storage kinds, and the chains a
// damaged file can hold (a loop, a row shared by two values, a chain cut short).
#include "jet/read/long_value_reader.h"

#include <gtest/gtest.h>

#include "jet/format/coding.h"
#include "jet/format/data_page.h"
#include "jet/error.h"
#include "jet/read/page_source.h"
#include "jet/test_files.h"

namespace jet {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kLvalPage = 2;

// A Jet 4 file of three pages whose page 2 is an LVAL page holding `rows`.
PageSource lvalFile(const std::vector<Bytes>& rows) {
  const Format& f = formatFor(Version::kJet4);
  Bytes file(3 * f.pageSize, 0);
  uint8_t* page = file.data() + kLvalPage * f.pageSize;
  page[0] = kPageData;
  page[1] = 1;
  putU32(page + f.dataOwner, kLvalOwner);
  putU16(page + f.dataRowCount, uint16_t(rows.size()));
  uint32_t end = f.pageSize;
  for (size_t i = 0; i < rows.size(); ++i) {
    end -= uint32_t(rows[i].size());
    std::copy(rows[i].begin(), rows[i].end(), page + end);
    putU16(page + f.dataRowTable + 2 * i, uint16_t(end));
  }
  DatabaseHeader header;
  header.version = Version::kJet4;
  return PageSource(testing::memoryFile(file), header);
}

Bytes field(uint32_t kindAndLength, uint8_t row, const Bytes& inlineData = {}) {
  Bytes f(kLongValueFieldSize, 0);
  putU32(&f[0], kindAndLength);
  putRowPointer(&f[4], RowPointer{row == 0xFF ? 0 : kLvalPage, row == 0xFF ? uint8_t(0) : row});
  for (uint8_t b : inlineData) f.push_back(b);
  return f;
}

// A chain piece: pointer to the next piece (`next` 0xFF = none), then data.
Bytes piece(uint8_t next, const std::string& data) {
  Bytes p(4, 0);
  if (next != 0xFF) putRowPointer(p.data(), RowPointer{kLvalPage, next});
  for (char c : data) p.push_back(uint8_t(c));
  return p;
}

std::string read(const PageSource& pages, const Bytes& f, SlotSet& used) {
  LongValue v = readLongValue(pages, f, "the value", used);
  return std::string(v.data.begin(), v.data.end());
}

TEST(LongValueReader, ReadsEachStorageKind) {
  PageSource pages = lvalFile({Bytes{'s', 'i', 'n', 'g', 'l', 'e', '!'}, piece(2, "chai"), piece(0xFF, "ned")});
  SlotSet used;
  EXPECT_EQ(read(pages, field(0x80000003, 0xFF, {'a', 'b', 'c'}), used), "abc");
  EXPECT_EQ(read(pages, field(0x40000006, 0), used), "single");  // the row may hold more
  EXPECT_EQ(read(pages, field(0x00000007, 1), used), "chained");
  EXPECT_EQ(used.size(), 3u);
}

TEST(LongValueReader, RefusesBrokenChains) {
  struct Case {
    const char* name;
    std::vector<Bytes> rows;
    Bytes field;
    const char* says;
  } cases[] = {
      {"loop", {piece(1, "ab"), piece(0, "cd")}, field(100, 0), "loops back"},
      {"cut short", {piece(1, "ab"), piece(0xFF, "cd")}, field(100, 0), "ends after 4 of its 100 bytes"},
      {"missing row", {piece(7, "ab")}, field(10, 0), "does not exist"},
      {"inline overrun", {}, field(0x80000009, 0xFF, {'a'}), "more inline data"},
      {"larger than the file", {}, field(0x3FFFFFFF, 0), "more than the whole file"},
  };
  for (const Case& c : cases) {
    PageSource pages = lvalFile(c.rows);
    SlotSet used;
    try {
      readLongValue(pages, c.field, "the value", used);
      ADD_FAILURE() << c.name << ": read";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kDamaged) << c.name;
      EXPECT_NE(std::string(e.description()).find(c.says), std::string::npos) << c.name << ": " << e.description();
    }
  }
}

TEST(LongValueReader, RefusesARowSharedByTwoValues) {
  PageSource pages = lvalFile({piece(0xFF, "shared")});
  SlotSet used;
  EXPECT_EQ(read(pages, field(6, 0), used), "shared");
  EXPECT_THROW(read(pages, field(6, 0), used), Error);
}

}  // namespace
}  // namespace jet
