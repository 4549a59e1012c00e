// Index pages on hand-built bytes: entries found through the mask, the shared
// prefix restored, node entries' child pointers, and the Jet 3 node flag that sits
// where a two-byte prefix length would be.
#include "jet/read/index_reader.h"

#include <gtest/gtest.h>

#include "jet/format/coding.h"
#include "jet/error.h"

namespace jet {
namespace {

using Bytes = std::vector<uint8_t>;

// Lays out `entries` (full bytes) on a page of `type`, storing all but the first
// without their first `prefix` bytes.
Bytes indexPage(const Format& f, uint8_t type, const std::vector<Bytes>& entries, uint32_t prefix) {
  Bytes page(f.pageSize, 0);
  page[0] = type;
  page[1] = 1;
  if (f.indexPrefixSize == 1) {
    page[f.indexPrefixLength] = uint8_t(prefix);
    page[f.indexPrefixLength + 1] = type == kPageIndexNode ? 1 : 0;  // node flag
  } else {
    putU16(&page[f.indexPrefixLength], uint16_t(prefix));
  }
  uint32_t at = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    size_t skip = k == 0 ? 0 : prefix;
    for (size_t i = skip; i < entries[k].size(); ++i) page[f.indexEntryStart + at++] = entries[k][i];
    page[f.indexMask + at / 8] |= uint8_t(1u << (at % 8));
  }
  return page;
}

Bytes leafEntry(uint32_t id, uint32_t page, uint8_t row) {
  Bytes e{0x7F, 0, 0, 0, 0, 0, 0, 0, row};
  putBE32(&e[1], id ^ 0x80000000u);
  putBE24(&e[5], page);
  return e;
}

// Entries share a prefix of the first entry's bytes: within the key, or, for entries
// of one key on one data page, into the row pointer, leaving only the row number
// the entry's own.
TEST(IndexReader, RestoresSharedPrefixes) {
  const struct {
    const char* name;
    std::vector<Bytes> entries;
    uint32_t prefix;
    std::vector<RowPointer> rows;
  } cases[] = {
      {"within the key", {leafEntry(1, 20, 0), leafEntry(2, 20, 1), leafEntry(300, 21, 7)}, 3,
       {{20, 0}, {20, 1}, {21, 7}}},
      {"into the row pointer", {leafEntry(1, 0x123456, 0), leafEntry(1, 0x123456, 9), leafEntry(1, 0x123457, 3)}, 7,
       {{0x123456, 0}, {0x123456, 9}, {0x123457, 3}}},
  };
  for (Version v : {Version::kJet3, Version::kJet4}) {
    const Format& f = formatFor(v);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      IndexPage p = decodeIndexPage(f, indexPage(f, kPageIndexLeaf, c.entries, c.prefix), 9, "x.mdb", "index");
      ASSERT_EQ(p.entries.size(), c.entries.size());
      for (size_t k = 0; k < c.entries.size(); ++k) {
        EXPECT_EQ(p.entries[k].key, Bytes(c.entries[k].begin(), c.entries[k].begin() + 5)) << "entry " << k;
        EXPECT_EQ(p.entries[k].row, c.rows[k]) << "entry " << k;
      }
    }
  }
}

TEST(IndexReader, ReadsNodeEntriesWithTheirChildren) {
  for (Version v : {Version::kJet3, Version::kJet4}) {
    const Format& f = formatFor(v);
    Bytes entry = leafEntry(5, 30, 2);
    entry.insert(entry.end(), {0, 0, 0x01, 0x02});  // child page 258
    IndexPage p = decodeIndexPage(f, indexPage(f, kPageIndexNode, {entry}, 0), 9, "x.mdb", "index");
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].child, 258u);
    EXPECT_EQ(p.entries[0].row.page, 30u);
  }
}

TEST(IndexReader, RefusesAPrefixLongerThanTheFirstEntry) {
  const Format& f = formatFor(Version::kJet4);
  Bytes page = indexPage(f, kPageIndexLeaf, {leafEntry(1, 20, 0), leafEntry(2, 20, 1)}, 3);
  putU16(&page[f.indexPrefixLength], 40);
  EXPECT_THROW(decodeIndexPage(f, page, 9, "x.mdb", "index"), Error);
}

// Reading a tree's pages only for their pointers skips the keys, and must see the
// same pointers and refuse the same damage as reading them whole.
TEST(IndexReader, WithoutKeysReadsTheSamePointersAndRefusesTheSameDamage) {
  for (Version v : {Version::kJet3, Version::kJet4}) {
    const Format& f = formatFor(v);
    Bytes node = leafEntry(5, 30, 2);
    node.insert(node.end(), {0, 0, 0x01, 0x02});
    Bytes tooLongPrefix = indexPage(f, kPageIndexLeaf, {leafEntry(1, 20, 0), leafEntry(2, 20, 1)}, 3);
    if (f.indexPrefixSize == 1) tooLongPrefix[f.indexPrefixLength] = 40; else putU16(&tooLongPrefix[f.indexPrefixLength], 40);
    struct Case {
      const char* name;
      Bytes page;
      bool damaged;
    } cases[] = {
        {"leaf sharing a prefix", indexPage(f, kPageIndexLeaf, {leafEntry(1, 20, 0), leafEntry(2, 20, 1), leafEntry(300, 21, 7)}, 3), false},
        {"leaf whose entries share all but the row", indexPage(f, kPageIndexLeaf, {leafEntry(1, 20, 0), leafEntry(1, 20, 9)}, 8), false},
        {"node", indexPage(f, kPageIndexNode, {node}, 0), false},
        {"prefix longer than the first entry", tooLongPrefix, true},
        {"entry too short for its pointers", indexPage(f, kPageIndexLeaf, {Bytes{0x7F, 1, 2}}, 0), true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      IndexPage whole, bare;
      if (c.damaged) {
        EXPECT_THROW(decodeIndexPageInto(f, c.page.data(), 9, "x.mdb", "index", whole, true), Error);
        EXPECT_THROW(decodeIndexPageInto(f, c.page.data(), 9, "x.mdb", "index", bare, false), Error);
        continue;
      }
      decodeIndexPageInto(f, c.page.data(), 9, "x.mdb", "index", whole, true);
      decodeIndexPageInto(f, c.page.data(), 9, "x.mdb", "index", bare, false);
      ASSERT_EQ(bare.entries.size(), whole.entries.size());
      for (size_t k = 0; k < whole.entries.size(); ++k) {
        EXPECT_FALSE(whole.entries[k].key.empty());
        EXPECT_TRUE(bare.entries[k].key.empty());
        EXPECT_EQ(bare.entries[k].row, whole.entries[k].row);
        EXPECT_EQ(bare.entries[k].child, whole.entries[k].child);
      }
      EXPECT_EQ(bare.entryBytes, whole.entryBytes);
    }
  }
}

}  // namespace
}  // namespace jet
