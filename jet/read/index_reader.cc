#include "jet/read/index_reader.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "jet/format/coding.h"
#include "jet/read/damage.h"
#include "jet/read/page_source.h"

namespace jet {
namespace {

// Hands `visit` the offset (from the entry start) just past each entry, from the
// mask bits, in order.
template <typename Visit>
void forEachEntryEnd(const Format& f, const uint8_t* page, const Visit& visit) {
  uint32_t room = f.pageSize - f.indexEntryStart;
  for (uint32_t i = 0; i < f.indexMaskSize; ++i) {
    for (uint32_t b = page[f.indexMask + i]; b != 0; b &= b - 1) {
      const uint32_t end = 8 * i + uint32_t(__builtin_ctz(b));
      if (end <= room) visit(end);
    }
  }
}

// Shows the visitor an entry of a leaf without copying its key; the key goes back to
// the page afterwards, so that decoding the next page reuses its memory.
template <typename Visit>
void handOver(IndexPageEntry& e, IndexEntry& entry, const Visit& visit) {
  entry.key.swap(e.key);
  entry.row = e.row;
  visit(entry);
  entry.key.swap(e.key);
}

}  // namespace

IndexPage decodeIndexPage(const Format& f, const std::vector<uint8_t>& page, uint32_t pageNumber,
                          const std::string& path, const std::string& what) {
  IndexPage out;
  decodeIndexPageInto(f, page.data(), pageNumber, path, what, out);
  return out;
}

void decodeIndexPageInto(const Format& f, const uint8_t* page, uint32_t pageNumber,
                         const std::string& path, const std::string& what, IndexPage& out, bool withKeys) {
  out.type = page[0];
  if (out.type != kPageIndexNode && out.type != kPageIndexLeaf) {
    throwDamaged(path, what + " uses " + pageName(pageNumber) + ", which is of type " + std::to_string(out.type));
  }
  out.owner = getU32(&page[f.indexOwner]);
  out.prev = getU32(&page[f.indexPrev]);
  out.next = getU32(&page[f.indexNext]);
  out.tail = getU32(&page[f.indexTail]);
  out.freeSpace = getU16(&page[f.indexFreeSpace]);
  uint32_t prefix = f.indexPrefixSize == 1 ? page[f.indexPrefixLength] : getU16(&page[f.indexPrefixLength]);
  const uint32_t pointerBytes = kIndexRowPointerSize + (out.type == kPageIndexNode ? kIndexChildPointerSize : 0);
  const uint8_t* base = page + f.indexEntryStart;
  // The first entry is stored whole, at the entry start.
  const uint8_t* first = base;
  size_t firstLength = 0;
  uint32_t start = 0;
  size_t count = 0;
  forEachEntryEnd(f, page, [&](uint32_t end) {
    // An entry after the first is the first's leading `prefix` bytes, then its own.
    const size_t shared = count > 0 ? prefix : 0;
    if (shared > firstLength) throwDamaged(path, what + ": " + pageName(pageNumber) + " has a prefix longer than its first entry");
    const uint8_t* own = base + start;
    const size_t length = shared + (end - start);
    if (length < pointerBytes) {
      throwDamaged(path, what + ": " + pageName(pageNumber) + " holds an entry too short for its pointers");
    }
    if (count == 0) firstLength = end;
    if (count == out.entries.size()) out.entries.emplace_back();
    IndexPageEntry& e = out.entries[count++];
    const size_t keyLength = length - pointerBytes;
    if (withKeys) {
      const size_t fromFirst = std::min(shared, keyLength);
      e.key.resize(keyLength);
      if (fromFirst != 0) std::memcpy(e.key.data(), first, fromFirst);
      if (keyLength > shared) std::memcpy(e.key.data() + shared, own, keyLength - shared);
    } else {
      e.key.clear();
    }
    // The pointers end the entry, in its own bytes but where the prefix reaches them.
    uint8_t spliced[kIndexRowPointerSize + kIndexChildPointerSize];
    const uint8_t* pointers = spliced;
    if (end - start >= pointerBytes) {
      pointers = own + (end - start) - pointerBytes;
    } else {
      for (size_t k = 0; k < pointerBytes; ++k) {
        const size_t at = keyLength + k;
        spliced[k] = at < shared ? first[at] : own[at - shared];
      }
    }
    e.row = RowPointer{getBE24(pointers), pointers[3]};
    e.child = out.type == kPageIndexNode ? getBE32(pointers + kIndexRowPointerSize) : 0;
    start = end;
  });
  out.entries.resize(count);
  out.entryBytes = start;
}

void readIndexTree(const PageSource& pages, RealIndex& index, const std::string& what, PageSet& claimedPages,
                   const IndexEntryVisit& visit, bool withKeys) {
  std::set<uint32_t> seen;
  // Explicit stack of pages still to visit, children pushed in reverse so the
  // leftmost is visited first: recursion depth would otherwise follow the file.
  std::vector<uint32_t> stack{index.rootPage};
  IndexPage page;
  while (!stack.empty()) {
    uint32_t n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second) throwDamaged(pages.path(), what + " reaches " + pageName(n) + " twice: its tree loops");
    if (!claimedPages.insert(n)) {
      throwDamaged(pages.path(), what + " reaches " + pageName(n) + ", which belongs to another index");
    }
    // Only a leaf's keys are wanted, and only by a visitor that asks for them; every
    // page is checked all the same.
    const uint8_t* bytes = pages.view(n, what);
    decodeIndexPageInto(pages.format(), bytes, n, pages.path(), what, page,
                        visit && withKeys && bytes[0] == kPageIndexLeaf);
    index.pages.push_back(n);
    if (page.type == kPageIndexLeaf) {
      if (!visit) continue;
      IndexEntry entry;
      for (IndexPageEntry& e : page.entries) handOver(e, entry, visit);
      continue;
    }
    if (page.tail != 0) stack.push_back(page.tail);
    for (auto e = page.entries.rbegin(); e != page.entries.rend(); ++e) stack.push_back(e->child);
  }
}

void walkIndexTree(const PageSource& pages, const RealIndex& index, const std::string& what,
                   const std::function<void(IndexEntry&)>& visit, const IndexPageVisit& pageVisit) {
  PageSet seen;
  IndexPage page;
  IndexEntry entry;
  std::vector<uint32_t> stack{index.rootPage};
  while (!stack.empty()) {
    uint32_t n = stack.back();
    stack.pop_back();
    if (!seen.insert(n)) throwDamaged(pages.path(), what + " reaches " + pageName(n) + " twice: its tree loops");
    const uint8_t* bytes = pages.view(n, what);
    decodeIndexPageInto(pages.format(), bytes, n, pages.path(), what, page, pageVisit || bytes[0] == kPageIndexLeaf);
    if (pageVisit) pageVisit(n, page);
    if (page.type == kPageIndexLeaf) {
      for (IndexPageEntry& e : page.entries) handOver(e, entry, visit);
      continue;
    }
    if (page.tail != 0) stack.push_back(page.tail);
    for (auto e = page.entries.rbegin(); e != page.entries.rend(); ++e) stack.push_back(e->child);
  }
}


}  // namespace jet
