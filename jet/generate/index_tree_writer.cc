/*
 * Builds an index tree from the bottom up out of entries that arrive sorted. add() collects
 * entries for the current leaf; when one does not fit, it reserves the next page first and then
 * closes the leaf, because a leaf stores its successor's number. closeLeaf() writes the page and
 * remembers its last entry, and from these finish() has writeNodeLevels() stack node pages until a
 * single page is left as the root. finish() moves the result out, so a writer serves one index and
 * takes no entries afterwards.
 */
#include "jet/generate/index_tree_writer.h"

#include <algorithm>
#include <stdexcept>

#include "jet/database.h"
#include "jet/write/index_builder.h"

namespace jet {
namespace {

// Entry ends are marked as bit numbers in the mask, so the entries may not reach past its last bit
// even if the page has room: a mask of 10 bytes marks ends up to 79.
size_t capacity(const Format& format) {
  return std::min<size_t>(format.pageSize - format.indexEntryStart, 8 * format.indexMaskSize - 1);
}

std::vector<uint8_t> indexPage(const Format& format, uint8_t type, uint32_t tdefPage, const std::vector<uint8_t>& stored,
                               const std::vector<size_t>& ends, uint32_t prev, uint32_t next) {
  std::vector<uint8_t> page(format.pageSize, uint8_t(0));
  page[0] = type;
  page[1] = 0x01;
  putU16(&page[format.indexFreeSpace], uint16_t(format.pageSize - format.indexEntryStart - stored.size()));
  putU32(&page[format.indexOwner], tdefPage);
  putU32(&page[format.indexPrev], prev);
  putU32(&page[format.indexNext], next);
  // The bit number is the offset just past an entry: an end of 21 sets bit 5 of mask byte 2.
  for (size_t end : ends) page[format.indexMask + end / 8] |= uint8_t(1u << (end % 8));
  std::copy(stored.begin(), stored.end(), page.begin() + format.indexEntryStart);
  return page;
}

}  // namespace

void IndexTreeWriter::add(const std::vector<uint8_t>& key, RowPointer row) {
  std::vector<uint8_t> entry = leafEntryBytes(IndexEntry{key, row});
  // The comparison is strict, so a repeated entry is refused as well as a descending one.
  if (tree_.entryCount > 0 && !(lastEntry_ < entry)) throw std::logic_error("index entries out of order");
  if (entry.size() > capacity(file_.format())) throw std::logic_error("index entry longer than a page");
  if (leafPage_ == 0) leafPage_ = file_.reserve();
  if (leafEntries_.size() + entry.size() > capacity(file_.format())) {
    // The number has to come from reserve(): with churn set, leafPage_ + 1 may become a free page.
    uint32_t next = file_.reserve();
    closeLeaf(next);
    previousLeaf_ = leafPage_;
    leafPage_ = next;
  }
  // Must run before lastKey_ changes. The test for the first entry makes an empty first key count,
  // though it equals the initial lastKey_. Keys A, A, B give 2 distinct keys in 3 entries.
  tree_.distinctKeys += tree_.entryCount == 0 || key != lastKey_;
  ++tree_.entryCount;
  leafEntries_.insert(leafEntries_.end(), entry.begin(), entry.end());
  leafEnds_.push_back(leafEntries_.size());
  lastEntry_ = std::move(entry);
  lastKey_ = key;
}

void IndexTreeWriter::closeLeaf(uint32_t next) {
  file_.write(leafPage_, indexPage(file_.format(), kPageIndexLeaf, tdefPage_, leafEntries_, leafEnds_, previousLeaf_, next));
  // add() replaces lastEntry_ only after this call, so it still holds the last entry of the leaf
  // being closed.
  leaves_.push_back(Child{lastEntry_, leafPage_});
  tree_.pages.push_back(leafPage_);
  leafEntries_.clear();
  leafEnds_.clear();
}

WrittenTree IndexTreeWriter::finish() {
  // An index without entries still gets one empty leaf, which becomes the root.
  if (leafPage_ == 0) leafPage_ = file_.reserve();
  closeLeaf(0);
  writeNodeLevels(std::move(leaves_));
  std::sort(tree_.pages.begin(), tree_.pages.end());
  return std::move(tree_);
}

// Groups each level's children into pages greedily; a page never keeps a lone child:
// the page before hands over its last one.
void IndexTreeWriter::writeNodeLevels(std::vector<Child> level) {
  const Format& format = file_.format();
  const size_t cap = capacity(format);
  while (level.size() > 1) {
    std::vector<std::pair<size_t, size_t>> groups;  // [first, end) of children
    for (size_t i = 0; i < level.size();) {
      // total leaves out the group's last child, which becomes the tail and needs no entry. With
      // 14 bytes per entry and pointer and a capacity of 30, two entries fit, so the page takes
      // three children.
      size_t end = i + 1, total = 0;
      while (end < level.size() && total + level[end - 1].last.size() + kIndexChildPointerSize <= cap) {
        total += level[end - 1].last.size() + kIndexChildPointerSize;
        ++end;
      }
      groups.push_back({i, end});
      i = end;
    }
    // A lone child would make a node with a tail and no entry. Groups of 3 and 1 become 2 and 2.
    if (groups.size() > 1 && groups.back().second - groups.back().first == 1) {
      --groups[groups.size() - 2].second;
      --groups.back().first;
    }
    std::vector<uint32_t> numbers;
    // The whole level is reserved before any page is written, since each page names the one after
    // it.
    for (size_t g = 0; g < groups.size(); ++g) numbers.push_back(file_.reserve());
    std::vector<Child> above;
    for (size_t g = 0; g < groups.size(); ++g) {
      std::vector<uint8_t> stored;
      std::vector<size_t> ends;
      for (size_t c = groups[g].first; c + 1 < groups[g].second; ++c) {
        stored.insert(stored.end(), level[c].last.begin(), level[c].last.end());
        uint8_t child[kIndexChildPointerSize];
        putBE32(child, level[c].page);
        stored.insert(stored.end(), child, child + kIndexChildPointerSize);
        ends.push_back(stored.size());
      }
      // Node pages are linked across their level, as leaves are.
      uint32_t prev = g > 0 ? numbers[g - 1] : 0, next = g + 1 < groups.size() ? numbers[g + 1] : 0;
      std::vector<uint8_t> page = indexPage(format, kPageIndexNode, tdefPage_, stored, ends, prev, next);
      putU32(&page[format.indexTail], level[groups[g].second - 1].page);
      page[format.indexPrefixLength + format.indexPrefixSize] = 1;  // the node flag
      file_.write(numbers[g], page);
      tree_.pages.push_back(numbers[g]);
      // The level above needs the last leaf entry below this whole page, which is that of its tail
      // child.
      above.push_back(Child{level[groups[g].second - 1].last, numbers[g]});
    }
    level = std::move(above);
  }
  tree_.rootPage = level[0].page;
}

}  // namespace jet
