// Stores MEMO and OLE values. A row holds a long-value field (long_value_field.h),
// followed by the data itself when the value is inline; otherwise the field points at
// LVAL pages of the value's column: one LVAL row when the value fits in one, else a
// chain of rows that each start with the pointer to the next piece.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format/data_page.h"
#include "jet/write/data_page_builder.h"
#include "jet/format.h"
#include "jet/format/long_value_field.h"
#include "jet/write/page_allocator.h"

namespace jet {

// Values up to this length are kept inside the row when the row has room.
inline constexpr size_t kInlineLongValueLimit = 64;

// The field of a value stored inside the row: header and data.
std::vector<uint8_t> inlineLongValue(const std::vector<uint8_t>& data);

// Writes the out-of-line values of one long-value column onto that column's own
// LVAL pages, packed in the order they are added.
class LongValueWriter {
 public:
  LongValueWriter(const Format& format, PageAllocator& allocator)
      : format_(format), allocator_(allocator), pages_(format, allocator, kLvalOwner) {}

  // Stores `data` on LVAL pages and returns the 12-byte field that refers to it.
  std::vector<uint8_t> write(const std::vector<uint8_t>& data);

  // Releases the last page to the file; pages() and pagesWithRoom() still answer.
  void close() { pages_.closePage(); }

  // The LVAL pages written, in order.
  const std::vector<uint32_t>& pages() const { return pages_.pages(); }
  // Those that still take a row of `length`.
  std::vector<uint32_t> pagesWithRoom(size_t length) const { return pages_.pagesWithRoom(length); }

 private:
  std::vector<uint8_t> writeChain(const std::vector<uint8_t>& data);

  const Format& format_;
  PageAllocator& allocator_;
  DataPageBuilder pages_;
  std::vector<uint8_t> piece_;  // the piece of a chain being stored, its storage reused
};

}  // namespace jet
