#include "jet/format/header_writer.h"

#include <stdexcept>

namespace jet {
namespace {

// The last 512 bytes of page 0 hold two bytes per user of the database; a copy
// nobody has opened holds 01 01 and then 00 01 for each of the 255 other users.
constexpr uint32_t kCommitArea = 0x200;

}  // namespace

std::vector<uint8_t> writeDatabasePage(const Format& format, const DatabaseHeader& header) {
  if (header.page0.size() != format.pageSize) throw std::logic_error("page 0 of the source has the wrong size");
  std::vector<uint8_t> page = header.page0;
  const uint32_t commit = format.pageSize - kCommitArea;
  for (uint32_t i = commit; i < format.pageSize; i += 2) {
    page[i] = i == commit ? 0x01 : 0x00;
    page[i + 1] = 0x01;
  }
  applyHeaderMask(format, page.data());
  return page;
}

}  // namespace jet
