#include "jet/compacted_size.h"

#include "jet/db_engine.h"
#include "jet/error.h"
#include "jet/write/compactor.h"
#include "jet/write/external_sorter.h"

namespace jet {
namespace {

// Where a measured copy goes: nowhere. The writer never reads its target back and
// counts the pages it wrote itself.
class MeasuredFile final : public WritableFile {
 public:
  void write(uint64_t, const void*, size_t) override {}
  void read(uint64_t, void*, size_t) const override { throw Error(kDamaged, "A measured copy cannot be read back."); }
  void sync() override {}
  void close() override {}
  const std::string& path() const override { return path_; }

 private:
  std::string path_ = "(measured copy)";
};

}  // namespace

uint32_t compactedPageCount(const Database& database, const std::string& scratchPath) {
  MeasuredFile copy;
  return compactDatabase(database, copy, SortSpace{scratchPath, DBEngine::kDefaultSortBudget}).pagesAfter;
}

}  // namespace jet
