/*
 * Compares two databases by content and supplies the views through which a copy can be read again.
 * Each row is reduced to one 64-bit digest in which object ids are replaced by a description of
 * the object they name, and the sorted digests of two tables are then compared, so neither row
 * order nor renumbered ids matter. A separate count walks the raw pages of a source to give a row
 * total that does not come from its loaded rows. The two views adapt a file being written, or
 * pages held by an allocator, to the read-only interface; both keep references, so what they wrap
 * must outlive them.
 */
#include "jet/verify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "jet/data_page.h"
#include "jet/error.h"
#include "jet/id_remap.h"

namespace jet {
namespace {

// FNV-1a, 64 bits: a digest to compare rows by, not a defence against an attacker.
class Digest {
 public:
  void add(const void* data, size_t n) {
    auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001B3ull;
  }
  // The closing zero byte marks where a string ends: without it "ab" then "c" would hash the same
  // as "a" then "bc".
  void add(const std::string& s) {
    add(s.data(), s.size());
    add("\0", 1);
  }
  void add(uint64_t v) { add(&v, sizeof v); }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Names each catalog object by what it is rather than by its id.
class ObjectNames {
 public:
  // Keeps pointers into the catalog of `db`, so the database must outlive this object and its
  // catalog must not change meanwhile.
  explicit ObjectNames(const Database& db) {
    for (const CatalogEntry& entry : db.catalog()) entries_[entry.id] = &entry;
  }
  std::string of(int32_t id) const {
    auto it = entries_.find(id);
    // Leftover references to deleted tables name nothing, whatever their number.
    if (it == entries_.end() && uint32_t(id) < kFirstFixedId) return "no object";
    // Ids from kFirstFixedId up, compared as unsigned, keep their number in the text, so they
    // match only when both databases use the same one.
    if (it == entries_.end()) return "id " + std::to_string(id);
    std::string parent;
    auto up = entries_.find(it->second->parentId);
    parent = up == entries_.end() ? std::to_string(it->second->parentId) : up->second->name;
    return "object " + it->second->name + " type " + std::to_string(it->second->type) + " in " + parent;
  }

 private:
  std::map<int32_t, const CatalogEntry*> entries_;
};

// Hashes the columns in table order, each as name, null flag and content, so a renamed or
// reordered column changes the digest. An id column goes in as its object's description only when
// it holds exactly 4 bytes; a null or odd-sized one is hashed as raw bytes. The length goes before
// the bytes to keep neighbouring values apart.
uint64_t rowDigest(const Table& table, const Row& row, const std::vector<size_t>& idColumns, const ObjectNames& names) {
  Digest d;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const Value& value = row.values[c];
    d.add(table.columns[c].name);
    d.add(uint64_t(value.null));
    bool isId = std::find(idColumns.begin(), idColumns.end(), c) != idColumns.end();
    if (isId && !value.null && value.bytes.size() == 4) {
      d.add(names.of(int32_t(getU32(value.bytes.data()))));
    } else {
      d.add(uint64_t(value.bytes.size()));
      d.add(value.bytes.data(), value.bytes.size());
    }
  }
  return d.value();
}

std::vector<uint64_t> sortedRowDigests(const Database& db, const Table& table) {
  ObjectNames names(db);
  std::vector<size_t> idColumns = objectIdColumns(table);
  std::vector<uint64_t> digests;
  for (const Row& row : table.rows) digests.push_back(rowDigest(table, row, idColumns, names));
  // Sorting drops the row order but keeps duplicates: a row held twice in one table and once in
  // the other still shows.
  std::sort(digests.begin(), digests.end());
  return digests;
}

class WrittenFileView final : public ReadableFile {
 public:
  WrittenFileView(const WritableFile& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const override { return size_; }
  void read(uint64_t offset, void* buffer, size_t n) const override {
    // The offset is tested first, so that the subtraction cannot wrap below zero.
    if (offset > size_ || n > size_ - offset)
      throw Error(kDamaged, "The compacted copy \"" + file_.path() + "\" is shorter than its structures say.");
    file_.read(offset, buffer, n);
  }
  const std::string& path() const override { return file_.path(); }

 private:
  const WritableFile& file_;
  uint64_t size_;
};

class ImageView final : public ReadableFile {
 public:
  ImageView(const PageAllocator& pages, std::string path) : pages_(pages), path_(std::move(path)) {}
  uint64_t size() const override { return uint64_t(pages_.pageCount()) * pages_.pageSize(); }
  void read(uint64_t offset, void* buffer, size_t n) const override {
    if (offset > size() || n > size() - offset)
      throw Error(kDamaged, "The compacted copy of \"" + path_ + "\" is shorter than its structures say.");
    auto* out = static_cast<uint8_t*>(buffer);
    // A read may span pages. With 4096-byte pages, 200 bytes from offset 4000 take 96 from page 0
    // at 4000, then 104 from the start of page 1.
    while (n > 0) {
      const std::vector<uint8_t>& page = pages_.page(uint32_t(offset / pages_.pageSize()));
      size_t at = size_t(offset % pages_.pageSize());
      size_t take = std::min(n, page.size() - at);
      std::memcpy(out, page.data() + at, take);
      out += take;
      offset += take;
      n -= take;
    }
  }
  const std::string& path() const override { return path_; }

 private:
  const PageAllocator& pages_;
  std::string path_;
};

// The page and row of a loss location "page P row R"; false for other locations.
bool rowLocation(const std::string& location, RowPointer& at) {
  unsigned page = 0, row = 0;
  char rest = 0;
  // The trailing %c catches leftover text: "page 12 row 3" converts 2 items and is accepted, "page
  // 12 row 3 x" converts 3 and is refused.
  if (std::sscanf(location.c_str(), "page %u row %u%c", &page, &row, &rest) != 2) return false;
  at = RowPointer{page, uint8_t(row)};
  return true;
}

}  // namespace

std::map<std::string, uint64_t> countSourceRows(const Database& source) {
  const Format& f = source.format();
  std::map<uint32_t, const Table*> byPage;
  for (const Table& t : source.tables()) byPage[t.tdefPage] = &t;
  std::map<std::string, std::set<RowPointer>> dropped;
  for (const CompactLoss& loss : source.losses()) {
    RowPointer at;
    if (loss.kind == CompactLoss::Kind::kRowDropped && rowLocation(loss.location, at)) dropped[loss.table].insert(at);
  }
  std::vector<bool> free(source.pageCount(), false);
  for (uint32_t n : source.freePages()) free[n] = true;
  std::map<std::string, uint64_t> counts;
  // Gives every table an entry, so that one without rows is reported as 0 rather than left out.
  for (const Table& t : source.tables()) counts[t.name] = 0;
  for (uint32_t n = 1; n < source.pageCount(); ++n) {
    std::vector<uint8_t> page = source.page(n);
    if (page[0] != kPageData) continue;
    auto owner = byPage.find(dataPageOwner(f, page));
    if (owner == byPage.end()) continue;
    const Table& t = *owner->second;
    // The binary search relies on ownedPages being in ascending order.
    if (free[n] && !std::binary_search(t.ownedPages.begin(), t.ownedPages.end(), n)) continue;
    std::vector<RowSlot> slots;
    try {
      slots = dataPageRows(f, page, n, source.path());
    } catch (const Error&) {
      continue;  // no row of it can be read; the reader recorded the page
    }
    const std::set<RowPointer>& lost = dropped[t.name];
    for (uint32_t i = 0; i < slots.size(); ++i) {
      if (slots[i].deleted() || slots[i].moved() || lost.count(RowPointer{n, uint8_t(i)})) continue;
      ++counts[t.name];
    }
  }
  // These rows are in no live slot counted above, so they are added on top.
  for (const auto& [name, rows] : source.addedRows()) counts[name] += rows;
  // A table the repair made has no page in the source: all its rows are its own.
  for (const Table& t : source.tables())
    if (t.tdefPage >= source.pageCount()) counts[t.name] = t.rows.size();
  return counts;
}

std::unique_ptr<ReadableFile> readImage(const PageAllocator& pages, const std::string& path) {
  return std::make_unique<ImageView>(pages, path);
}

std::vector<CompactedTable> compareDatabases(const Database& source, const Database& copy) {
  std::vector<CompactedTable> result;
  for (const Table& table : source.tables()) {
    CompactedTable entry;
    entry.name = table.name;
    entry.rowsIn = table.rows.size();
    if (const Table* other = copy.tableNamed(table.name)) {
      entry.rowsOut = other->rows.size();
      // The cheap counts come first: the digests, which need a pass over all rows of both tables,
      // are computed only when row and column counts agree.
      entry.digestsMatch = entry.rowsIn == entry.rowsOut && table.columns.size() == other->columns.size() &&
                           sortedRowDigests(source, table) == sortedRowDigests(copy, *other);
    }
    result.push_back(entry);
  }
  for (const Table& table : copy.tables()) {
    if (source.tableNamed(table.name)) continue;
    CompactedTable extra;
    extra.name = table.name;
    extra.rowsOut = table.rows.size();
    result.push_back(extra);
  }
  return result;
}

std::unique_ptr<ReadableFile> readBack(const WritableFile& file, uint64_t size) {
  return std::make_unique<WrittenFileView>(file, size);
}

}  // namespace jet
