// Packs rows into data pages (type 0x01): table data pages, long-value (LVAL) pages,
// usage-map pages and page 1 all share this layout. Rows are stored from the page end
// downwards in slot order, the row-offset table grows from the header, and the free
// space field always equals the bytes between the two.
//
//   0x00 u8  0x01            0x02 u16 free space       0x04 u32 owner
//   Jet4 0x08 u32 0          dataRowCount u16 rows     dataRowTable u16 x rows
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format/coding.h"
#include "jet/format.h"
#include "jet/write/page_allocator.h"

namespace jet {

// Makes `page` an empty data page of `owner`.
void initDataPage(const Format& format, std::vector<uint8_t>& page, uint32_t owner);
// The same for a page that is all zeros already, as PageAllocator::allocate gives it.
void initZeroedDataPage(const Format& format, std::vector<uint8_t>& page, uint32_t owner);

// Bytes still free on a data page made by initDataPage.
uint16_t dataPageFree(const Format& format, const std::vector<uint8_t>& page);

// True when a row of `length` bytes and its slot fit on the page.
bool rowFits(const Format& format, const std::vector<uint8_t>& page, size_t length);

// Appends a row that fits (rowFits) and returns its row number.
uint8_t appendRow(const Format& format, std::vector<uint8_t>& page, const std::vector<uint8_t>& row);
uint8_t appendRow(const Format& format, std::vector<uint8_t>& page, const uint8_t* row, size_t length);

// Fills data pages of one owner in order, starting a new page whenever the next row
// does not fit on the current one. A full page goes to the file at once, unless the
// builder keeps its pages held for rows patched later (usage maps).
class DataPageBuilder {
 public:
  enum class Pages { kReleaseWhenFull, kKeepHeld };

  DataPageBuilder(const Format& format, PageAllocator& allocator, uint32_t owner,
                  Pages pages = Pages::kReleaseWhenFull)
      : format_(format), allocator_(allocator), owner_(owner), release_(pages == Pages::kReleaseWhenFull) {}

  // Stores a row (at most maxRowLength(format) bytes) and returns where it lives.
  RowPointer add(const std::vector<uint8_t>& row);
  RowPointer add(const uint8_t* row, size_t length);

  // Makes the next add() start a fresh page.
  void closePage();

  // Every page this builder filled, in order.
  const std::vector<uint32_t>& pages() const { return pages_; }

  // The pages (closed ones and the current one) that still take a row of `length`.
  std::vector<uint32_t> pagesWithRoom(size_t length) const;

 private:
  const Format& format_;
  PageAllocator& allocator_;
  uint32_t owner_;
  bool release_;
  uint32_t current_ = 0;
  std::vector<uint8_t>* page_ = nullptr;  // current_'s image, held by the allocator: found once, not per row
  std::vector<uint32_t> pages_;
  // Free bytes and row count of each page in pages_ once it is closed.
  std::vector<uint16_t> free_, rows_;
};

// The longest row a data page takes: the page less its header and one slot.
size_t maxRowLength(const Format& format);

}  // namespace jet
