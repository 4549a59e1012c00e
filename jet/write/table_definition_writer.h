// Writes a table's definition (TDEF) for the target. The definition is the source's
// definition stream, byte for byte (columns, names, index descriptors, the constants
// the engine keeps there), with every field that describes storage set for the copy:
// length, exact row count, usage-map pointers, index roots and statistics, the other
// table's page in foreign-key descriptors, and the page chain; the Jet 4 bytes that
// hold leftovers of the engine's memory are zeroed. The autonumber field is kept, so
// the copy never hands out a number the source handed out before.
//
// The stream's blocks are listed in table_definition.h; a statistics block holds u32
// entries, u32 distinct keys and, in Jet 4, u32 0.
// Pages: u8 0x02, u8 0x01, Jet 3 "VC" / Jet 4 u16 free space, u32 next page, then
// the stream (the first page from offset 0, continuation pages from offset 8).
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format/coding.h"
#include "jet/database.h"
#include "jet/write/id_remap.h"
#include "jet/write/page_allocator.h"

namespace jet {

// Where the copy keeps what the definition points at.
struct DefinitionTargets {
  struct Index {
    RowPointer usageMap;
    uint32_t rootPage = 0;
    uint32_t entryCount = 0;
    uint32_t distinctKeys = 0;
  };
  struct LongValue {
    RowPointer ownedMap;
    RowPointer freeMap;
  };
  uint32_t numRows = 0;
  RowPointer ownedMap;
  RowPointer freeMap;
  std::vector<Index> realIndexes;     // stored order
  std::vector<LongValue> longValues;  // stored order of the long-value list
};

// The definition of `table` (Table::definition) with every storage field set from
// `targets` and foreign-key table pages remapped.
std::vector<uint8_t> rewriteDefinition(const Format& format, const Table& table, const DefinitionTargets& targets,
                                       const IdRemap& remap);

// Pages a stream of `length` bytes occupies.
uint32_t definitionPageCount(const Format& format, size_t length);

// Writes the stream over `pages` (definitionPageCount of them, chained in order).
void writeDefinitionPages(const Format& format, const std::vector<uint8_t>& stream,
                          const std::vector<uint32_t>& pages, PageAllocator& allocator);

}  // namespace jet
