// Builds the B-tree pages of one index from its sorted entries, as a compaction
// writes them: leaves filled as densely as the page allows (with the shared-prefix
// compression the format offers), node levels above them until one root remains,
// each level linked through prev/next. The pages are returned as images; the caller
// places them in the file and lists them in the index's usage map.
//
// Index page layout (offsets from Format): 0 type (0x03 node, 0x04 leaf), 1 0x01,
// indexFreeSpace u16, indexOwner u32 TDEF page, (Jet 4: 0x08 u32 0), indexPrev u32,
// indexNext u32, indexTail u32 (nodes: the last child), indexPrefixLength (1 / 2
// bytes) then the node flag byte, indexMask (one bit per entry end), entries from
// indexEntryStart. Entries: key bytes, 3-byte page and 1-byte row big-endian; node
// entries add the child page (u32 big-endian) and carry the last entry of that
// child's subtree.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "jet/database.h"
#include "jet/format.h"

namespace jet {

struct BuiltIndex {
  uint32_t rootPage = 0;
  std::vector<uint32_t> pages;                // every page of the tree, root first
  std::vector<std::vector<uint8_t>> images;   // parallel to pages, each one page long
  uint32_t entryCount = 0;
  uint32_t distinctKeys = 0;                  // entries with a key unlike the one before
};

// Builds the tree of `sortedEntries` (strictly increasing by key bytes followed by
// the big-endian row pointer) for the table whose definition starts at `tdefPage`.
// `allocatePage` is called once per page, root first, then each level from the top
// down, left to right; the result is the same for the same input. An empty index is
// one empty leaf. Node pages keep their last child in the tail field and have at
// least two children. Throws kDamaged when an entry cannot fit on a page.
BuiltIndex buildIndex(const Format& format, uint32_t tdefPage,
                      const std::vector<IndexEntry>& sortedEntries,
                      const std::function<uint32_t()>& allocatePage);

// The bytes an entry occupies on a leaf: key, then the row pointer big-endian.
std::vector<uint8_t> leafEntryBytes(const IndexEntry& entry);

}  // namespace jet
