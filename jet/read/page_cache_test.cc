#include "jet/read/page_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jet/test_files.h"

namespace jet {
namespace {

constexpr uint32_t kPageSize = 64;

// A file whose page n holds the byte n % 251 throughout; counts the bytes read.
class CountingFile final : public testing::MemoryFile {
 public:
  explicit CountingFile(uint32_t pages) : MemoryFile(pagesOf(pages), "counted.mdb") {}
  void read(uint64_t offset, void* buffer, size_t n) const override {
    if (failNext) {
      failNext = false;
      throw Error(kPathFileAccess, "the disk could not read counted.mdb");
    }
    MemoryFile::read(offset, buffer, n);
    ++calls;
    bytes += n;
  }
  mutable uint64_t calls = 0;
  mutable uint64_t bytes = 0;
  mutable bool failNext = false;

 private:
  static std::vector<uint8_t> pagesOf(uint32_t pages) {
    std::vector<uint8_t> bytes(size_t(pages) * kPageSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i / kPageSize) % 251);
    return bytes;
  }
};

void expectPage(PageCache& cache, uint32_t n) {
  std::vector<uint8_t> page(kPageSize);
  cache.read(n, page.data());
  EXPECT_EQ(page, std::vector<uint8_t>(kPageSize, uint8_t(n % 251))) << "page " << n;
}

TEST(PageCache, GoingForwardReadsManyPagesPerCall) {
  const uint32_t pages = 10 * PageCache::kReadAhead;
  CountingFile file(pages);
  PageCache cache(file, kPageSize, pages);
  for (uint32_t n = 0; n < pages; ++n) expectPage(cache, n);
  EXPECT_EQ(file.bytes, uint64_t(pages) * kPageSize) << "each page read once";
  EXPECT_LE(file.calls, pages / PageCache::kReadAhead + 2);
}

TEST(PageCache, ScatteredPagesCostAPageEach) {
  const uint32_t pages = 4 * PageCache::kPages;
  CountingFile file(pages);
  PageCache cache(file, kPageSize, pages);
  // Far apart and never one after another: no reading ahead.
  for (uint32_t n = 0; n < pages; n += 7) expectPage(cache, n);
  EXPECT_EQ(file.bytes, file.calls * kPageSize);
}

TEST(PageCache, KeepsThePagesUsedLatelyAndNoMore) {
  const uint32_t pages = 4 * PageCache::kPages;
  CountingFile file(pages);
  PageCache cache(file, kPageSize, pages);
  const uint32_t hot = 3 * PageCache::kPages + 5;
  expectPage(cache, hot);
  // Many pages pass through while one is used again and again: it stays.
  for (uint32_t n = 0; n < 2 * PageCache::kPages; n += 2) {
    expectPage(cache, n);
    const uint64_t before = file.calls;
    expectPage(cache, hot);
    EXPECT_EQ(file.calls, before) << "page " << hot << " was read again after page " << n;
  }
  // A page not used since more pages than the cache keeps went through is read again.
  const uint64_t before = file.calls;
  expectPage(cache, 0);
  EXPECT_EQ(file.calls, before + 1);
}

TEST(PageCache, ReadingAheadStopsAtTheEnd) {
  const uint32_t pages = PageCache::kReadAhead / 2;
  CountingFile file(pages);
  PageCache cache(file, kPageSize, pages);
  for (uint32_t n = 0; n < pages; ++n) expectPage(cache, n);
  EXPECT_EQ(file.bytes, uint64_t(pages) * kPageSize);
}

// A read the system failed keeps nothing in the cache: asked again, the page is
// read again and comes whole, whether it was wanted alone or going forward.
TEST(PageCache, AFailedReadLeavesNoPageBehind) {
  const uint32_t pages = 2 * PageCache::kPages + 4 * PageCache::kReadAhead;
  std::vector<uint32_t> scattered;  // enough pages apart to fill the cache
  for (uint32_t n = 0; scattered.size() < PageCache::kPages + 8; n += 2) scattered.push_back(n);
  struct Case {
    const char* name;
    std::vector<uint32_t> before;  // pages read first
    uint32_t failing;
  };
  const Case cases[] = {
      {"alone", {}, 41},
      {"going forward", {40}, 41},
      {"alone, once the cache is full", scattered, pages - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingFile file(pages);
    PageCache cache(file, kPageSize, pages);
    for (uint32_t n : c.before) expectPage(cache, n);
    file.failNext = true;
    std::vector<uint8_t> page(kPageSize);
    EXPECT_THROW(cache.read(c.failing, page.data()), Error);
    expectPage(cache, c.failing);
    expectPage(cache, c.failing + 1);
    for (uint32_t n : c.before) expectPage(cache, n);
  }
}

}  // namespace
}  // namespace jet
