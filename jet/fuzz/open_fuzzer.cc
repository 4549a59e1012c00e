// libFuzzer target: any bytes, opened as a database and read completely (every
// table, row, long value and index), then checked and dumped as text. A jet::Error
// is the expected answer to hostile bytes; anything else (a crash, a sanitizer
// report, a hang, an allocation beyond the input's size) is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/test_files.h"
#include "jet/value_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    jet::Database db = jet::Database::open(jet::testing::memoryFile(std::vector<uint8_t>(data, data + size)));
    jet::checkDatabase(db, true);
    for (const jet::Table& t : db.tables()) {
      for (const jet::Row& r : db.allRows(t)) {
        for (size_t i = 0; i < t.columns.size(); ++i) jet::valueJson(db.header().version, t.columns[i], r.values[i]);
      }
    }
  } catch (const jet::Error&) {
  }
  return 0;
}
