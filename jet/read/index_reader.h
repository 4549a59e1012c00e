// Index B-trees (pages 0x03 node, 0x04 leaf). Page header (Format::index*): free
// space, owner TDEF page, prev / next page at this level, tail page (nodes), shared
// prefix length, entry mask, then the entries from Format::indexEntryStart. Bit e of
// the mask marks the end of an entry at e bytes past the entry start. Every entry
// but a page's first omits the first `prefix` bytes, which equal the first entry's.
//   leaf entry: key | page (BE24) | row (u8)              -> the row's header slot
//   node entry: key | page (BE24) | row (u8) | child (BE32) = last entry below child
// A node's last child is referenced only by its tail field.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/read/read_claims.h"

namespace jet {

class PageSource;

struct IndexPageEntry {
  std::vector<uint8_t> key;
  RowPointer row;
  uint32_t child = 0;  // node entries only
};

struct IndexPage {
  uint8_t type = 0;
  uint32_t owner = 0;
  uint32_t prev = 0;
  uint32_t next = 0;
  uint32_t tail = 0;
  uint32_t freeSpace = 0;   // as recorded in the header
  uint32_t entryBytes = 0;  // bytes the stored entries take from the entry start
  std::vector<IndexPageEntry> entries;
};

// Decodes one index page. Throws kDamaged naming `what` and the page when it is no
// index page or its entries overrun it.
IndexPage decodeIndexPage(const Format& format, const std::vector<uint8_t>& page, uint32_t pageNumber,
                          const std::string& path, const std::string& what);
// The same from the page's format.pageSize bytes into `out`, whose storage (the
// entries and their keys) is reused.
// With `withKeys` false the entries' keys are left empty: the page is checked and
// its pointers read the same, at a fraction of the cost.
void decodeIndexPageInto(const Format& format, const uint8_t* page, uint32_t pageNumber,
                         const std::string& path, const std::string& what, IndexPage& out, bool withKeys = true);

// Walks the tree rooted at index.rootPage depth-first as readIndexTree does, handing
// each leaf entry to `visit` in leaf order, and each page to `pageVisit` when set;
// only one page is held at a time.
void walkIndexTree(const PageSource& pages, const RealIndex& index, const std::string& what,
                   const std::function<void(IndexEntry&)>& visit, const IndexPageVisit& pageVisit = {});

using IndexEntryVisit = std::function<void(const IndexEntry&)>;

// Walks the tree rooted at index.rootPage depth-first, filling index.pages (root
// first) and handing each leaf entry, in key order (leaf order), to `visit` when
// set, with its key only when `withKeys` (else an empty one). `what` names the
// index for failures. Throws kDamaged when the tree loops, leaves the file or
// reaches a page of another index (claimedPages).
void readIndexTree(const PageSource& pages, RealIndex& index, const std::string& what, PageSet& claimedPages,
                   const IndexEntryVisit& visit = {}, bool withKeys = true);

}  // namespace jet
