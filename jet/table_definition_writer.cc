/*
 * Carries a table definition from a source database into a copy as one contiguous byte stream. The
 * pages are joined into the stream, its counts, usage map pointers and page numbers are patched in
 * place, and it is cut into pages again. The first page keeps its header in the stream, so the
 * format's page offsets work as stream offsets too. Patching leaves the length unchanged, so the
 * number of pages to allocate can be computed before or after it, but must be known before
 * writing.
 */
#include "jet/table_definition_writer.h"

#include <algorithm>

#include "jet/error.h"
#include "jet/table_definition.h"

namespace jet {
namespace {

// Offsets of the blocks of one stream, found by walking its counts.
struct Blocks {
  uint32_t numCols = 0, numIdx = 0, numRealIdx = 0;
  // Column records and column names follow the statistics block and get no offset of their own;
  // `end` lies just past the two-byte marker closing the long-value list.
  size_t statistics = 0, realIndexes = 0, logicalIndexes = 0, longValues = 0, end = 0;
};

[[noreturn]] void damaged(const std::string& path, const std::string& table) {
  throw Error(kDamaged, "The definition of table \"" + table + "\" in \"" + path +
                            "\" is shorter than its contents. Restore the database from a backup.");
}

// Walks the blocks; returns false when the stream ends early.
bool locateBlocks(const Format& f, const std::vector<uint8_t>& s, Blocks& b) {
  if (s.size() < f.tdefBlocks) return false;
  b.numCols = getU16(&s[f.tdefNumCols]);
  b.numIdx = getU32(&s[f.tdefNumIdx]);
  b.numRealIdx = getU32(&s[f.tdefNumRealIdx]);
  size_t pos = f.tdefBlocks;
  // Compares with the bytes left instead of adding first, so a huge damaged count cannot wrap
  // `pos`. The products passed in are 64-bit for the same reason.
  auto skip = [&](uint64_t n) {
    if (n > s.size() - std::min(pos, s.size())) return false;
    pos += size_t(n);
    return true;
  };
  // Names vary in size, so each has to be stepped over: with a two-byte prefix holding 10, `pos`
  // moves by 12.
  auto skipNames = [&](uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      if (pos + f.nameLengthSize > s.size()) return false;
      uint32_t length = f.nameLengthSize == 1 ? s[pos] : getU16(&s[pos]);
      if (!skip(uint64_t(f.nameLengthSize) + length)) return false;
    }
    return true;
  };
  b.statistics = pos;
  if (!skip(uint64_t(b.numRealIdx) * f.indexStatSize) || !skip(uint64_t(b.numCols) * f.columnSize) ||
      !skipNames(b.numCols))
    return false;
  b.realIndexes = pos;
  if (!skip(uint64_t(b.numRealIdx) * f.realIndexSize)) return false;
  b.logicalIndexes = pos;
  if (!skip(uint64_t(b.numIdx) * f.logicalIndexSize) || !skipNames(b.numIdx)) return false;
  b.longValues = pos;
  // This list has no count. Without its end marker the walk runs out of bytes and fails.
  for (;;) {
    if (pos + 2 > s.size()) return false;
    if (getU16(&s[pos]) == kLongValueListEnd) break;
    if (!skip(kLongValueListEntry)) return false;
  }
  b.end = pos + 2;
  return true;
}

// `used` counts from the start of the page, header included. With 4096-byte pages, 1000 used bytes
// give 3088 free, while 4090 give 0 because the subtraction would wrap.
void writePageHeader(const Format& f, uint8_t* page, uint32_t next, uint32_t used) {
  page[0] = kPageTableDefinition;
  page[1] = 0x01;
  if (f.version == Version::kJet3) {
    page[2] = 'V';
    page[3] = 'C';
  } else {
    // Jet 4 keeps the unused bytes of the page, less 8, as its free space.
    putU16(page + 2, uint16_t(used + 8 >= f.pageSize ? 0 : f.pageSize - used - 8));
  }
  putU32(page + f.tdefNext, next);
}

}  // namespace

std::vector<uint8_t> readDefinitionStream(const Database& source, const Table& table) {
  const Format& f = source.format();
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < table.tdefPages.size(); ++i) {
    std::vector<uint8_t> page = source.page(table.tdefPages[i]);
    stream.insert(stream.end(), page.begin() + (i == 0 ? 0 : f.tdefPageHeader), page.end());
  }
  Blocks blocks;
  if (!locateBlocks(f, stream, blocks)) damaged(source.path(), table.name);
  // Cuts off whatever follows the end marker on the last page, so the stream's size equals its
  // content.
  stream.resize(blocks.end);
  return stream;
}

// The entries of `t` must be in stream order, as they are matched by position. Comparing the
// counts first keeps the loops below within `t`.
std::vector<uint8_t> rewriteDefinition(const Format& f, std::vector<uint8_t> s, const DefinitionTargets& t,
                                       const IdRemap& remap) {
  Blocks b;
  if (!locateBlocks(f, s, b) || t.realIndexes.size() != b.numRealIdx)
    throw Error(kDamaged, "A table definition does not match the table it describes. Restore the database from a backup.");
  putU32(&s[f.tdefLength], uint32_t(b.end));
  putU32(&s[f.tdefNumRows], t.numRows);
  // Bytes between the autonumber flag and the table type (Jet 4) hold leftovers of
  // the engine's memory; a copy holds zeros there.
  for (uint32_t i = f.tdefAutoNumber + 8; i < f.tdefTableType; ++i) s[i] = 0;
  putRowPointer(&s[f.tdefOwnedMap], t.ownedMap);
  putRowPointer(&s[f.tdefFreeMap], t.freeMap);
  for (uint32_t i = 0; i < b.numRealIdx; ++i) {
    uint8_t* stat = &s[b.statistics + i * f.indexStatSize];
    std::fill(stat, stat + f.indexStatSize, uint8_t(0));
    putU32(stat, t.realIndexes[i].entryCount);
    putU32(stat + 4, t.realIndexes[i].distinctKeys);
    uint8_t* real = &s[b.realIndexes + i * f.realIndexSize];
    putRowPointer(real + f.realIndexUsageMap, t.realIndexes[i].usageMap);
    putU32(real + f.realIndexFirstPage, t.realIndexes[i].rootPage);
    // Jet 4 has four unused bytes after the root, as uninitialised as those above.
    for (uint32_t j = f.realIndexFirstPage + 4; j < f.realIndexFlags; ++j) real[j] = 0;
  }
  for (uint32_t i = 0; i < b.numIdx; ++i) {
    uint8_t* logical = &s[b.logicalIndexes + i * f.logicalIndexSize];
    uint32_t other = getU32(logical + f.logicalRelTablePage);
    // Zero stays zero; only a real page number goes through the remap.
    if (other != 0) putU32(logical + f.logicalRelTablePage, remap.page(other));
  }
  // The 2 is the end marker. Each entry's first two bytes, the column, stay as they are.
  size_t entries = (b.end - 2 - b.longValues) / kLongValueListEntry;
  if (entries != t.longValues.size())
    throw Error(kDamaged, "A table's long-value list does not match its columns. Restore the database from a backup.");
  for (size_t i = 0; i < entries; ++i) {
    uint8_t* entry = &s[b.longValues + i * kLongValueListEntry];
    putRowPointer(entry + 2, t.longValues[i].ownedMap);
    putRowPointer(entry + 6, t.longValues[i].freeMap);
  }
  return s;
}

// Later pages hold less, as each repeats the header. With 4096-byte pages and an 8-byte header,
// 4096 bytes need one page, 4097 to 8184 two, and 8185 three.
uint32_t definitionPageCount(const Format& f, size_t length) {
  if (length <= f.pageSize) return 1;
  size_t rest = length - f.pageSize, perPage = f.pageSize - f.tdefPageHeader;
  return 1 + uint32_t((rest + perPage - 1) / perPage);
}

// `pages` gives the chain order and must have as many pages as definitionPageCount returns; with
// fewer, the stream's tail would not be written.
void writeDefinitionPages(const Format& f, const std::vector<uint8_t>& stream, const std::vector<uint32_t>& pages,
                          PageAllocator& allocator) {
  size_t pos = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    std::vector<uint8_t>& page = allocator.page(pages[i]);
    size_t start = i == 0 ? 0 : f.tdefPageHeader;
    size_t n = std::min(stream.size() - pos, size_t(f.pageSize) - start);
    std::copy_n(stream.begin() + pos, n, page.begin() + start);
    pos += n;
    // Comes after the copy because the first page's bytes bring the source's header along,
    // including its old next-page number. The last page gets 0 as its next.
    writePageHeader(f, page.data(), i + 1 < pages.size() ? pages[i + 1] : 0, uint32_t(start + n));
  }
}

}  // namespace jet
