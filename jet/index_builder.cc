#include "jet/index_builder.h"

#include <algorithm>
#include <string>

#include "jet/coding.h"
#include "jet/error.h"

namespace jet {
namespace {

// The Jet 3 prefix field is one byte; Jet 4 files never showed more either.
constexpr size_t kMaxPrefix = 255;

// One page of the tree before page numbers are known.
struct PagePlan {
  size_t first = 0;    // first item (entry or child) of the level below, inclusive
  size_t end = 0;      // one past the last item
  size_t prefix = 0;   // shared prefix (leaves only)
  size_t parent = 0;   // index of the parent page in the level above
};

struct Level {
  std::vector<PagePlan> pages;
  std::vector<std::vector<uint8_t>> lastEntries;  // last leaf entry under each page
};

size_t capacity(const Format& format) {
  return std::min<size_t>(format.pageSize - format.indexEntryStart, 8 * format.indexMaskSize - 1);
}

size_t commonPrefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

[[noreturn]] void throwTooLarge(uint32_t tdefPage, size_t bytes) {
  throw Error(kDamaged, "An index of the table defined at page " + std::to_string(tdefPage) +
                            " has entries of " + std::to_string(bytes) +
                            " bytes, too long for its index pages; the source database is damaged. "
                            "Repair it in Access, then compact it again.");
}

// Greedy leaf packing: each page takes entries while the stored bytes (the first
// entry whole, every later one without the shared key prefix) still fit.
Level planLeaves(const Format& format, uint32_t tdefPage, const std::vector<IndexEntry>& entries,
                 const std::vector<std::vector<uint8_t>>& bytes) {
  Level level;
  const size_t cap = capacity(format);
  size_t i = 0;
  while (i < entries.size()) {
    if (bytes[i].size() > cap) throwTooLarge(tdefPage, bytes[i].size());
    PagePlan page{i, i + 1, std::min(entries[i].key.size(), kMaxPrefix), 0};
    size_t total = bytes[i].size();
    for (size_t j = i + 1; j < entries.size(); ++j) {
      size_t prefix = std::min(page.prefix, commonPrefix(entries[i].key, entries[j].key));
      size_t stored = total + bytes[j].size() - (j - i) * prefix;
      if (stored > cap) break;
      total += bytes[j].size();
      page.prefix = prefix;
      page.end = j + 1;
    }
    if (page.end == i + 1) page.prefix = 0;
    level.pages.push_back(page);
    level.lastEntries.push_back(bytes[page.end - 1]);
    i = page.end;
  }
  return level;
}

// One node level over `below`: each page holds entries for its children but the
// last, which only the tail field names. A page never ends with a lone child: the
// previous page hands over its last child instead.
Level planNodes(const Format& format, uint32_t tdefPage, Level& below) {
  Level level;
  const size_t cap = capacity(format);
  const size_t n = below.pages.size();
  size_t i = 0;
  while (i < n) {
    PagePlan page{i, i + 1, 0, 0};
    size_t total = 0;
    while (page.end < n) {
      size_t size = below.lastEntries[page.end - 1].size() + kIndexChildPointerSize;
      if (size > cap) throwTooLarge(tdefPage, size);
      if (total + size > cap) break;
      total += size;
      ++page.end;
    }
    level.pages.push_back(page);
    i = page.end;
  }
  if (level.pages.size() > 1 && level.pages.back().end - level.pages.back().first == 1) {
    PagePlan& previous = level.pages[level.pages.size() - 2];
    if (previous.end - previous.first < 3) {
      throwTooLarge(tdefPage, below.lastEntries[previous.first].size() + kIndexChildPointerSize);
    }
    --previous.end;
    --level.pages.back().first;
  }
  for (size_t p = 0; p < level.pages.size(); ++p) {
    for (size_t c = level.pages[p].first; c < level.pages[p].end; ++c) below.pages[c].parent = p;
    level.lastEntries.push_back(below.lastEntries[level.pages[p].end - 1]);
  }
  return level;
}

void setMaskBit(const Format& format, uint8_t* page, size_t end) {
  page[format.indexMask + end / 8] |= uint8_t(1u << (end % 8));
}

std::vector<uint8_t> pageHeader(const Format& format, uint8_t type, uint32_t tdefPage,
                                size_t stored, uint32_t prev, uint32_t next) {
  std::vector<uint8_t> page(format.pageSize, 0);
  page[0] = type;
  page[1] = 0x01;
  putU16(&page[format.indexFreeSpace], uint16_t(format.pageSize - format.indexEntryStart - stored));
  putU32(&page[format.indexOwner], tdefPage);
  putU32(&page[format.indexPrev], prev);
  putU32(&page[format.indexNext], next);
  return page;
}

// Neighbours at one level: leaves link across the whole level, node pages only to
// siblings under the same parent.
std::pair<uint32_t, uint32_t> neighbours(const Level& level, const std::vector<uint32_t>& numbers,
                                         size_t p, bool leaf) {
  auto linked = [&](size_t q) { return leaf || level.pages[q].parent == level.pages[p].parent; };
  uint32_t prev = p > 0 && linked(p - 1) ? numbers[p - 1] : 0;
  uint32_t next = p + 1 < numbers.size() && linked(p + 1) ? numbers[p + 1] : 0;
  return {prev, next};
}

std::vector<uint8_t> renderLeaf(const Format& format, uint32_t tdefPage, const Level& level,
                                const std::vector<uint32_t>& numbers, size_t p,
                                const std::vector<std::vector<uint8_t>>& bytes) {
  const PagePlan& plan = level.pages[p];
  std::vector<uint8_t> stored;
  for (size_t i = plan.first; i < plan.end; ++i) {
    size_t skip = i == plan.first ? 0 : plan.prefix;
    stored.insert(stored.end(), bytes[i].begin() + skip, bytes[i].end());
  }
  auto [prev, next] = neighbours(level, numbers, p, true);
  std::vector<uint8_t> page = pageHeader(format, kPageIndexLeaf, tdefPage, stored.size(), prev, next);
  page[format.indexPrefixLength] = uint8_t(plan.prefix);
  size_t end = 0;
  for (size_t i = plan.first; i < plan.end; ++i) {
    end += bytes[i].size() - (i == plan.first ? 0 : plan.prefix);
    setMaskBit(format, page.data(), end);
  }
  std::copy(stored.begin(), stored.end(), page.begin() + format.indexEntryStart);
  return page;
}

std::vector<uint8_t> renderNode(const Format& format, uint32_t tdefPage, const Level& level,
                                const std::vector<uint32_t>& numbers, size_t p,
                                const Level& below, const std::vector<uint32_t>& childNumbers) {
  const PagePlan& plan = level.pages[p];
  std::vector<uint8_t> stored;
  for (size_t c = plan.first; c + 1 < plan.end; ++c) {
    const std::vector<uint8_t>& last = below.lastEntries[c];
    stored.insert(stored.end(), last.begin(), last.end());
    uint8_t child[kIndexChildPointerSize];
    putBE32(child, childNumbers[c]);
    stored.insert(stored.end(), child, child + kIndexChildPointerSize);
  }
  auto [prev, next] = neighbours(level, numbers, p, false);
  std::vector<uint8_t> page = pageHeader(format, kPageIndexNode, tdefPage, stored.size(), prev, next);
  putU32(&page[format.indexTail], childNumbers[plan.end - 1]);
  page[format.indexPrefixLength + format.indexPrefixSize] = 1;  // node flag, as Access writes it
  size_t end = 0;
  for (size_t c = plan.first; c + 1 < plan.end; ++c) {
    end += below.lastEntries[c].size() + kIndexChildPointerSize;
    setMaskBit(format, page.data(), end);
  }
  std::copy(stored.begin(), stored.end(), page.begin() + format.indexEntryStart);
  return page;
}

uint32_t countDistinctKeys(const std::vector<IndexEntry>& entries) {
  uint32_t n = 0;
  for (size_t i = 0; i < entries.size(); ++i) n += i == 0 || entries[i].key != entries[i - 1].key;
  return n;
}

}  // namespace

std::vector<uint8_t> leafEntryBytes(const IndexEntry& entry) {
  std::vector<uint8_t> bytes(entry.key);
  uint8_t pointer[kIndexRowPointerSize];
  putBE24(pointer, entry.row.page);
  pointer[3] = entry.row.row;
  bytes.insert(bytes.end(), pointer, pointer + kIndexRowPointerSize);
  return bytes;
}

BuiltIndex buildIndex(const Format& format, uint32_t tdefPage,
                      const std::vector<IndexEntry>& sortedEntries,
                      const std::function<uint32_t()>& allocatePage) {
  // 1. Plan the leaves, then node levels until a single page is left.
  std::vector<std::vector<uint8_t>> bytes;
  bytes.reserve(sortedEntries.size());
  for (const IndexEntry& e : sortedEntries) bytes.push_back(leafEntryBytes(e));
  std::vector<Level> levels{planLeaves(format, tdefPage, sortedEntries, bytes)};
  if (levels[0].pages.empty()) {
    levels[0].pages.push_back(PagePlan{});
    levels[0].lastEntries.emplace_back();
  }
  while (levels.back().pages.size() > 1) levels.push_back(planNodes(format, tdefPage, levels.back()));

  // 2. Number the pages root first, from the top level down.
  std::vector<std::vector<uint32_t>> numbers(levels.size());
  for (size_t l = levels.size(); l-- > 0;) {
    for (size_t p = 0; p < levels[l].pages.size(); ++p) numbers[l].push_back(allocatePage());
  }

  // 3. Render every page in the same order.
  BuiltIndex built;
  built.rootPage = numbers.back()[0];
  built.entryCount = uint32_t(sortedEntries.size());
  built.distinctKeys = countDistinctKeys(sortedEntries);
  for (size_t l = levels.size(); l-- > 0;) {
    for (size_t p = 0; p < levels[l].pages.size(); ++p) {
      built.pages.push_back(numbers[l][p]);
      built.images.push_back(l == 0 ? renderLeaf(format, tdefPage, levels[0], numbers[0], p, bytes)
                                    : renderNode(format, tdefPage, levels[l], numbers[l], p,
                                                 levels[l - 1], numbers[l - 1]));
    }
  }
  return built;
}

}  // namespace jet
