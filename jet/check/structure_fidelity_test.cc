// The compacted copy of every real database in the fixture folder, compared with its
// source structure by structure, for the fields the engine relies on when it later
// inserts, updates or checks the file, and that the other readers skip: page 0, each
// table definition's header, statistics blocks, column descriptors and names, real
// and logical index descriptors, the long-value list, where the system tables live
// and whether the free-space map offers the last data page. Each structure is
// compared byte for byte; the bytes the copy holds differently are listed beside the
// comparison with the reason, and their values are checked on their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "jet/format/coding.h"
#include "jet/format/data_page.h"
#include "jet/format/index_key.h"
#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/row_source.h"
#include "jet/test_files.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes of a structure that the copy holds differently from its source.
struct Differs {
  uint32_t offset;
  uint32_t size;
  const char* why;
};

// Expects `target` to equal `source` outside the `differs` ranges.
void expectSameExcept(const Bytes& source, const Bytes& target, const std::vector<Differs>& differs,
                      const std::string& what) {
  ASSERT_EQ(target.size(), source.size()) << what;
  for (uint32_t i = 0; i < source.size(); ++i) {
    bool exempt = std::any_of(differs.begin(), differs.end(),
                              [&](const Differs& d) { return i >= d.offset && i < d.offset + d.size; });
    if (!exempt && source[i] != target[i]) {
      ADD_FAILURE() << what << ": byte 0x" << std::hex << i << " is 0x" << int(target[i]) << ", the source's 0x"
                    << int(source[i]);
      return;
    }
  }
}

bool isJet4(const Format& f) { return f.version == Version::kJet4; }

// Jet 4 writes these constants into every definition; the engine expects them.
constexpr uint32_t kJet4DefinitionMagic = 0x0659;
constexpr uint32_t kJet4RealIndexMagic = 0x0783;
constexpr uint32_t kJet4DefinitionMagicAt = 0x0C;
constexpr uint32_t kJet4AutoNumberFlagAt = 0x18;
// Jet 4 definition header bytes and real index descriptor bytes holding leftovers of
// the engine's memory.
constexpr Differs kJet4HeaderLeftovers{0x1C, 12, "leftovers of the engine's memory; the copy writes zeros"};
constexpr uint32_t kJet4RealIndexLeftoversAt = 42;
constexpr uint32_t kCommitArea = 0x200;  // the last bytes of page 0

std::vector<Differs> headerDiffers(const Format& f) {
  std::vector<Differs> differs = {
      {f.tdefNext, 4, "the copy's own definition chain"},
      {f.tdefNumRows, 4, "the exact live row count, checked on its own"},
      {f.tdefOwnedMap, 4, "the copy's own usage-map row"},
      {f.tdefFreeMap, 4, "the copy's own usage-map row"},
  };
  if (isJet4(f)) differs.push_back(kJet4HeaderLeftovers);
  return differs;
}

std::vector<Differs> realIndexDiffers(const Format& f) {
  std::vector<Differs> differs = {
      {f.realIndexUsageMap, 4, "the copy's own usage-map row"},
      {f.realIndexFirstPage, 4, "the rebuilt tree's root"},
  };
  if (isJet4(f))
    differs.push_back({kJet4RealIndexLeftoversAt, 4, "leftovers of the engine's memory; the copy writes zeros"});
  return differs;
}

std::vector<Differs> logicalIndexDiffers(const Format& f) {
  return {{f.logicalRelTablePage, 4, "the other table's page in the copy, checked on its own"}};
}

// The definition's header: every byte before its first block.
Bytes headerOf(const Format& f, const Table& table) {
  return Bytes(table.definition.begin(), table.definition.begin() + f.tdefBlocks);
}

// The table whose definition starts at `page`, or nullptr.
const Table* tableAt(const Database& db, uint32_t page) {
  for (const Table& t : db.tables())
    if (t.tdefPage == page) return &t;
  return nullptr;
}

class StructureFidelity : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("pellorin-fidelity-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    const fs::path target = folder_ / "target.mdb";
    DBEngine().CompactDatabase(GetParam(), target.string());
    source_.emplace(Database::open(GetParam()));
    copy_.emplace(Database::open(target.string()));
  }
  void TearDown() override { fs::remove_all(folder_); }

  const Format& format() const { return source_->format(); }

  // Each source table with the copy's table of the same name.
  std::vector<std::pair<const Table*, const Table*>> matchedTables() const {
    std::vector<std::pair<const Table*, const Table*>> pairs;
    EXPECT_EQ(copy_->tables().size(), source_->tables().size());
    for (const Table& table : source_->tables()) {
      const Table* copy = copy_->tableNamed(table.name);
      EXPECT_NE(copy, nullptr) << table.name << " is missing from the copy";
      if (copy) pairs.emplace_back(&table, copy);
    }
    return pairs;
  }

  fs::path folder_;
  std::optional<Database> source_, copy_;
};

TEST_P(StructureFidelity, DatabasePageIsTheSourcesWithCleanCommitBytes) {
  const Bytes& source = source_->header().page0;
  const Bytes& copy = copy_->header().page0;
  const uint32_t commit = format().pageSize - kCommitArea;
  expectSameExcept(source, copy, {{commit, kCommitArea, "no one has the copy open"}}, "page 0");
  ASSERT_EQ(copy.size(), format().pageSize);
  Bytes clean;
  for (uint32_t pair = 0; pair < kCommitArea / 2; ++pair) {
    clean.push_back(pair == 0 ? 0x01 : 0x00);
    clean.push_back(0x01);
  }
  EXPECT_EQ(Bytes(copy.begin() + commit, copy.end()), clean);
}

TEST_P(StructureFidelity, SystemTablesKeepTheirPages) {
  const std::pair<const char*, uint32_t> kPages[] = {
      {"MSysObjects", 2}, {"MSysACEs", 3}, {"MSysQueries", 4}, {"MSysRelationships", 5}};
  for (const auto& [name, page] : kPages) {
    const Table* table = copy_->tableNamed(name);
    ASSERT_NE(table, nullptr) << name;
    EXPECT_EQ(table->tdefPage, page) << name;
  }
}

TEST_P(StructureFidelity, DefinitionHeadersKeepEveryFieldButStorage) {
  const Format& f = format();
  for (const auto& [source, copy] : matchedTables()) {
    SCOPED_TRACE(source->name);
    expectSameExcept(headerOf(f, *source), headerOf(f, *copy), headerDiffers(f), "definition header");
    EXPECT_EQ(copy->numRows, source->rowCount()) << "num_rows must count the live rows";
    EXPECT_EQ(copy->rowCount(), source->rowCount());
    EXPECT_EQ(copy->autoNumber, source->autoNumber);
    EXPECT_EQ(copy->tableType, source->tableType);
    EXPECT_EQ(copy->maxCols, source->maxCols);
    EXPECT_EQ(copy->numVar, source->numVar);
    EXPECT_EQ(copy->columns.size(), source->columns.size());
    EXPECT_EQ(copy->realIndexes.size(), source->realIndexes.size());
    EXPECT_EQ(copy->logicalIndexes.size(), source->logicalIndexes.size());
    if (!isJet4(f)) continue;
    const uint8_t* h = copy->definition.data();
    EXPECT_EQ(getU32(h + kJet4DefinitionMagicAt), kJet4DefinitionMagic);
    EXPECT_EQ(h[kJet4AutoNumberFlagAt], 1);
    for (uint32_t i = 0; i < kJet4HeaderLeftovers.size; ++i) EXPECT_EQ(h[kJet4HeaderLeftovers.offset + i], 0);
  }
}

// Column descriptors and names are the source's to the byte: the copy stores every
// row with the source's numbering, fixed offsets and variable slots.
TEST_P(StructureFidelity, ColumnsAreTheSourcesInStoredOrder) {
  for (const auto& [source, copy] : matchedTables()) {
    SCOPED_TRACE(source->name);
    ASSERT_EQ(copy->columns.size(), source->columns.size());
    EXPECT_EQ(copy->storedColumnOrder, source->storedColumnOrder);
    for (size_t i = 0; i < source->columns.size(); ++i) {
      const Column& s = source->columns[i];
      const Column& c = copy->columns[i];
      EXPECT_EQ(c.name, s.name);
      expectSameExcept(s.descriptor, c.descriptor, {}, "descriptor of column " + s.name);
      if (isJet4(format())) {
        EXPECT_EQ(getU32(c.descriptor.data() + 1), kJet4DefinitionMagic) << s.name;
      }
    }
  }
}

// The statistics blocks hold the rebuilt tree's entry count and distinct keys, as
// read back from the tree itself.
TEST_P(StructureFidelity, RealIndexesKeepTheirDescriptorsAndCountTheirEntries) {
  const Format& f = format();
  for (const auto& [source, copy] : matchedTables()) {
    ASSERT_EQ(copy->realIndexes.size(), source->realIndexes.size()) << source->name;
    for (size_t i = 0; i < source->realIndexes.size(); ++i) {
      SCOPED_TRACE(source->name + ", real index " + std::to_string(i));
      const RealIndex& s = source->realIndexes[i];
      const RealIndex& c = copy->realIndexes[i];
      expectSameExcept(s.descriptor, c.descriptor, realIndexDiffers(f), "real index descriptor");
      std::set<Bytes> keys;
      std::vector<IndexEntry> sourceStorage, copyStorage;
      const std::vector<IndexEntry>& sourceEntries = source_->indexEntries(*source, i, sourceStorage);
      const std::vector<IndexEntry>& copyEntries = copy_->indexEntries(*copy, i, copyStorage);
      for (const IndexEntry& e : copyEntries) keys.insert(e.key);
      EXPECT_EQ(c.statEntries, copyEntries.size());
      EXPECT_EQ(c.statUnique, keys.size());
      EXPECT_EQ(copyEntries.size(), sourceEntries.size());
      if (!isJet4(f)) continue;
      EXPECT_EQ(getU32(c.descriptor.data()), kJet4RealIndexMagic);
      EXPECT_EQ(getU32(c.descriptor.data() + kJet4RealIndexLeftoversAt), 0u);
      EXPECT_EQ(getU32(c.statistics.data() + 8), 0u);
    }
  }
}

// rel_tbl_page names the same table in both files: the page the copy gave the table
// the source's page named. A page that named no table may not come to name one.
TEST_P(StructureFidelity, LogicalIndexesKeepTheirDescriptorsAndNameTheSameTable) {
  const Format& f = format();
  for (const auto& [source, copy] : matchedTables()) {
    ASSERT_EQ(copy->logicalIndexes.size(), source->logicalIndexes.size()) << source->name;
    for (size_t i = 0; i < source->logicalIndexes.size(); ++i) {
      const LogicalIndex& s = source->logicalIndexes[i];
      const LogicalIndex& c = copy->logicalIndexes[i];
      SCOPED_TRACE(source->name + ", index " + s.name);
      EXPECT_EQ(c.name, s.name);
      expectSameExcept(s.descriptor, c.descriptor, logicalIndexDiffers(f), "logical index descriptor");
      if (isJet4(f)) {
        EXPECT_EQ(getU32(c.descriptor.data()), kJet4DefinitionMagic);
      }
      if (s.relTablePage == 0) {
        EXPECT_EQ(c.relTablePage, 0u);
        continue;
      }
      const Table* other = tableAt(*source_, s.relTablePage);
      if (other) {
        const Table* copyOther = copy_->tableNamed(other->name);
        ASSERT_NE(copyOther, nullptr);
        EXPECT_EQ(c.relTablePage, copyOther->tdefPage) << "should name " << other->name;
      } else {
        EXPECT_EQ(tableAt(*copy_, c.relTablePage), nullptr) << "names a table where the source named none";
      }
    }
  }
}

TEST_P(StructureFidelity, LongValueListKeepsItsColumnOrder) {
  for (const auto& [source, copy] : matchedTables()) {
    std::vector<uint16_t> sourceColumns, copyColumns;
    for (const LongValueColumn& lv : source->longValueColumns) sourceColumns.push_back(lv.column);
    for (const LongValueColumn& lv : copy->longValueColumns) copyColumns.push_back(lv.column);
    EXPECT_EQ(copyColumns, sourceColumns) << source->name;
  }
}

// The engine inserts into the last data page its free-space map offers; a last page
// with room for another row as short as its shortest must be offered.
TEST_P(StructureFidelity, FreeSpaceMapOffersTheLastPageWithRoom) {
  const Format& f = format();
  for (const Table& table : copy_->tables()) {
    if (table.dataPages.empty()) continue;
    SCOPED_TRACE(table.name);
    const uint32_t last = *std::max_element(table.dataPages.begin(), table.dataPages.end());
    const Bytes page = copy_->page(last);
    std::vector<RowSlot> slots = dataPageRows(f, page, last, copy_->path());
    uint32_t shortest = f.pageSize;
    for (const RowSlot& slot : slots) shortest = std::min(shortest, slot.length());
    const bool room = slots.size() < kMaxRowsPerPage && getU16(&page[f.dataFreeSpace]) >= shortest + 2;
    if (room) {
      const std::vector<uint32_t>& offered = table.freeSpacePages;
      EXPECT_TRUE(std::find(offered.begin(), offered.end(), last) != offered.end())
          << "last data page " << last << " has room but is not in the free-space map of " << offered.size()
          << " pages";
    }
  }
}

// Compaction stores each table's rows in primary-key order, whether the source held
// them so (they are taken as they come) or not (they are sorted). Checked where the
// key is made from the values alone.
TEST_P(StructureFidelity, RowsStandInPrimaryKeyOrder) {
  for (const Table& table : copy_->tables()) {
    const LogicalIndex* primary = table.primaryKey();
    if (primary == nullptr) continue;
    const RealIndex& index = table.realIndexes[primary->realIndex];
    const bool exact = std::all_of(index.columns.begin(), index.columns.end(), [&](const IndexColumn& c) {
      const Column* column = table.columnByNumber(c.column);
      return column != nullptr && keyEncodingExact(column->type);
    });
    if (!exact) continue;
    SCOPED_TRACE(table.name);
    std::unique_ptr<RowSource> rows = copy_->rows(table);
    Bytes previous, key;
    size_t n = 0;
    while (const Row* row = rows->next()) {
      key.clear();
      ASSERT_TRUE(appendIndexKey(copy_->header(), table, index, *row, key));
      EXPECT_FALSE(n > 0 && key < previous) << "row " << n << " sorts before the row ahead of it";
      previous.swap(key);
      ++n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StructureFidelity, ::testing::ValuesIn(testing::fixtureFiles()),
                         [](const auto& info) { return testing::fixtureTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StructureFidelity);

}  // namespace
}  // namespace jet
