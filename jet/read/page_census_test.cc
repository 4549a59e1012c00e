// The census of a file large enough to be taken in two halves at once: every page's
// entries must be what a single pass would give, whichever half the page is in and
// on either side of the seam, and a read failure in either half must come out.
#include "jet/read/page_census.h"

#include <gtest/gtest.h>

#include "jet/error.h"
#include "jet/format/data_page.h"
#include "jet/read/page_source.h"
#include "jet/test_files.h"
#include "jet/write/data_page_builder.h"

namespace jet {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPages = 9001;  // large enough to be split, odd so the halves differ
constexpr uint32_t kMiddle = kPages / 2;

// What a page was made to be.
struct Made {
  uint8_t type = 0;
  uint32_t owner = 0;
  uint16_t liveRows = 0;
  bool freeSpaceRight = false;
};

enum class Damage { kNone, kFreeSpaceWrong, kRowTableOutside };

// Pages near the seam and the ends are damaged, each in its own way.
Damage damageOf(uint32_t n) {
  if (n == kMiddle || n == 1 || n == kPages - 1) return Damage::kRowTableOutside;
  if (n == kMiddle - 1 || n == kMiddle + 1 || n == 4000) return Damage::kFreeSpaceWrong;
  return Damage::kNone;
}

// A data page of owner 2 or 3 with a few rows, some deleted and some moved away, or
// now and then an index page.
Made makePage(const Format& f, uint32_t n, uint8_t* at) {
  Made made;
  if (n % 7 == 3) {
    at[0] = kPageIndexLeaf;
    made.type = kPageIndexLeaf;
    return made;
  }
  Bytes page(f.pageSize);
  made.type = kPageData;
  made.owner = 2 + n % 2;
  initDataPage(f, page, made.owner);
  const uint32_t rows = 1 + n % 5;
  for (uint32_t r = 0; r < rows; ++r) appendRow(f, page, Bytes(10 + r, uint8_t(n)));
  made.liveRows = uint16_t(rows);
  if (rows >= 3) {  // row 1 deleted, row 2 moved elsewhere
    uint8_t* table = &page[f.dataRowTable];
    putU16(table + 2, getU16(table + 2) | kRowDeleted | kRowLookup);
    putU16(table + 4, getU16(table + 4) | kRowDeleted);
    made.liveRows -= 2;
  }
  made.freeSpaceRight = true;
  switch (damageOf(n)) {
    case Damage::kNone:
      break;
    case Damage::kFreeSpaceWrong:
      putU16(&page[f.dataFreeSpace], uint16_t(getU16(&page[f.dataFreeSpace]) - 1));
      made.freeSpaceRight = false;
      break;
    case Damage::kRowTableOutside:
      putU16(&page[f.dataRowTable], uint16_t(f.pageSize + 100));
      made.liveRows = PageCensus::kUnreadableRows;
      made.freeSpaceRight = false;
      break;
  }
  std::copy(page.begin(), page.end(), at);
  return made;
}

struct Built {
  Bytes bytes;
  std::vector<Made> made;
};

Built buildFile(const Format& f) {
  Built built;
  built.bytes.assign(size_t(kPages) * f.pageSize, 0);
  built.made.resize(kPages);
  for (uint32_t n = 1; n < kPages; ++n) built.made[n] = makePage(f, n, &built.bytes[size_t(n) * f.pageSize]);
  return built;
}

DatabaseHeader jet3Header() {
  DatabaseHeader header;
  header.version = Version::kJet3;
  return header;
}

TEST(PageCensus, EveryPageOfBothHalvesIsTakenAsOnePassWould) {
  const Format& f = formatFor(Version::kJet3);
  Built built = buildFile(f);
  PageSource pages(testing::memoryFile(built.bytes), jet3Header());
  const std::vector<uint32_t> freePages{5, kMiddle + 2};
  PageCensus census = takePageCensus(pages, freePages);

  ASSERT_EQ(census.types.size(), kPages);
  for (uint32_t n = 1; n < kPages; ++n) {
    SCOPED_TRACE("page " + std::to_string(n));
    const Made& made = built.made[n];
    EXPECT_EQ(census.types[n], made.type);
    EXPECT_EQ(census.dataOwner[n], made.owner);
    EXPECT_EQ(census.liveRows[n], made.liveRows);
    EXPECT_EQ(bool(census.freeSpaceRight[n]), made.freeSpaceRight);
    EXPECT_EQ(bool(census.free[n]), n == 5 || n == kMiddle + 2);
    if (HasFailure()) break;  // one page's trace says enough
  }
}

// A file that cannot be read from `failFrom` on; the failure names where the read began.
class FailingFile : public testing::MemoryFile {
 public:
  FailingFile(Bytes bytes, uint64_t failFrom) : MemoryFile(std::move(bytes), "failing.mdb"), failFrom_(failFrom) {}
  void read(uint64_t offset, void* buffer, size_t n) const override {
    if (offset + n > failFrom_) {
      throw Error(kPathFileAccess, "'failing.mdb' could not be read at " + std::to_string(offset));
    }
    MemoryFile::read(offset, buffer, n);
  }

 private:
  uint64_t failFrom_;
};

// When both halves fail, the failure thrown is the one met first reading in order.
TEST(PageCensus, AReadFailureInEitherHalfIsThrown) {
  const Format& f = formatFor(Version::kJet3);
  struct Case {
    const char* name;
    uint32_t failingPage;
    bool metInTheFirstHalf;
  };
  const Case cases[] = {
      {"in the first half, the second failing too", 100, true},
      {"just before the seam, the second failing too", kMiddle - 1, true},
      {"in the second half", kPages - 10, false},
  };
  Built built = buildFile(f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = std::make_unique<FailingFile>(built.bytes, uint64_t(c.failingPage) * f.pageSize);
    PageSource pages(std::move(file), jet3Header());
    try {
      takePageCensus(pages, {});
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kPathFileAccess);
      const std::string said = e.description();
      const uint64_t at = std::stoull(said.substr(said.rfind(' ') + 1));
      EXPECT_EQ(at < uint64_t(kMiddle) * f.pageSize, c.metInTheFirstHalf) << said;
      EXPECT_LE(at, uint64_t(c.failingPage) * f.pageSize) << said;
    }
  }
}

}  // namespace
}  // namespace jet
