// Writes the B-tree of one index from its entries in key order, leaf by leaf as the
// entries come, so that only the leaf being filled and one entry per finished leaf
// stay in memory. Leaves are filled as far as the page allows, without prefix
// compression; node levels above them are built once the leaves are done, each
// holding an entry per child but the last (the tail), linked among siblings.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format/coding.h"
#include "jet/generate/page_file.h"

namespace jet {

struct WrittenTree {
  uint32_t rootPage = 0;
  std::vector<uint32_t> pages;  // ascending
  uint32_t entryCount = 0;
  uint32_t distinctKeys = 0;
};

class IndexTreeWriter {
 public:
  IndexTreeWriter(PageFile& file, uint32_t tdefPage) : file_(file), tdefPage_(tdefPage) {}

  // Adds the next entry; entries must increase by key bytes, then row pointer.
  void add(const std::vector<uint8_t>& key, RowPointer row);
  WrittenTree finish();

 private:
  struct Child {
    std::vector<uint8_t> last;  // the last leaf entry below it
    uint32_t page;
  };

  void closeLeaf(uint32_t next);
  void writeNodeLevels(std::vector<Child> level);

  PageFile& file_;
  uint32_t tdefPage_;
  std::vector<uint8_t> leafEntries_;  // stored bytes of the leaf being filled
  std::vector<size_t> leafEnds_;
  std::vector<uint8_t> lastEntry_;
  std::vector<uint8_t> lastKey_;
  uint32_t leafPage_ = 0;
  uint32_t previousLeaf_ = 0;
  std::vector<Child> leaves_;
  WrittenTree tree_;
};

}  // namespace jet
