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
    // Three bytes are more than damage is taken to have changed.
    {"another program's engine name",
     [](Bytes& b, const Layout&) { std::memcpy(&b[kHeaderEngineName], "Standard XYZ DB", 16); }, kUnrecognizedFormat,
     "signature"},
    {"Access 2007 version byte", [](Bytes& b, const Layout&) { b[kHeaderVersion] = 2; }, kUnrecognizedFormat,
     "Access 2007"},
    {"Access 2007 engine name",
     [](Bytes& b, const Layout&) { std::memcpy(&b[kHeaderEngineName], "Standard ACE DB", 16); }, kUnrecognizedFormat,
     "Access 2007"},
    // With pages that do not show the version either (the catalog's definition lost).
    {"unknown version byte, and the catalog's definition zeroed",
     [](Bytes& b, const Layout& l) {
       b[kHeaderVersion] = 0x55;
       std::fill_n(&b[size_t(2) * l.format->pageSize], l.format->pageSize, uint8_t(0));
     },
     kUnrecognizedFormat, "unknown"},
    {"cut within the first page", [](Bytes& b, const Layout& l) { b.resize(l.format->pageSize / 2); }, kDamaged,
     "first page"},
    {"truncated at a page boundary",
     [](Bytes& b, const Layout& l) { b.resize(size_t(l.catalogDataPage) * l.format->pageSize); }, kDamaged,
     "beyond the end of the file"},
    {"password set",
     [](Bytes& b, const Layout& l) { editHeader(b, l, [](uint8_t* p) { p[kHeaderPassword] ^= 'q'; }); },
     kNotValidPassword, "password"},
    // The mask taken from the wrong date leaves bytes all over the field: still a password.
    {"password set, its creation date damaged",
     [](Bytes& b, const Layout& l) {
       editHeader(b, l, [](uint8_t* p) {
         p[kHeaderPassword] ^= 'q';
         p[kHeaderJet4CreationDate + 7] ^= 0x01;
       });
     },
     kNotValidPassword, "password"},
    // More bytes than damage is taken to leave, though no password has them so.
    {"three stray bytes in the password field",
     [](Bytes& b, const Layout& l) {
       editHeader(b, l, [](uint8_t* p) {
         for (uint32_t at : {0u, 4u, 8u}) p[kHeaderPassword + at] ^= 0x01;
       });
     },
     kNotValidPassword, "password"},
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

// One damaged field of a definition (of its header, a name or an index): the rest of the
// definition says what it must be. The catalog (page 2) is read as it was, and the
// field named.
struct DefinitionDamage {
  const char* name;
  std::function<void(uint8_t* page, const Format&, const Table& catalog)> damage;
  const char* says;
};

const DefinitionDamage kDefinitionDamages[] = {
    {"a link to a page it does not need",
     [](uint8_t* p, const Format& f, const Table&) { putU32(p + f.tdefNext, 2); }, "link to a next page is damaged"},
    {"a length beyond its pages",
     [](uint8_t* p, const Format& f, const Table&) { putU32(p + f.tdefLength, 0x7FFFFFFF); },
     "length (2147483647 bytes) is damaged"},
    {"a length short of its blocks",
     [](uint8_t* p, const Format& f, const Table& t) { putU32(p + f.tdefLength, uint32_t(t.definition.size() - 3)); },
     "length"},
    {"a column count beyond its bytes",
     [](uint8_t* p, const Format& f, const Table&) { putU16(p + f.tdefNumCols, 0xFFFF); }, "column count (65535)"},
    {"an index count one too high",
     [](uint8_t* p, const Format& f, const Table& t) { putU32(p + f.tdefNumIdx, uint32_t(t.logicalIndexes.size() + 1)); },
     "index count"},
    {"a name's length beyond the name",
     [](uint8_t* p, const Format& f, const Table& t) {
       const size_t names = t.blocks.statistics + t.realIndexes.size() * f.indexStatSize + t.columns.size() * f.columnSize;
       p[names] = uint8_t(p[names] + 3 * f.nameLengthSize);  // the first column's name
     },
     "the length of the definition's name"},
    {"a first page marked as of another kind", [](uint8_t* p, const Format&, const Table&) { p[0] = 0x47; },
     "marked as of type 71"},
    {"an index naming a real index that does not exist",
     [](uint8_t* p, const Format& f, const Table& t) {
       putU32(p + t.blocks.logicalIndexes + f.logicalRealIndex, 34);
     },
     "refers to real index 34, which does not exist; it is taken for real index"},
};

TEST_P(DamagedInput, OneDamagedFieldOfADefinitionIsReadAsItWas) {
  SKIP_WITHOUT_FIXTURES();
  const Bytes pristine = testing::readBytes(testing::fixture(GetParam()));
  const Database original = Database::open(testing::memoryFile(pristine));
  const Table& catalog = original.tables().front();
  ASSERT_LE(catalog.definition.size(), original.format().pageSize);
  for (const DefinitionDamage& c : kDefinitionDamages) {
    SCOPED_TRACE(c.name);
    Bytes damaged = pristine;
    c.damage(damaged.data() + size_t(2) * original.format().pageSize, original.format(), catalog);
    const Database db = Database::open(testing::memoryFile(damaged));
    const Table& read = db.tables().front();
    EXPECT_EQ(read.definition, catalog.definition);
    EXPECT_EQ(read.rowCount(), catalog.rowCount());
    EXPECT_EQ(db.tables().size(), original.tables().size());
    ASSERT_EQ(db.losses().size(), 1u);
    const CompactLoss& loss = db.losses().front();
    EXPECT_EQ(loss.kind, CompactLoss::Kind::kStructureRebuilt);
    EXPECT_EQ(loss.table + " " + loss.location, "MSysObjects page 2");
    EXPECT_NE(loss.description.find(c.says), std::string::npos) << loss.description;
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
