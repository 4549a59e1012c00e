// Long values as the writer stores them, read back from the pages it built: each
// comes back whole, and each piece of a chain points at the next, the last at
// none, whatever the value stored before it.
#include "jet/write/long_value_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jet/format/coding.h"
#include "jet/format/data_page.h"
#include "jet/read/long_value_reader.h"
#include "jet/read/page_source.h"
#include "jet/test_files.h"

namespace jet {
namespace {

std::vector<uint8_t> valueOf(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

// The bytes of the row at `at`, from the pages built in memory.
std::vector<uint8_t> rowAt(const Format& f, const PageAllocator& pages, RowPointer at) {
  const std::vector<uint8_t>& page = pages.page(at.page);
  const RowSlot slot = dataPageRows(f, page, at.page, "built.mdb").at(at.row);
  return std::vector<uint8_t>(page.begin() + slot.start, page.begin() + slot.end);
}

TEST(LongValueWriter, ChainsPointPieceByPieceToTheirEndAndReadBackWhole) {
  for (Version version : {Version::kJet3, Version::kJet4}) {
    const Format& f = formatFor(version);
    SCOPED_TRACE(f.pageSize);
    PageAllocator pages(f.pageSize);
    pages.allocate();  // page 0
    LongValueWriter writer(f, pages);
    const size_t piece = f.lvalChainRowData;
    // A longer chain first, so that a shorter one after it would show a pointer
    // left over from it.
    const std::vector<std::vector<uint8_t>> values = {valueOf(4 * piece + 1, 1), valueOf(piece + 5, 2),
                                                      valueOf(3 * piece, 3), valueOf(100, 4)};
    std::vector<std::vector<uint8_t>> fields;
    for (const std::vector<uint8_t>& v : values) fields.push_back(writer.write(v));
    writer.close();

    for (size_t k = 0; k < values.size(); ++k) {
      SCOPED_TRACE("value " + std::to_string(k));
      const uint32_t kind = getU32(fields[k].data()) & ~kLongValueLengthMask;
      EXPECT_EQ(kind, values[k].size() > piece + 4 ? kLongValueChain : kLongValueSingleRow);
      if (kind != kLongValueChain) continue;
      RowPointer at = getRowPointer(&fields[k][4]);
      size_t held = 0;
      for (;;) {
        const std::vector<uint8_t> row = rowAt(f, pages, at);
        held += row.size() - 4;
        if (held >= values[k].size()) {
          EXPECT_EQ(getU32(row.data()), 0u) << "the last piece points on";
          break;
        }
        const RowPointer next = getRowPointer(row.data());
        ASSERT_EQ(next.page, at.page + 1) << "after " << held << " bytes";
        at = next;
      }
      EXPECT_EQ(held, values[k].size());
    }

    DatabaseHeader header;
    header.version = version;
    PageSource source(testing::memoryFile(pages), header);
    SlotSet used;
    for (size_t k = 0; k < values.size(); ++k)
      EXPECT_EQ(readLongValue(source, fields[k], "value", used).data, values[k]) << "value " << k;
  }
}

}  // namespace
}  // namespace jet
