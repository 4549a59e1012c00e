#include "jet/write/table_definition_writer.h"

#include <algorithm>
#include <stdexcept>

#include "jet/format/table_definition.h"

namespace jet {
namespace {

void writePageHeader(const Format& f, uint8_t* page, uint32_t next, uint32_t used) {
  putDefinitionPageStart(f, page);
  // Jet 4 keeps the unused bytes of the page, less 8, as its free space.
  if (f.version == Version::kJet4) putU16(page + 2, uint16_t(used + 8 >= f.pageSize ? 0 : f.pageSize - used - 8));
  putU32(page + f.tdefNext, next);
}

}  // namespace

std::vector<uint8_t> rewriteDefinition(const Format& f, const Table& table, const DefinitionTargets& t,
                                       const IdRemap& remap) {
  // The loops below index table and targets by the same position, so the counts must agree.
  if (t.realIndexes.size() != table.realIndexes.size() || t.longValues.size() != table.longValueColumns.size())
    throw std::logic_error("the definition's targets do not match its table");
  std::vector<uint8_t> s = table.definition;
  const DefinitionBlocks& b = table.blocks;
  putU32(&s[f.tdefLength], uint32_t(s.size()));
  putU32(&s[f.tdefNumRows], t.numRows);
  // Bytes between the autonumber flag and the table type (Jet 4) hold leftovers of
  // the engine's memory; a copy holds zeros there.
  for (uint32_t i = f.tdefAutoNumber + 8; i < f.tdefTableType; ++i) s[i] = 0;
  putRowPointer(&s[f.tdefOwnedMap], t.ownedMap);
  putRowPointer(&s[f.tdefFreeMap], t.freeMap);
  for (size_t i = 0; i < t.realIndexes.size(); ++i) {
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
  for (size_t i = 0; i < table.logicalIndexes.size(); ++i) {
    uint8_t* logical = &s[b.logicalIndexes + i * f.logicalIndexSize];
    // Zero means no other table's page is named; it stays zero and is never looked up in the
    // remap.
    uint32_t other = getU32(logical + f.logicalRelTablePage);
    if (other != 0) putU32(logical + f.logicalRelTablePage, remap.page(other));
  }
  for (size_t i = 0; i < t.longValues.size(); ++i) {
    uint8_t* entry = &s[b.longValues + i * kLongValueListEntry];
    putRowPointer(entry + 2, t.longValues[i].ownedMap);
    putRowPointer(entry + 6, t.longValues[i].freeMap);
  }
  return s;
}

// Later pages lose room to their header. With 4096-byte pages and an 8-byte header, 4096 bytes
// need one page, 4097 to 8184 two, 8185 three.
uint32_t definitionPageCount(const Format& f, size_t length) {
  if (length <= f.pageSize) return 1;
  size_t rest = length - f.pageSize, perPage = f.pageSize - f.tdefPageHeader;
  return 1 + uint32_t((rest + perPage - 1) / perPage);
}

void writeDefinitionPages(const Format& f, const std::vector<uint8_t>& stream, const std::vector<uint32_t>& pages,
                          PageAllocator& allocator) {
  size_t pos = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    std::vector<uint8_t>& page = allocator.page(pages[i]);
    size_t start = i == 0 ? 0 : f.tdefPageHeader;
    size_t n = std::min(stream.size() - pos, size_t(f.pageSize) - start);
    std::copy_n(stream.begin() + pos, n, page.begin() + start);
    pos += n;
    // Must follow the copy: the first page takes the stream from offset 0, so the source's header
    // bytes land there and are overwritten here. Next page 0 ends the chain.
    writePageHeader(f, page.data(), i + 1 < pages.size() ? pages[i + 1] : 0, uint32_t(start + n));
  }
}

}  // namespace jet
