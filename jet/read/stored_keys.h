// Which held entries of a table's indexes keep their stored key for the copy. The
// copy takes a row's text key from its source entry where it cannot encode the
// text itself (index_entries.h), so an entry whose key is not its row's would put
// in the copy a key that describes another row, or the row as it was before damage
// changed it: a repeat of another row's key in a unique index, or a row filed where
// no search finds it. A key belongs to its row when it parses as the index's
// columns and each segment we can encode equals the encoding of the row's value.
// Entries that do not belong go; the row's key is then made as for a row without
// an entry.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/database.h"
#include "jet/header.h"

namespace jet {

class StoredKeys {
 public:
  // For the held entries of `table`'s indexes, once their trees are read.
  StoredKeys(const DatabaseHeader& header, Table& table);

  // Each row the scan keeps.
  void add(const Row& row);

  // Removes from the held entries those whose key belongs to no row added: an entry
  // pointing to no such row, an entry whose key is not its row's, and the entries of
  // a row whose entries hold different keys of its own. Returns the indexes that had
  // an entry whose key is not its row's or a row with such different keys: they do
  // not agree with the rows.
  std::vector<size_t> keepBelonging();

 private:
  enum Fit : uint8_t { kUnseen, kBelongs, kForeign };
  struct Held {
    size_t index;
    std::vector<uint32_t> byRow;  // positions in the index's entries, ordered by row
    std::vector<uint8_t> fit;     // per entry
  };

  // Marks in `keep` the entries byRow[first..end) of one row that keep their key;
  // false when one of them is not the row's or two hold different keys (then none
  // is kept).
  static bool keepRow(const Held& held, const std::vector<IndexEntry>& entries, size_t first, size_t end,
                      std::vector<bool>& keep);

  const DatabaseHeader& header_;
  Table& table_;
  std::vector<Held> held_;
};

}  // namespace jet
