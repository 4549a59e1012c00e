#include "jet/write/long_value_writer.h"

#include <algorithm>
#include <stdexcept>

#include "jet/format/coding.h"

namespace jet {
namespace {

std::vector<uint8_t> field(uint32_t length, uint32_t kind, RowPointer at) {
  std::vector<uint8_t> out(kLongValueFieldSize, uint8_t(0));
  putU32(&out[0], (length & kLongValueLengthMask) | kind);
  if (kind != kLongValueInline) putRowPointer(&out[4], at);
  return out;
}

}  // namespace

std::vector<uint8_t> inlineLongValue(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = field(uint32_t(data.size()), kLongValueInline, RowPointer{});
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> LongValueWriter::write(const std::vector<uint8_t>& data) {
  if (data.size() > kLongValueLengthMask) throw std::length_error("long value longer than the format allows");
  // A single row holds as much as one full piece of a chain with its pointer.
  if (data.size() <= format_.lvalChainRowData + 4) return field(uint32_t(data.size()), kLongValueSingleRow, pages_.add(data));
  return writeChain(data);
}

// Each full piece fills a page of its own, so a chain started on a fresh page has
// piece i on the i-th page from there, row 0: the pointer to the next piece is known
// before that piece is written.
std::vector<uint8_t> LongValueWriter::writeChain(const std::vector<uint8_t>& data) {
  const size_t piece = format_.lvalChainRowData;
  const size_t count = (data.size() + piece - 1) / piece;
  pages_.closePage();
  const uint32_t first = allocator_.pageCount();
  for (size_t i = 0; i < count; ++i) {
    size_t begin = i * piece;
    size_t end = std::min(data.size(), begin + piece);
    piece_.assign(4, uint8_t(0));
    if (i + 1 < count) putRowPointer(piece_.data(), RowPointer{first + uint32_t(i + 1), 0});
    piece_.insert(piece_.end(), data.begin() + begin, data.begin() + end);
    RowPointer at = pages_.add(piece_);
    if (at.page != first + i || at.row != 0) throw std::logic_error("long-value chain not on consecutive pages");
    if (i + 1 < count) pages_.closePage();
  }
  return field(uint32_t(data.size()), kLongValueChain, RowPointer{first, 0});
}

}  // namespace jet
