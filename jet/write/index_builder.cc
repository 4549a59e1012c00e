#include "jet/write/index_builder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "jet/format/coding.h"
#include "jet/error.h"

namespace jet {
namespace {

// The Jet 3 prefix field is one byte; Jet 4 files never showed more either.
constexpr size_t kMaxPrefix = 255;

// One page of the tree before page numbers are known.
struct PagePlan {
  uint64_t first = 0;  // first item (entry or child) of the level below, inclusive
  uint64_t end = 0;    // one past the last item
  size_t prefix = 0;   // shared prefix (leaves only)
  size_t parent = 0;   // index of the parent page in the level above
};

// Byte strings kept end to end: one allocation for a whole level's last entries.
class EntryList {
 public:
  void push(const uint8_t* data, size_t n) {
    bytes_.insert(bytes_.end(), data, data + n);
    ends_.push_back(bytes_.size());
  }
  const uint8_t* data(size_t i) const { return bytes_.data() + start(i); }
  size_t size(size_t i) const { return ends_[i] - start(i); }

 private:
  size_t start(size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  std::vector<uint8_t> bytes_;
  std::vector<size_t> ends_;
};

struct Level {
  std::vector<PagePlan> pages;
  EntryList lastEntries;  // last leaf entry under each page
};

size_t capacity(const Format& format) {
  return std::min<size_t>(format.pageSize - format.indexEntryStart, 8 * format.indexMaskSize - 1);
}

size_t commonPrefix(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  size_t n = std::min(an, bn);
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

// The leaves planned in one pass over the entries: each page takes entries while the
// stored bytes (the first entry whole, every later one without the shared key
// prefix) still fit.
class LeafPlanner {
 public:
  LeafPlanner(const Format& format, uint32_t tdefPage) : cap_(capacity(format)), tdefPage_(tdefPage) {}

  void add(const uint8_t* entry, size_t n) {
    const size_t keyLength = n - kIndexRowPointerSize;
    distinct_ += count_ == 0 || keyLength != previous_.size() - kIndexRowPointerSize ||
                 std::memcmp(entry, previous_.data(), keyLength) != 0;
    if (open_ && !extend(entry, n, keyLength)) close();
    if (!open_) start(entry, n, keyLength);
    previous_.assign(entry, entry + n);
    ++count_;
  }

  Level finish() {
    if (open_) close();
    if (level_.pages.empty()) {
      level_.pages.push_back(PagePlan{});
      level_.lastEntries.push(nullptr, 0);
    }
    return std::move(level_);
  }

  uint64_t entryCount() const { return count_; }
  uint64_t distinctKeys() const { return distinct_; }

 private:
  bool extend(const uint8_t* entry, size_t n, size_t keyLength) {
    size_t prefix = std::min(page_.prefix, commonPrefix(firstKey_.data(), firstKey_.size(), entry, keyLength));
    size_t stored = total_ + n - (page_.end - page_.first) * prefix;
    if (stored > cap_) return false;
    total_ += n;
    page_.prefix = prefix;
    ++page_.end;
    return true;
  }

  void start(const uint8_t* entry, size_t n, size_t keyLength) {
    if (n > cap_) throwTooLarge(tdefPage_, n);
    page_ = PagePlan{count_, count_ + 1, std::min(keyLength, kMaxPrefix), 0};
    firstKey_.assign(entry, entry + keyLength);
    total_ = n;
    open_ = true;
  }

  void close() {
    if (page_.end == page_.first + 1) page_.prefix = 0;
    level_.pages.push_back(page_);
    level_.lastEntries.push(previous_.data(), previous_.size());
    open_ = false;
  }

  const size_t cap_;
  const uint32_t tdefPage_;
  Level level_;
  bool open_ = false;
  PagePlan page_;
  std::vector<uint8_t> firstKey_, previous_;
  size_t total_ = 0;
  uint64_t count_ = 0, distinct_ = 0;
};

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
      size_t size = below.lastEntries.size(page.end - 1) + kIndexChildPointerSize;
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
      throwTooLarge(tdefPage, below.lastEntries.size(previous.first) + kIndexChildPointerSize);
    }
    --previous.end;
    --level.pages.back().first;
  }
  for (size_t p = 0; p < level.pages.size(); ++p) {
    for (size_t c = level.pages[p].first; c < level.pages[p].end; ++c) below.pages[c].parent = p;
    size_t last = level.pages[p].end - 1;
    level.lastEntries.push(below.lastEntries.data(last), below.lastEntries.size(last));
  }
  return level;
}

void setMaskBit(const Format& format, uint8_t* page, size_t end) {
  page[format.indexMask + end / 8] |= uint8_t(1u << (end % 8));
}

void pageHeader(const Format& format, std::vector<uint8_t>& page, uint8_t type, uint32_t tdefPage, size_t stored,
                uint32_t prev, uint32_t next) {
  std::fill(page.begin(), page.end(), uint8_t(0));
  page[0] = type;
  page[1] = 0x01;
  putU16(&page[format.indexFreeSpace], uint16_t(format.pageSize - format.indexEntryStart - stored));
  putU32(&page[format.indexOwner], tdefPage);
  putU32(&page[format.indexPrev], prev);
  putU32(&page[format.indexNext], next);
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

void renderNode(const Format& format, uint32_t tdefPage, const Level& level, const std::vector<uint32_t>& numbers,
                size_t p, const Level& below, const std::vector<uint32_t>& childNumbers, std::vector<uint8_t>& page) {
  const PagePlan& plan = level.pages[p];
  std::vector<uint8_t> stored;
  for (size_t c = plan.first; c + 1 < plan.end; ++c) {
    stored.insert(stored.end(), below.lastEntries.data(c), below.lastEntries.data(c) + below.lastEntries.size(c));
    uint8_t child[kIndexChildPointerSize];
    putBE32(child, childNumbers[c]);
    stored.insert(stored.end(), child, child + kIndexChildPointerSize);
  }
  auto [prev, next] = neighbours(level, numbers, p, false);
  pageHeader(format, page, kPageIndexNode, tdefPage, stored.size(), prev, next);
  putU32(&page[format.indexTail], childNumbers[plan.end - 1]);
  page[format.indexPrefixLength + format.indexPrefixSize] = 1;  // node flag, as Access writes it
  size_t end = 0;
  for (size_t c = plan.first; c + 1 < plan.end; ++c) {
    end += below.lastEntries.size(c) + kIndexChildPointerSize;
    setMaskBit(format, page.data(), end);
  }
  std::copy(stored.begin(), stored.end(), page.begin() + format.indexEntryStart);
}

// Renders the leaves in a second pass over the entries, each page as soon as its
// last entry has been seen.
class LeafRenderer {
 public:
  LeafRenderer(const Format& format, uint32_t tdefPage, const Level& leaves, const std::vector<uint32_t>& numbers,
               const EmitPage& emit)
      : format_(format), tdefPage_(tdefPage), leaves_(leaves), numbers_(numbers), emit_(emit),
        page_(format.pageSize) {}

  void add(const uint8_t* entry, size_t n) {
    const PagePlan& plan = leaves_.pages[current_];
    size_t skip = index_ == plan.first ? 0 : plan.prefix;
    stored_.insert(stored_.end(), entry + skip, entry + n);
    ends_.push_back(stored_.size());
    if (++index_ == plan.end) render();
  }

  // Renders the pages no entry reached: the one empty leaf of an empty index.
  void finish() {
    while (current_ < leaves_.pages.size()) render();
  }

 private:
  void render() {
    auto [prev, next] = neighbours(leaves_, numbers_, current_, true);
    pageHeader(format_, page_, kPageIndexLeaf, tdefPage_, stored_.size(), prev, next);
    page_[format_.indexPrefixLength] = uint8_t(leaves_.pages[current_].prefix);
    for (size_t end : ends_) setMaskBit(format_, page_.data(), end);
    std::copy(stored_.begin(), stored_.end(), page_.begin() + format_.indexEntryStart);
    emit_(numbers_[current_], page_);
    stored_.clear();
    ends_.clear();
    ++current_;
  }

  const Format& format_;
  const uint32_t tdefPage_;
  const Level& leaves_;
  const std::vector<uint32_t>& numbers_;
  const EmitPage& emit_;
  std::vector<uint8_t> page_, stored_;
  std::vector<size_t> ends_;
  size_t current_ = 0;
  uint64_t index_ = 0;
};

// A sorted vector of entries seen as a sorted run.
class EntryVector final : public SortedEntries {
 public:
  explicit EntryVector(const std::vector<IndexEntry>& entries) : entries_(entries) {}
  void forEach(const Visit& visit) const override {
    for (const IndexEntry& e : entries_) {
      std::vector<uint8_t> bytes = leafEntryBytes(e);
      visit(bytes.data(), bytes.size());
    }
  }

 private:
  const std::vector<IndexEntry>& entries_;
};

}  // namespace

std::vector<uint8_t> leafEntryBytes(const IndexEntry& entry) {
  std::vector<uint8_t> bytes(entry.key);
  uint8_t pointer[kIndexRowPointerSize];
  putBE24(pointer, entry.row.page);
  pointer[3] = entry.row.row;
  bytes.insert(bytes.end(), pointer, pointer + kIndexRowPointerSize);
  return bytes;
}

struct IndexPlan::Levels {
  std::vector<Level> levels;
};

IndexPlan planIndex(const Format& format, uint32_t tdefPage, const SortedEntries& entries) {
  // The leaves in a pass over the entries, then node levels until a single page is left.
  LeafPlanner planner(format, tdefPage);
  entries.forEach([&](const uint8_t* entry, size_t n) { planner.add(entry, n); });
  auto planned = std::make_shared<IndexPlan::Levels>();
  std::vector<Level>& levels = planned->levels;
  levels.push_back(planner.finish());
  while (levels.back().pages.size() > 1) levels.push_back(planNodes(format, tdefPage, levels.back()));
  IndexPlan plan;
  plan.levels = std::move(planned);
  plan.entryCount = uint32_t(planner.entryCount());
  plan.distinctKeys = uint32_t(planner.distinctKeys());
  return plan;
}

BuiltIndex renderIndex(const Format& format, uint32_t tdefPage, const IndexPlan& plan, const SortedEntries& entries,
                       const std::function<uint32_t()>& allocatePage, const EmitPage& emitPage) {
  const std::vector<Level>& levels = plan.levels->levels;
  // Number the pages root first, from the top level down.
  std::vector<std::vector<uint32_t>> numbers(levels.size());
  BuiltIndex built;
  for (size_t l = levels.size(); l-- > 0;) {
    for (size_t p = 0; p < levels[l].pages.size(); ++p) {
      numbers[l].push_back(allocatePage());
      built.pages.push_back(numbers[l].back());
    }
  }
  built.rootPage = numbers.back()[0];
  built.entryCount = plan.entryCount;
  built.distinctKeys = plan.distinctKeys;

  // Render the nodes in the same order, then the leaves in a second pass.
  std::vector<uint8_t> page(format.pageSize);
  for (size_t l = levels.size(); l-- > 1;) {
    for (size_t p = 0; p < levels[l].pages.size(); ++p) {
      renderNode(format, tdefPage, levels[l], numbers[l], p, levels[l - 1], numbers[l - 1], page);
      emitPage(numbers[l][p], page);
    }
  }
  LeafRenderer leaves(format, tdefPage, levels[0], numbers[0], emitPage);
  entries.forEach([&](const uint8_t* entry, size_t n) { leaves.add(entry, n); });
  leaves.finish();
  return built;
}

BuiltIndex buildIndex(const Format& format, uint32_t tdefPage, const SortedEntries& entries,
                      const std::function<uint32_t()>& allocatePage, const EmitPage& emitPage) {
  return renderIndex(format, tdefPage, planIndex(format, tdefPage, entries), entries, allocatePage, emitPage);
}

BuiltIndex buildIndex(const Format& format, uint32_t tdefPage, const std::vector<IndexEntry>& sortedEntries,
                      const std::function<uint32_t()>& allocatePage) {
  std::vector<std::vector<uint8_t>> images;
  BuiltIndex built = buildIndex(format, tdefPage, EntryVector(sortedEntries), allocatePage,
                                [&](uint32_t, const std::vector<uint8_t>& image) { images.push_back(image); });
  built.images = std::move(images);
  return built;
}

}  // namespace jet
