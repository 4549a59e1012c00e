// The catalog's definition as Jet writes it is the one every real database holds,
// but for what describes storage and the bytes Jet leaves as they were in memory.
#include "jet/format/catalog_definition.h"

#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/format/coding.h"
#include "jet/format/table_definition.h"
#include "jet/read/catalog.h"
#include "jet/read/page_source.h"
#include "jet/test_files.h"

namespace jet {
namespace {

// `descriptor` with the bytes at `at` (each `size` wide) zeroed.
std::vector<uint8_t> without(std::vector<uint8_t> descriptor, std::initializer_list<std::pair<uint32_t, uint32_t>> at) {
  for (const auto& [offset, size] : at) std::fill_n(descriptor.begin() + offset, size, uint8_t(0));
  return descriptor;
}

TEST(CatalogDefinition, IsTheCatalogOfEveryRealDatabase) {
  if (!testing::haveFixtures()) GTEST_SKIP() << "no fixtures";
  for (const std::string& path : testing::fixtureFiles()) {
    SCOPED_TRACE(path);
    const Database real = Database::openSchema(FileEnv::system().openForReading(path));
    const Format& f = real.format();
    const Table& catalog = real.tables().front();
    PageSource pages(FileEnv::system().openForReading(path), real.header());
    LossList losses;
    const Table made = readDefinitionStream(
        pages, kCatalogPage, "MSysObjects", catalogDefinition(f, real.header().sortOrder, real.header().codePage),
        losses);
    EXPECT_TRUE(losses.empty());
    EXPECT_EQ(made.tableType, catalog.tableType);
    EXPECT_EQ(made.maxCols, catalog.maxCols);
    EXPECT_EQ(made.numVar, catalog.numVar);
    EXPECT_EQ(made.definition.size(), catalog.definition.size());
    const bool jet3 = f.version == Version::kJet3;
    ASSERT_EQ(made.columns.size(), catalog.columns.size());
    EXPECT_EQ(made.storedColumnOrder, catalog.storedColumnOrder);
    for (size_t i = 0; i < made.columns.size(); ++i) {
      SCOPED_TRACE(catalog.columns[i].name);
      EXPECT_EQ(made.columns[i].name, catalog.columns[i].name);
      // Jet leaves memory in a variable column's fixed offset, and Jet 3 a flag of
      // no meaning known that differs between databases beside the column number.
      const uint32_t leftover = catalog.columns[i].fixed() ? 0 : 2;
      auto kept = [&](const std::vector<uint8_t>& d) {
        return without(d, {{f.columnNumber + 6, jet3 ? 2u : 0u}, {f.columnFixedOffset, leftover}});
      };
      EXPECT_EQ(kept(made.columns[i].descriptor), kept(catalog.columns[i].descriptor));
    }
    ASSERT_EQ(made.realIndexes.size(), catalog.realIndexes.size());
    for (size_t i = 0; i < made.realIndexes.size(); ++i) {
      SCOPED_TRACE("real index " + std::to_string(i));
      // Jet leaves memory in the order byte of each key slot it does not use, and
      // Jet 4 in the four bytes after the first page.
      std::vector<uint8_t> real = without(catalog.realIndexes[i].descriptor,
                                          {{f.realIndexUsageMap, 4}, {f.realIndexFirstPage, jet3 ? 4u : 8u}});
      for (uint32_t k = uint32_t(catalog.realIndexes[i].columns.size()); k < kIndexColumnSlots; ++k)
          real[f.realIndexColumns + 3 * k + 2] = 0;
      EXPECT_EQ(made.realIndexes[i].descriptor, real);
    }
    ASSERT_EQ(made.logicalIndexes.size(), catalog.logicalIndexes.size());
    for (size_t i = 0; i < made.logicalIndexes.size(); ++i) {
      EXPECT_EQ(made.logicalIndexes[i].name, catalog.logicalIndexes[i].name);
      EXPECT_EQ(made.logicalIndexes[i].descriptor, catalog.logicalIndexes[i].descriptor);
    }
    ASSERT_EQ(made.longValueColumns.size(), catalog.longValueColumns.size());
    for (size_t i = 0; i < made.longValueColumns.size(); ++i)
      EXPECT_EQ(made.longValueColumns[i].column, catalog.longValueColumns[i].column);
  }
}

}  // namespace
}  // namespace jet
