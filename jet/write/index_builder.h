// Builds the B-tree pages of one index from its sorted entries, as a compaction
// writes them: leaves filled as densely as the page allows (with the shared-prefix
// compression the format offers), node levels above them until one root remains,
// each level linked through prev/next. The entries are read twice, in order, from a
// sorted run (planning, then rendering the leaves), and each page is handed on as
// soon as it is rendered, so memory holds one page and the last entry of each page
// below the root, not the entries.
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
#include <memory>
#include <vector>

#include "jet/database.h"
#include "jet/format.h"

namespace jet {

struct BuiltIndex {
  uint32_t rootPage = 0;
  std::vector<uint32_t> pages;                // every page of the tree, root first
  std::vector<std::vector<uint8_t>> images;   // parallel to pages (the in-memory form only)
  uint32_t entryCount = 0;
  uint32_t distinctKeys = 0;                  // entries with a key unlike the one before
};

// Leaf entries as stored (leafEntryBytes: key, then the row pointer big-endian),
// strictly increasing, readable from the start as often as asked.
class SortedEntries {
 public:
  using Visit = std::function<void(const uint8_t* entry, size_t length)>;
  virtual ~SortedEntries() = default;
  virtual void forEach(const Visit& visit) const = 0;
};

// The shape of a tree, planned in the first pass over its entries before any page
// number is taken: only the rendering, which takes the numbers, has to wait for the
// index before it, so the next index can be planned while this one is rendered.
struct IndexPlan {
  struct Levels;  // the pages of each level, the leaves first (index_builder.cc)
  std::shared_ptr<const Levels> levels;
  uint32_t entryCount = 0;
  uint32_t distinctKeys = 0;
};

// Plans the tree of `entries` for the table whose definition starts at `tdefPage`.
// Throws kDamaged when an entry cannot fit on a page.
IndexPlan planIndex(const Format& format, uint32_t tdefPage, const SortedEntries& entries);

// Builds the tree `plan` planned over the same `entries`, handing each page to
// `emitPage` (its number and image) in the order the numbers were taken;
// BuiltIndex::images stays empty.
using EmitPage = std::function<void(uint32_t page, const std::vector<uint8_t>& image)>;
BuiltIndex renderIndex(const Format& format, uint32_t tdefPage, const IndexPlan& plan, const SortedEntries& entries,
                       const std::function<uint32_t()>& allocatePage, const EmitPage& emitPage);

// Plans and renders the tree of `entries` as the two above do.
BuiltIndex buildIndex(const Format& format, uint32_t tdefPage, const SortedEntries& entries,
                      const std::function<uint32_t()>& allocatePage, const EmitPage& emitPage);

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
