#include "jet/read/read_claims.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace jet {
namespace {

// The set answers as a std::set of the same slots does, whichever way it keeps them
// (a short list, blocks per page, a tree for pages no file reaches).
TEST(SlotSet, AnswersAsASetOfTheSameSlots) {
  const std::vector<std::vector<RowPointer>> cases = {
      {},
      {{5, 1}, {5, 1}, {5, 2}},
      // past the short list, with repeats on both sides of the move into blocks
      [] {
        std::vector<RowPointer> v;
        for (uint32_t i = 0; i < 200; ++i) v.push_back({3 + i % 70, uint8_t(i % 3)});
        return v;
      }(),
      // pages far past any file, and slot 255
      {{1u << 22, 0}, {1u << 22, 0}, {(1u << 22) + 1, 255}, {9, 255}, {9, 255}},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SlotSet set;
    std::set<RowPointer> model;
    for (RowPointer at : cases[k]) {
      EXPECT_EQ(set.insert(at), model.insert(at).second) << "case " << k << ": page " << at.page << " row " << int(at.row);
    }
    EXPECT_EQ(set.size(), model.size()) << "case " << k;
    for (RowPointer at : cases[k]) EXPECT_TRUE(set.count(at)) << "case " << k;
    EXPECT_FALSE(set.count(RowPointer{2, 0})) << "case " << k;
    EXPECT_FALSE(set.count(RowPointer{(1u << 22) + 2, 0})) << "case " << k;
    for (uint32_t page : {2u, 3u, 5u, 9u, 72u, 73u, 1u << 22, (1u << 22) + 1, (1u << 22) + 2}) {
      const bool held = model.lower_bound(RowPointer{page, 0}) != model.end() && model.lower_bound(RowPointer{page, 0})->page == page;
      EXPECT_EQ(set.holdsPage(page), held) << "case " << k << ": page " << page;
    }
  }
}

// Tables read at once each claim over the claims before them; taken in one by one,
// a table collides exactly when it took something an earlier one took, and what is
// taken in is what the tables took one after another, whatever kind of set.
TEST(ReadClaims, TablesReadAtOnceCollideWhereTheyShare) {
  ReadClaims base;
  base.indexPages.insert(10);
  base.longValueRows.insert({40, 1});
  base.definitionPages.insert(2);
  struct Table {
    std::vector<uint32_t> indexPages;
    std::vector<RowPointer> longValueRows;
    std::vector<uint32_t> definitionPages;
    bool collides;  // with the tables before it
  };
  const Table tables[] = {
      {{11, 12, 1u << 22}, {{41, 0}, {41, 1}}, {3}, false},
      {{13, 64, 200}, {{41, 2}, {42, 0}}, {4}, false},
      {{14, 1u << 22}, {}, {}, true},           // a page far past any file, taken first
      {{15}, {{42, 0}}, {}, true},              // a long value's row
      {{16}, {}, {3}, true},                    // a definition page
      {{10, 17}, {{40, 1}}, {2}, false},        // what the claims before them held
  };
  std::vector<ReadClaims> reads;
  for (const Table& t : tables) {
    ReadClaims own = ReadClaims::over(base);
    for (uint32_t n : t.indexPages) own.indexPages.insert(n);
    for (RowPointer at : t.longValueRows) own.longValueRows.insert(at);
    for (uint32_t n : t.definitionPages) own.definitionPages.insert(n);
    for (uint32_t n : t.indexPages) EXPECT_TRUE(own.indexPages.count(n));
    EXPECT_TRUE(own.indexPages.count(10)) << "holds what it is over";
    reads.push_back(std::move(own));
  }
  ReadClaims taken = base;
  for (size_t k = 0; k < reads.size(); ++k) {
    EXPECT_EQ(collides(reads[k], taken), tables[k].collides) << "table " << k;
    takeIn(taken, reads[k]);
  }
  for (const Table& t : tables) {
    for (uint32_t n : t.indexPages) EXPECT_TRUE(taken.indexPages.count(n)) << n;
    for (RowPointer at : t.longValueRows) EXPECT_TRUE(taken.longValueRows.count(at)) << at.page;
    for (uint32_t n : t.definitionPages) EXPECT_TRUE(taken.definitionPages.count(n)) << n;
  }
  EXPECT_FALSE(taken.indexPages.count(18));
  EXPECT_FALSE(taken.longValueRows.count({41, 3}));
}

// Past the short list a set over another keeps blocks of its own: what it holds
// beyond the other is still all it visits.
TEST(ReadClaims, ManyLongValueRowsTakenIn) {
  ReadClaims base;
  for (uint32_t i = 0; i < 100; ++i) base.longValueRows.insert({1000 + i, 0});
  ReadClaims own = ReadClaims::over(base);
  std::set<RowPointer> model;
  for (uint32_t i = 0; i < 300; ++i) {
    const RowPointer at{1000 + i % 150, uint8_t(i % 3)};
    own.longValueRows.insert(at);
    if (!(at.row == 0 && at.page < 1100)) model.insert(at);
  }
  EXPECT_EQ(own.longValueRows.size(), model.size()) << "only what the base lacks is its own";
  ReadClaims taken = base;
  EXPECT_FALSE(collides(own, taken));
  takeIn(taken, own);
  for (RowPointer at : model) EXPECT_TRUE(taken.longValueRows.count(at));
  EXPECT_EQ(taken.longValueRows.size(), model.size() + 100);
}

}  // namespace
}  // namespace jet
