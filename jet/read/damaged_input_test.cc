// Files the engine must refuse, made from real databases in memory: each damage
// gives its numbered failure naming the file, never a crash or a hang. Every case
// runs on a Jet 3 and a Jet 4 file. Damage the reader salvages is in repair_test.cc.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "jet/format/coding.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/header.h"
#include "jet/format/rc4.h"
#include "jet/test_files.h"
#include "jet/value_text.h"

namespace jet {
namespace {

using Bytes = std::vector<uint8_t>;

// Where the structures of the pristine file are, found by reading it first.
struct Layout {
  const Format* format;
  uint32_t catalogDataPage;   // first data page of MSysObjects
  uint32_t catalogIndexRoot;  // root of MSysObjects' first index
  uint8_t* page(Bytes& b, uint32_t n) const { return b.data() + size_t(n) * format->pageSize; }
};

Layout layoutOf(const Database& db) {
  const Table& objects = db.tables().front();
  return Layout{&db.format(), objects.dataPages.at(0), objects.realIndexes.at(0).rootPage};
}

void editHeader(Bytes& b, const Layout& l, const std::function<void(uint8_t*)>& edit) {
  applyHeaderMask(*l.format, b.data());
  edit(b.data());
  applyHeaderMask(*l.format, b.data());
}

void randomize(uint8_t* p, size_t n, unsigned seed) {
  std::mt19937 random(seed);
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t(random());
}

struct DamageCase {
  const char* name;
  std::function<void(Bytes&, const Layout&)> damage;
  int number;
  const char* says;  // part of the description
};

const DamageCase kCases[] = {
    {"random bytes", [](Bytes& b, const Layout&) { randomize(b.data(), b.size(), 7); }, kUnrecognizedFormat,
     "signature"},
    {"tiny file", [](Bytes& b, const Layout&) { b.resize(10); }, kUnrecognizedFormat, "signature"},
    {"wrong engine name", [](Bytes& b, const Layout&) { b[kHeaderEngineName] = 'X'; }, kUnrecognizedFormat,
     "signature"},
    {"Access 2007 version byte", [](Bytes& b, const Layout&) { b[kHeaderVersion] = 2; }, kUnrecognizedFormat,
     "Access 2007"},
    {"Access 2007 engine name",
     [](Bytes& b, const Layout&) { std::memcpy(&b[kHeaderEngineName], "Standard ACE DB", 16); }, kUnrecognizedFormat,
     "Access 2007"},
    {"unknown version byte", [](Bytes& b, const Layout&) { b[kHeaderVersion] = 0x55; }, kUnrecognizedFormat,
     "unknown"},
    {"cut within the first page", [](Bytes& b, const Layout& l) { b.resize(l.format->pageSize / 2); }, kDamaged,
     "first page"},
    {"truncated at a page boundary",
     [](Bytes& b, const Layout& l) { b.resize(size_t(l.catalogDataPage) * l.format->pageSize); }, kDamaged,
     "beyond the end of the file"},
    {"password set",
     [](Bytes& b, const Layout& l) { editHeader(b, l, [](uint8_t* p) { p[kHeaderPassword] ^= 'q'; }); },
     kNotValidPassword, "password"},
    {"garbage catalog definition",
     [](Bytes& b, const Layout& l) {
       randomize(l.page(b, 2), l.format->pageSize, 11);
       l.page(b, 2)[0] = 0x47;
     },
     kDamaged, "type"},
    {"garbage catalog data page",
     [](Bytes& b, const Layout& l) {
       randomize(l.page(b, l.catalogDataPage) + l.format->dataRowCount, l.format->pageSize - l.format->dataRowCount, 3);
     },
     kDamaged, "page"},
    {"definition chain loops",
     [](Bytes& b, const Layout& l) { putU32(l.page(b, 2) + l.format->tdefNext, 2); }, kDamaged, "loops"},
    {"oversized definition length",
     [](Bytes& b, const Layout& l) { putU32(l.page(b, 2) + l.format->tdefLength, 0x7FFFFFFF); }, kDamaged,
     "claims 2147483647 bytes"},
    {"oversized column count",
     [](Bytes& b, const Layout& l) { putU16(l.page(b, 2) + l.format->tdefNumCols, 0xFFFF); }, kDamaged,
     "more columns"},
    {"row count beyond the page",
     [](Bytes& b, const Layout& l) { putU16(l.page(b, l.catalogDataPage) + l.format->dataRowCount, 0x7FFF); },
     kDamaged, "rows"},
    {"row overruns its page",
     [](Bytes& b, const Layout& l) { putU16(l.page(b, l.catalogDataPage) + l.format->dataRowTable, 0x1FFF); },
     kDamaged, "outside the page"},
};

class DamagedInput : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedInput, EachDamageGivesItsNumberedFailure) {
  SKIP_WITHOUT_FIXTURES();
  const Bytes pristine = testing::readBytes(testing::fixture(GetParam()));
  Layout layout = layoutOf(Database::open(testing::memoryFile(pristine)));
  for (const DamageCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = pristine;
    c.damage(damaged, layout);
    try {
      Database::open(testing::memoryFile(damaged, "/data/quarveldb.mdb"));
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number) << e.description();
      EXPECT_NE(std::string(e.description()).find("\"/data/quarveldb.mdb\""), std::string::npos) << e.description();
      EXPECT_NE(std::string(e.description()).find(c.says), std::string::npos) << e.description();
    }
  }
}

// An encoded database (database key set) has every page but page 0 RC4-encoded
// with the key XOR the page number; once decoded it reads like the original.
TEST_P(DamagedInput, ReadsAnEncodedDatabase) {
  SKIP_WITHOUT_FIXTURES();
  const Bytes plain = testing::readBytes(testing::fixture(GetParam()));
  Database original = Database::open(testing::memoryFile(plain));
  const Format& f = original.format();
  Bytes encoded = plain;
  const uint32_t key = 0x1234ABCD;
  Layout layout = layoutOf(original);
  editHeader(encoded, layout, [&](uint8_t* p) { putU32(p + kHeaderDatabaseKey, key); });
  for (uint32_t n = 1; n < original.pageCount(); ++n) {
    uint8_t pageKey[4];
    putU32(pageKey, key ^ n);
    rc4Apply(pageKey, layout.page(encoded, n), f.pageSize);
  }
  Database decoded = Database::open(testing::memoryFile(encoded));
  EXPECT_EQ(decoded.header().databaseKey, key);
  ASSERT_EQ(decoded.tables().size(), original.tables().size());
  for (size_t t = 0; t < original.tables().size(); ++t) {
    const Table& a = original.tables()[t];
    const Table& b = decoded.tables()[t];
    const std::vector<Row> aRows = original.allRows(a), bRows = decoded.allRows(b);
    ASSERT_EQ(aRows.size(), bRows.size()) << a.name;
    for (size_t r = 0; r < aRows.size(); ++r) {
      for (size_t i = 0; i < a.columns.size(); ++i) {
        EXPECT_EQ(aRows[r].values[i].bytes, bRows[r].values[i].bytes) << a.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, DamagedInput, ::testing::Values("jet3/testV1997.mdb", "jet4/delTestV2000.mdb"));

}  // namespace
}  // namespace jet
