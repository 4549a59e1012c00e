#include "jet/read/index_reader.h"

#include <set>

#include "jet/format/coding.h"
#include "jet/read/damage.h"
#include "jet/read/page_source.h"

namespace jet {
namespace {

// Offsets (from the entry start) just past each entry, from the mask bits, into `ends`.
void entryEnds(const Format& f, const std::vector<uint8_t>& page, std::vector<uint32_t>& ends) {
  ends.clear();
  uint32_t room = f.pageSize - f.indexEntryStart;
  for (uint32_t i = 0; i < f.indexMaskSize; ++i) {
    uint8_t b = page[f.indexMask + i];
    for (uint32_t j = 0; b != 0 && j < 8; ++j) {
      if ((b & (1u << j)) != 0 && 8 * i + j <= room) ends.push_back(8 * i + j);
    }
  }
}

}  // namespace

IndexPage decodeIndexPage(const Format& f, const std::vector<uint8_t>& page, uint32_t pageNumber,
                          const std::string& path, const std::string& what) {
  IndexPage out;
  decodeIndexPageInto(f, page, pageNumber, path, what, out);
  return out;
}

void decodeIndexPageInto(const Format& f, const std::vector<uint8_t>& page, uint32_t pageNumber,
                         const std::string& path, const std::string& what, IndexPage& out) {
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
  const uint8_t* base = page.data() + f.indexEntryStart;
  // Scratch reused from page to page, one set per thread.
  thread_local std::vector<uint32_t> ends;
  thread_local std::vector<uint8_t> first, bytes;
  entryEnds(f, page, ends);
  uint32_t start = 0;
  size_t count = 0;
  for (uint32_t end : ends) {
    bytes.clear();
    if (count > 0) {
      if (prefix > first.size()) throwDamaged(path, what + ": " + pageName(pageNumber) + " has a prefix longer than its first entry");
      bytes.assign(first.begin(), first.begin() + prefix);
    }
    bytes.insert(bytes.end(), base + start, base + end);
    if (bytes.size() < pointerBytes) {
      throwDamaged(path, what + ": " + pageName(pageNumber) + " holds an entry too short for its pointers");
    }
    if (count == 0) first = bytes;
    if (count == out.entries.size()) out.entries.emplace_back();
    IndexPageEntry& e = out.entries[count++];
    size_t keyLength = bytes.size() - pointerBytes;
    e.key.assign(bytes.begin(), bytes.begin() + keyLength);
    e.row = RowPointer{getBE24(&bytes[keyLength]), bytes[keyLength + 3]};
    e.child = out.type == kPageIndexNode ? getBE32(&bytes[keyLength + kIndexRowPointerSize]) : 0;
    start = end;
  }
  out.entries.resize(count);
  out.entryBytes = start;
}

void readIndexTree(const PageSource& pages, RealIndex& index, const std::string& what, PageSet& claimedPages,
                   bool keepEntries) {
  std::set<uint32_t> seen;
  // Explicit stack of pages still to visit, children pushed in reverse so the
  // leftmost is visited first: recursion depth would otherwise follow the file.
  std::vector<uint32_t> stack{index.rootPage};
  std::vector<uint8_t> bytes;
  IndexPage page;
  while (!stack.empty()) {
    uint32_t n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second) throwDamaged(pages.path(), what + " reaches " + pageName(n) + " twice: its tree loops");
    if (!claimedPages.insert(n)) {
      throwDamaged(pages.path(), what + " reaches " + pageName(n) + ", which belongs to another index");
    }
    pages.read(n, bytes, what);
    decodeIndexPageInto(pages.format(), bytes, n, pages.path(), what, page);
    index.pages.push_back(n);
    if (page.type == kPageIndexLeaf) {
      if (!keepEntries) continue;
      for (IndexPageEntry& e : page.entries) index.entries.push_back(IndexEntry{std::move(e.key), e.row});
      continue;
    }
    if (page.tail != 0) stack.push_back(page.tail);
    for (auto e = page.entries.rbegin(); e != page.entries.rend(); ++e) stack.push_back(e->child);
  }
}

void walkIndexTree(const PageSource& pages, const RealIndex& index, const std::string& what,
                   const std::function<void(IndexEntry&)>& visit) {
  PageSet seen;
  std::vector<uint8_t> bytes;
  IndexPage page;
  IndexEntry entry;
  std::vector<uint32_t> stack{index.rootPage};
  while (!stack.empty()) {
    uint32_t n = stack.back();
    stack.pop_back();
    if (!seen.insert(n)) throwDamaged(pages.path(), what + " reaches " + pageName(n) + " twice: its tree loops");
    pages.read(n, bytes, what);
    decodeIndexPageInto(pages.format(), bytes, n, pages.path(), what, page);
    if (page.type == kPageIndexLeaf) {
      for (const IndexPageEntry& e : page.entries) {
        entry.key.assign(e.key.begin(), e.key.end());
        entry.row = e.row;
        visit(entry);
      }
      continue;
    }
    if (page.tail != 0) stack.push_back(page.tail);
    for (auto e = page.entries.rbegin(); e != page.entries.rend(); ++e) stack.push_back(e->child);
  }
}

void readIndexTree(const PageSource& pages, RealIndex& index, const std::string& what) {
  PageSet claimedPages;
  readIndexTree(pages, index, what, claimedPages);
}

}  // namespace jet
