// The loss list gives back every loss as it was recorded, in order, whether it
// stayed in memory or went to the scratch file, and counts them by kind.
#include "jet/loss_list.h"

#include "jet/format/text_codec.h"
#include "jet/read/loss_rows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace jet {
namespace {

namespace fs = std::filesystem;

CompactLoss lossNumber(size_t i) {
  CompactLoss l;
  l.kind = CompactLoss::Kind(i % 3);
  l.table = i % 4 == 0 ? "" : "Order Lines " + std::to_string(i % 7);
  l.location = "page " + std::to_string(1000 + i) + " row " + std::to_string(i % 40);
  l.number = i % 2 ? 3049 : -1;
  l.description = std::string(i % 300, char('a' + i % 26)) + " \xC3\xA9";
  return l;
}

void expectSame(const CompactLoss& a, const CompactLoss& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.table, b.table);
  EXPECT_EQ(a.location, b.location);
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.description, b.description);
}

TEST(LossList, LossesComeBackInOrderWhereverTheyAreKept) {
  const fs::path folder = fs::temp_directory_path() / ("pellorin-losses-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  struct {
    const char* name;
    LossList list;
  } cases[] = {{"in memory", LossList()}, {"mostly in the scratch file", LossList((folder / "t.mdb").string(), 4096)}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    LossList& list = c.list;
    const size_t n = 5000;
    for (size_t i = 0; i < n; ++i) list.push_back(lossNumber(i));
    ASSERT_EQ(list.size(), n);
    expectSame(list.front(), lossNumber(0));
    for (CompactLoss::Kind kind :
         {CompactLoss::Kind::kRowDropped, CompactLoss::Kind::kValueNulled, CompactLoss::Kind::kStructureRebuilt}) {
      EXPECT_EQ(list.count(kind), size_t(std::count_if(list.begin(), list.end(),
                                                       [&](const CompactLoss& l) { return l.kind == kind; })));
    }
    size_t i = 0;
    for (const CompactLoss& l : list) expectSame(l, lossNumber(i++));
    EXPECT_EQ(i, n);

    LossList taken = std::move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    LossList joined;
    joined.push_back(lossNumber(n));
    joined.append(taken);
    ASSERT_EQ(joined.size(), n + 1);
    expectSame(*std::next(joined.begin(), long(n)), lossNumber(n - 1));
  }
  fs::remove_all(folder);
}

// A description longer than a record of the list holds is cut, and never within a
// character, so that it stays UTF-8.
TEST(LossList, AnOverlongDescriptionIsCutBetweenCharacters) {
  CompactLoss l = lossNumber(1);
  l.description = "x";
  while (l.description.size() < 70000) l.description += "\xE2\x82\xAC";  // the euro sign, three bytes
  LossList list;
  list.push_back(l);
  const std::string kept = list.begin()->description;
  ASSERT_LT(kept.size(), l.description.size());
  EXPECT_GT(kept.size(), 60000u);
  EXPECT_EQ(kept, l.description.substr(0, kept.size()));
  EXPECT_EQ((kept.size() - 1) % 3, 0u) << "cut within a character";
  expectSame(list.front(), *list.begin());
}

// The value bytes of a row, column by column.
std::vector<std::vector<uint8_t>> bytesOf(const Row& row) {
  std::vector<std::vector<uint8_t>> bytes;
  for (const Value& v : row.values) bytes.push_back(v.bytes);
  return bytes;
}

// The rows listing the losses read the same again after a rewind, and a row asked
// for by its position is that loss's, before or after the last one read.
TEST(LossList, RowsOfTheLossesReadAgainAndByPosition) {
  const fs::path folder = fs::temp_directory_path() / ("pellorin-loss-rows-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    LossList list((folder / "t.mdb").string(), 2048);
    for (size_t i = 0; i < 300; ++i) list.push_back(lossNumber(i));
    LossRows rows(list, 250, Version::kJet4);
    std::vector<Row> first;
    while (const Row* row = rows.next()) first.push_back(*row);
    ASSERT_EQ(first.size(), 250u);
    EXPECT_EQ(bytesOf(first[7]), bytesOf(lossRow(Version::kJet4, lossNumber(7))));
    rows.rewind();
    for (const Row& expected : first) {
      const Row* row = rows.next();
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(bytesOf(*row), bytesOf(expected));
    }
    EXPECT_EQ(rows.next(), nullptr);
    for (uint32_t position : {200u, 3u, 249u, 0u})
      EXPECT_EQ(bytesOf(rows.fetch(RowPointer{}, position)), bytesOf(first[position])) << position;
  }
  // A description longer than its column is cut to the column's characters, in
  // plain ASCII as in any other.
  for (const std::string& tail : {std::string(), std::string("\xC3\xA9")}) {
    CompactLoss l = lossNumber(0);
    l.description = std::string(300, 'x') + tail;
    const Row row = lossRow(Version::kJet4, l);
    EXPECT_EQ(row.values[1].bytes, encodeText(Version::kJet4, std::string(kLossDescriptionChars, 'x')));
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace jet
