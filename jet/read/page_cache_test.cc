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
    MemoryFile::read(offset, buffer, n);
    ++calls;
    bytes += n;
  }
  mutable uint64_t calls = 0;
  mutable uint64_t bytes = 0;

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

}  // namespace
}  // namespace jet
