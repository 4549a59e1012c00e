/*
 * Checks the index builder by decoding its pages with a small parser of its own, then reading the
 * same tree through the production reader. Synthetic entries of chosen key length, duplication and
 * prefix shape go through buildIndex, and the parsed pages are compared with the input level by
 * level. The streaming overload must then give the same images as the in-memory one. Separate
 * tests cover the empty index, an entry too large for a page, and indexes of real database files
 * rebuilt from their own entries.
 */
#include "jet/write/index_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "jet/format/coding.h"
#include "jet/error.h"
#include "jet/read/index_reader.h"
#include "jet/read/page_source.h"
#include "jet/test_files.h"

namespace jet {
namespace {

// What a reader sees of one built page, decoded independently of the builder.
struct ParsedPage {
  uint8_t type = 0;
  uint32_t owner = 0, prev = 0, next = 0, tail = 0;
  size_t prefix = 0;
  uint8_t nodeFlag = 0;
  uint16_t freeSpace = 0;
  size_t storedBytes = 0;
  std::vector<std::vector<uint8_t>> entries;  // prefix restored
};

// Entry boundaries come from the mask alone: bit n set means an entry ends n bytes after
// indexEntryStart. With 9-byte entries and no prefix, bits 9, 18 and 27 mark the first three.
ParsedPage parsePage(const Format& f, const std::vector<uint8_t>& page) {
  ParsedPage p;
  p.type = page[0];
  p.freeSpace = getU16(&page[f.indexFreeSpace]);
  p.owner = getU32(&page[f.indexOwner]);
  p.prev = getU32(&page[f.indexPrev]);
  p.next = getU32(&page[f.indexNext]);
  p.tail = getU32(&page[f.indexTail]);
  p.prefix = f.indexPrefixSize == 1 ? page[f.indexPrefixLength] : getU16(&page[f.indexPrefixLength]);
  p.nodeFlag = page[f.indexPrefixLength + f.indexPrefixSize];
  size_t start = 0;
  // Bit 0 is skipped because no entry ends before its first byte. The upper bound is inclusive, so
  // an entry that ends exactly at the end of the page is still found.
  for (size_t bit = 1; bit <= f.pageSize - f.indexEntryStart; ++bit) {
    if (!(page[f.indexMask + bit / 8] >> (bit % 8) & 1)) continue;
    std::vector<uint8_t> e(page.begin() + f.indexEntryStart + start, page.begin() + f.indexEntryStart + bit);
    // The first entry is stored whole and later ones lack the shared bytes, so those are copied
    // back from entry 0. This relies on entry 0 having been pushed first.
    if (!p.entries.empty()) e.insert(e.begin(), p.entries[0].begin(), p.entries[0].begin() + p.prefix);
    p.entries.push_back(e);
    start = bit;
  }
  // After the loop, start is the end of the last entry, which makes it the number of bytes used in
  // the entry area.
  p.storedBytes = start;
  return p;
}

struct ParsedTree {
  std::map<uint32_t, ParsedPage> pages;
  std::vector<std::vector<uint8_t>> leafChain;  // entries following next from the leftmost leaf
  std::vector<std::vector<uint32_t>> levels;    // page numbers per level, root level first
};

// Goes down breadth first from the root, so each element of levels is a whole level in
// left-to-right order. A child that was not among the built pages makes pages.at throw and fails
// the test.
ParsedTree parseTree(const Format& f, const BuiltIndex& built) {
  ParsedTree t;
  for (size_t i = 0; i < built.pages.size(); ++i) t.pages[built.pages[i]] = parsePage(f, built.images[i]);
  std::vector<uint32_t> level{built.rootPage};
  while (!level.empty()) {
    t.levels.push_back(level);
    std::vector<uint32_t> below;
    for (uint32_t n : level) {
      const ParsedPage& p = t.pages.at(n);
      if (p.type != 0x03) continue;
      // A node entry ends with its child page, big-endian. The last child has no entry and is
      // added from the tail afterwards, which keeps the children in key order.
      for (const auto& e : p.entries) below.push_back(getBE32(&e[e.size() - 4]));
      below.push_back(p.tail);
    }
    level = below;
  }
  // The last non-empty level holds the leaves, so its first page is the leftmost one. Page number
  // 0 ends the chain.
  for (uint32_t n = t.levels.back()[0]; n != 0; n = t.pages.at(n).next) {
    for (const auto& e : t.pages.at(n).entries) t.leafChain.push_back(e);
  }
  return t;
}

// The last leaf entry under page n.
std::vector<uint8_t> lastUnder(const ParsedTree& t, uint32_t n) {
  // The tail is a node's last child, so following tails reaches the rightmost leaf. That leaf must
  // not be empty, which holds for trees that have a node at all.
  const ParsedPage& p = t.pages.at(n);
  return p.type == 0x03 ? lastUnder(t, p.tail) : p.entries.back();
}

// Sorted entries whose keys hold a counter at the start (no shared prefix) or at
// the end (everything before it shared).
std::vector<IndexEntry> makeEntries(size_t count, size_t keyLength, size_t duplicates, bool counterLast) {
  std::vector<IndexEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    IndexEntry e;
    e.key.assign(keyLength, 0x7F);
    // Integer division makes runs of equal keys: with 10 duplicates, entries 0 to 9 get value 0
    // and entry 10 starts value 1.
    uint32_t v = uint32_t(i / duplicates);
    // Big-endian storage makes byte order agree with numeric order, so the keys come out sorted.
    // The key must have at least four bytes.
    putBE32(&e.key[counterLast ? keyLength - 4 : 0], v | 0x80000000u);
    // Seven rows per page, so entry 9 points to page 101, row 2. The pointers rise with i, which
    // keeps entries with equal keys strictly increasing.
    e.row = RowPointer{uint32_t(100 + i / 7), uint8_t(i % 7)};
    entries.push_back(e);
  }
  return entries;
}

struct TreeCase {
  const char* name;
  Version version;
  size_t entries, keyLength, duplicates;
  bool counterLast;
  // Counts the root and the leaf level; a lone leaf is 1.
  size_t expectedLevels;
};

class IndexBuilderTest : public ::testing::TestWithParam<TreeCase> {};

// Stored entries as a sorted run that counts how often it is read.
class CountingRun final : public SortedEntries {
 public:
  explicit CountingRun(const std::vector<std::vector<uint8_t>>& entries) : entries_(entries) {}
  void forEach(const Visit& visit) const override {
    ++readings;
    for (const auto& e : entries_) visit(e.data(), e.size());
  }
  // Mutable because forEach is const but still has to count.
  mutable int readings = 0;

 private:
  // Held by reference, so the vector must outlive the run.
  const std::vector<std::vector<uint8_t>>& entries_;
};

// Every shape must read back as exactly the input entries through the leaf chain,
// with consistent headers, the tail rule on every node and dense leaves.
TEST_P(IndexBuilderTest, ReadsBackAsTheEntriesWithAConsistentTree) {
  const TreeCase& c = GetParam();
  const Format& f = formatFor(c.version);
  const size_t cap = f.pageSize - f.indexEntryStart;
  std::vector<IndexEntry> entries = makeEntries(c.entries, c.keyLength, c.duplicates, c.counterLast);
  uint32_t nextPage = 40;
  // Consecutive numbers from 40 make the allocation order visible: the root is asked for first and
  // so must be page 40.
  BuiltIndex built = buildIndex(f, 17, entries, [&] { return nextPage++; });

  ASSERT_EQ(built.pages.size(), built.images.size());
  EXPECT_EQ(built.rootPage, 40u);
  EXPECT_EQ(built.pages[0], built.rootPage);
  EXPECT_EQ(built.entryCount, c.entries);
  // Rounds up, since a last, shorter run is still one distinct key: 900 entries in tens give 909 /
  // 10 = 90, and no entries give 0.
  EXPECT_EQ(built.distinctKeys, (c.entries + c.duplicates - 1) / c.duplicates);
  EXPECT_EQ(std::set<uint32_t>(built.pages.begin(), built.pages.end()).size(), built.pages.size());

  ParsedTree t = parseTree(f, built);
  EXPECT_EQ(t.levels.size(), c.expectedLevels);
  std::vector<std::vector<uint8_t>> expected;
  for (const IndexEntry& e : entries) expected.push_back(leafEntryBytes(e));
  EXPECT_EQ(t.leafChain, expected);

  for (size_t l = 0; l < t.levels.size(); ++l) {
    const std::vector<uint32_t>& level = t.levels[l];
    bool leaves = l + 1 == t.levels.size();
    for (size_t i = 0; i < level.size(); ++i) {
      const ParsedPage& p = t.pages.at(level[i]);
      SCOPED_TRACE("page " + std::to_string(level[i]));
      EXPECT_EQ(p.type, leaves ? 0x04 : 0x03);
      EXPECT_EQ(p.nodeFlag, leaves ? 0 : 1);
      EXPECT_EQ(p.owner, 17u);
      EXPECT_EQ(p.freeSpace, cap - p.storedBytes);
      if (leaves) {
        EXPECT_EQ(p.tail, 0u);
        // The neighbours found through the node levels must be the same as those in the sibling
        // links, so a reader gets the same leaf order either way.
        EXPECT_EQ(p.prev, i > 0 ? level[i - 1] : 0u);
        EXPECT_EQ(p.next, i + 1 < level.size() ? level[i + 1] : 0u);
        if (i + 1 < level.size()) {
          // Dense: the next leaf's first entry would not have fitted here.
          const auto& more = t.pages.at(level[i + 1]).entries[0];
          // Sizes this leaf as if it also took the next leaf's first entry. The shared prefix is
          // stored once, so all entries but the first save it: 200 entries of 9 bytes sharing 3
          // would take 1800 - 199 * 3 = 1203 bytes.
          size_t bytes = 0;
          std::vector<std::vector<uint8_t>> all = p.entries;
          all.push_back(more);
          for (const auto& e : all) bytes += e.size();
          size_t shared = std::min<size_t>(c.keyLength, 255);  // the prefix field is one byte
          for (const auto& e : all) {
            size_t k = 0;
            while (k < shared && e[k] == all[0][k]) ++k;
            // The prefix can only shrink from entry to entry, so after the loop it is common to
            // all of them.
            shared = k;
          }
          EXPECT_GT(bytes - (all.size() - 1) * shared, cap);
        }
      } else {
        EXPECT_NE(p.tail, 0u);
        EXPECT_EQ(p.prefix, 0u);
        // One entry plus the tail makes the two children a node must have at least.
        EXPECT_GE(p.entries.size(), 1u);
        for (const auto& e : p.entries) {
          std::vector<uint8_t> last(e.begin(), e.end() - 4);
          // Without its four child bytes, a node entry must equal the last leaf entry below that
          // child, however many levels lie between.
          EXPECT_EQ(last, lastUnder(t, getBE32(&e[e.size() - 4])));
        }
      }
    }
  }
  // The reader's walk through the child pointers sees the same entries.
  std::vector<uint8_t> file(f.pageSize * (nextPage + 1), 0);
  for (size_t i = 0; i < built.pages.size(); ++i) {
    // Page n belongs at byte n * pageSize, so the image lands where the reader looks it up by
    // number.
    std::copy(built.images[i].begin(), built.images[i].end(), file.begin() + built.pages[i] * f.pageSize);
  }
  DatabaseHeader header;
  header.version = c.version;
  header.pageSize = f.pageSize;
  PageSource pages(testing::memoryFile(std::move(file)), header);
  RealIndex read;
  read.rootPage = built.rootPage;
  PageSet claimed;
  std::vector<IndexEntry> readBack;
  readIndexTree(pages, read, "the built index", claimed, [&](const IndexEntry& e) { readBack.push_back(e); });
  ASSERT_EQ(readBack.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(leafEntryBytes(readBack[i]), expected[i]);
  EXPECT_EQ(read.pages.size(), built.pages.size());

  // Numbering restarts at 40 because the images contain page numbers; another start would make
  // them differ for the same entries.
  uint32_t again = 40;
  BuiltIndex second = buildIndex(f, 17, entries, [&] { return again++; });
  EXPECT_EQ(second.images, built.images);

  // Built from a sorted run read twice, each page handed on once, in page order.
  CountingRun run(expected);
  uint32_t streamedNext = 40;
  std::vector<uint32_t> emitted;
  std::vector<std::vector<uint8_t>> images;
  BuiltIndex streamed = buildIndex(f, 17, run, [&] { return streamedNext++; },
                                   [&](uint32_t page, const std::vector<uint8_t>& image) {
                                     emitted.push_back(page);
                                     images.push_back(image);
                                   });
  // Holds for each shape, the empty index included: one pass plans the pages and one renders the
  // leaves.
  EXPECT_EQ(run.readings, 2);
  EXPECT_TRUE(streamed.images.empty());
  EXPECT_EQ(emitted, built.pages);
  EXPECT_EQ(images, built.images);
  EXPECT_EQ(streamed.distinctKeys, built.distinctKeys);
}

// The level counts follow from page capacity. In Jet3LoneLastChild, 204-byte entries sharing 3
// bytes fit 8 to a leaf, giving 10 leaves. A node takes 8 entries of 208 bytes plus the tail, so 9
// children, and the tenth leaf would be alone under its node unless the children are divided
// differently. In Jet3PrefixLongerThanAByte, capping the prefix at 255 leaves 49 bytes per later
// entry, so 31 fit on a leaf; the full 299 shared bytes would have let all 200 fit on one.
INSTANTIATE_TEST_SUITE_P(
    Shapes, IndexBuilderTest,
    ::testing::Values(TreeCase{"Jet3Empty", Version::kJet3, 0, 5, 1, false, 1},
                      TreeCase{"Jet4Empty", Version::kJet4, 0, 5, 1, false, 1},
                      TreeCase{"Jet3OneEntry", Version::kJet3, 1, 5, 1, false, 1},
                      TreeCase{"Jet3OneFullLeaf", Version::kJet3, 200, 5, 1, false, 1},
                      TreeCase{"Jet4TwoLeaves", Version::kJet4, 1000, 5, 1, false, 2},
                      TreeCase{"Jet3Duplicates", Version::kJet3, 900, 5, 10, false, 2},
                      TreeCase{"Jet3ThreeLevels", Version::kJet3, 400, 200, 1, false, 3},
                      TreeCase{"Jet3LoneLastChild", Version::kJet3, 80, 200, 1, false, 3},
                      TreeCase{"Jet4FourLevels", Version::kJet4, 4000, 240, 1, false, 4},
                      TreeCase{"Jet3PrefixLongerThanAByte", Version::kJet3, 200, 300, 1, true, 3},
                      TreeCase{"Jet4LongSharedPrefix", Version::kJet4, 3000, 60, 3, true, 2}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// An empty index is one empty leaf: the layout Access gives a table without rows.
TEST(IndexBuilderEmpty, IsOneEmptyLeafRoot) {
  for (Version v : {Version::kJet3, Version::kJet4}) {
    const Format& f = formatFor(v);
    // A constant page number is enough here because a single page is asked for.
    BuiltIndex built = buildIndex(f, 9, {}, [] { return 12u; });
    ASSERT_EQ(built.images.size(), 1u);
    const std::vector<uint8_t>& page = built.images[0];
    EXPECT_EQ(page[0], 0x04);
    // The whole entry area is free: 1800 bytes in Jet 3 and 3616 in Jet 4.
    EXPECT_EQ(getU16(&page[f.indexFreeSpace]), v == Version::kJet3 ? 1800 : 3616);
    EXPECT_EQ(std::count(page.begin() + f.indexMask, page.end(), 0),
              ptrdiff_t(f.pageSize - f.indexMask));
  }
}

TEST(IndexBuilderLimits, EntryLargerThanAPageIsRefused) {
  const Format& f = formatFor(Version::kJet3);
  // With its row pointer the entry takes 1904 bytes, more than the 1800 an empty Jet 3 leaf
  // offers.
  IndexEntry huge{std::vector<uint8_t>(1900, 0x7F), RowPointer{5, 0}};
  EXPECT_THROW(buildIndex(f, 9, {huge}, [] { return 12u; }), Error);
}

// Every index of every real file, rebuilt from its entries, must read back through
// the reader's page decoder as the same entries in the same order, and take no more
// pages than Access used.
TEST(IndexBuilderFixtures, RebuiltIndexesReadBackThroughTheReader) {
  SKIP_WITHOUT_FIXTURES();
  size_t indexes = 0, ourPages = 0, accessPages = 0;
  for (const std::string& path : testing::fixtureFiles()) {
    SCOPED_TRACE(path);
    Database db = Database::open(path);
    const Format& f = db.format();
    for (const Table& t : db.tables()) {
      for (size_t k = 0; k < t.realIndexes.size(); ++k) {
        const RealIndex& index = t.realIndexes[k];
        std::vector<IndexEntry> storage;
        const std::vector<IndexEntry>& entries = db.indexEntries(t, k, storage);
        // These numbers need not exist in the file, since the rebuilt pages are looked up in a map
        // and never written.
        uint32_t next = 9000;
        BuiltIndex built = buildIndex(f, t.tdefPage, entries, [&] { return next++; });
        std::map<uint32_t, IndexPage> pages;
        for (size_t i = 0; i < built.pages.size(); ++i) {
          pages[built.pages[i]] = decodeIndexPage(f, built.images[i], built.pages[i], path, t.name);
        }
        uint32_t n = built.rootPage;
        while (pages.at(n).type == kPageIndexNode) {
          // Takes the leftmost child at each step; a node without entries has its tail as sole
          // child.
          n = pages.at(n).entries.empty() ? pages.at(n).tail : pages.at(n).entries[0].child;
        }
        std::vector<IndexEntry> chain;
        for (; n != 0; n = pages.at(n).next) {
          EXPECT_EQ(pages.at(n).owner, t.tdefPage);
          for (const IndexPageEntry& e : pages.at(n).entries) chain.push_back(IndexEntry{e.key, e.row});
        }
        // Stops the test on a length mismatch, because the loop below indexes both lists.
        ASSERT_EQ(chain.size(), entries.size());
        for (size_t i = 0; i < chain.size(); ++i) {
          EXPECT_EQ(chain[i].key, entries[i].key);
          EXPECT_EQ(chain[i].row, entries[i].row);
        }
        // An upper bound, not an equality: denser leaves may need fewer pages.
        EXPECT_LE(built.pages.size(), index.pages.size()) << t.name;
        ++indexes;
        ourPages += built.pages.size();
        accessPages += index.pages.size();
      }
    }
  }
  std::printf("rebuilt %zu indexes: %zu pages (Access used %zu)\n", indexes, ourPages, accessPages);
}

}  // namespace
}  // namespace jet
