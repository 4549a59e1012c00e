// The page allocator as the compaction uses it: pages leave memory as soon as their
// builder has filled them, reach the file in few large writes, encoded when the
// database is, and the file ends up holding exactly what an in-memory build holds.
#include "jet/write/page_allocator.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "jet/write/data_page_builder.h"
#include "jet/format.h"
#include "jet/format/rc4.h"
#include "jet/test_files.h"

namespace jet {
namespace {

constexpr uint32_t kOwner = 9;
constexpr int kRows = 8000;

std::vector<uint8_t> rowOf(int i) { return std::vector<uint8_t>(size_t(20 + i % 90), uint8_t(i)); }

// Page 0 held to the end, as the compaction holds it, then the rows on data pages.
// `besideEvery` rows (when not 0) one goes on the pages of a second builder as well,
// as long values go on theirs while the rows are written: that builder's page fills
// slowly, and is released after the pages allocated after it.
void build(PageAllocator& allocator, const Format& format, int besideEvery, size_t& mostHeld) {
  allocator.allocate();
  DataPageBuilder pages(format, allocator, kOwner);
  DataPageBuilder beside(format, allocator, kOwner + 1);
  for (int i = 0; i < kRows; ++i) {
    if (besideEvery != 0 && i % besideEvery == 0) beside.add(rowOf(i));
    pages.add(rowOf(i));
    mostHeld = std::max(mostHeld, allocator.heldPages());
  }
  pages.closePage();
  beside.closePage();
  allocator.page(0)[0] = 0x7F;
  allocator.releaseAll();
}

struct StreamCase {
  const char* name;
  Version version;
  uint32_t databaseKey;
  int besideEvery;
};

TEST(PageAllocatorStreams, FileHoldsWhatMemoryHoldsWithFewPagesHeld) {
  const StreamCase cases[] = {
      {"Jet 3", Version::kJet3, 0, 0},
      {"Jet 4", Version::kJet4, 0, 0},
      {"Jet 4 encoded", Version::kJet4, 0x5EED1234, 0},
      {"Jet 4, two builders", Version::kJet4, 0, 7},
      {"Jet 3 encoded, two builders", Version::kJet3, 0x5EED1234, 3},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Format& format = formatFor(c.version);
    PageAllocator memory(format.pageSize);
    size_t ignored = 0;
    build(memory, format, c.besideEvery, ignored);

    testing::MemoryWritableFile file;
    PageAllocator streamed(format.pageSize, file, c.databaseKey);
    size_t mostHeld = 0;
    build(streamed, format, c.besideEvery, mostHeld);

    EXPECT_LE(mostHeld, c.besideEvery != 0 ? 3u : 2u) << "page 0 and the pages being filled, nothing more";
    EXPECT_EQ(streamed.heldPages(), 0u);
    ASSERT_EQ(streamed.pageCount(), memory.pageCount());
    ASSERT_GT(memory.pageCount(), 100u);
    EXPECT_LT(file.writes, size_t(memory.pageCount()) / 10) << "pages are not gathered into larger writes";
    ASSERT_EQ(file.bytes.size(), size_t(memory.pageCount()) * format.pageSize);
    for (uint32_t n = 0; n < memory.pageCount(); ++n) {
      std::vector<uint8_t> stored(file.bytes.begin() + size_t(n) * format.pageSize,
                                  file.bytes.begin() + size_t(n + 1) * format.pageSize);
      if (c.databaseKey != 0 && n != 0) {
        uint8_t key[4];
        putU32(key, c.databaseKey ^ n);
        rc4Apply(key, stored.data(), stored.size());
      }
      ASSERT_EQ(stored, memory.page(n)) << "page " << n;
    }
  }
}

TEST(PageAllocatorStreams, ReleasedPageIsGoneAndClaimedPageIsWritten) {
  const Format& format = formatFor(Version::kJet4);
  testing::MemoryWritableFile file;
  PageAllocator allocator(format.pageSize, file, 0);
  uint32_t held = allocator.allocate();
  uint32_t claimed = allocator.claim();
  allocator.release(held);
  EXPECT_THROW(allocator.page(held), std::logic_error);
  EXPECT_THROW(allocator.release(held), std::logic_error);
  std::vector<uint8_t> image(format.pageSize, 0xAB);
  allocator.write(claimed, image.data());
  allocator.releaseAll();
  ASSERT_EQ(file.bytes.size(), 2u * format.pageSize);
  EXPECT_EQ(file.bytes[format.pageSize], 0xAB);
  EXPECT_THROW(allocator.write(claimed + 1, image.data()), std::logic_error);
}

}  // namespace
}  // namespace jet
