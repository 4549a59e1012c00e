/*
 * Stores a long value as one row on a page shared through a PageFiller, or as a chain of pages
 * with one row each, and returns the field that points to its start. Call finish() after the last
 * write() and before reading pagesWithRoom(), since a shared page is judged only when it closes.
 */
#include "jet/generate/long_value_pages.h"

#include <algorithm>

#include "jet/format/data_page.h"
#include "jet/write/data_page_builder.h"
#include "jet/format/long_value_field.h"
#include "jet/write/long_value_writer.h"

namespace jet {
namespace {

// Length and kind share the first four bytes, so the length must stay clear of the kind bits.
std::vector<uint8_t> field(uint32_t length, uint32_t kind, RowPointer at) {
  std::vector<uint8_t> out(kLongValueFieldSize, uint8_t(0));
  putU32(&out[0], length | kind);
  putRowPointer(&out[4], at);
  return out;
}

}  // namespace

LongValuePages::LongValuePages(PageFile& file) : file_(file), rows_(file, kLvalOwner, kInlineLongValueLimit) {}

std::vector<uint8_t> LongValuePages::write(const std::vector<uint8_t>& data) {
  const Format& format = file_.format();
  const size_t piece = format.lvalChainRowData;
  if (data.size() <= piece + 4) return field(uint32_t(data.size()), kLongValueSingleRow, rows_.add(data));
  // Rounds up: with pieces of 2000 bytes, 4500 bytes take three pages holding 2000, 2000 and 500.
  const size_t count = (data.size() + piece - 1) / piece;
  std::vector<uint32_t> numbers;
  for (size_t i = 0; i < count; ++i) numbers.push_back(file_.reserve());
  std::vector<uint8_t> page(format.pageSize);
  for (size_t i = 0; i < count; ++i) {
    size_t begin = i * piece, end = std::min(data.size(), begin + piece);
    std::vector<uint8_t> row(4 + end - begin, uint8_t(0));
    // The last row keeps a zero pointer, which ends the chain.
    if (i + 1 < count) putRowPointer(row.data(), RowPointer{numbers[i + 1], 0});
    std::copy(data.begin() + begin, data.begin() + end, row.begin() + 4);
    initDataPage(format, page, kLvalOwner);
    appendRow(format, page, row);
    file_.write(numbers[i], page);
  }
  chainPages_.insert(chainPages_.end(), numbers.begin(), numbers.end());
  return field(uint32_t(data.size()), kLongValueChain, RowPointer{numbers[0], 0});
}

std::vector<uint32_t> LongValuePages::pages() const {
  std::vector<uint32_t> all = rows_.pages();
  all.insert(all.end(), chainPages_.begin(), chainPages_.end());
  // Shared and chain pages are reserved in turn, so their numbers interleave.
  std::sort(all.begin(), all.end());
  return all;
}

std::vector<uint32_t> LongValuePages::pagesWithRoom() const { return rows_.pagesWithRoom(); }

}  // namespace jet
