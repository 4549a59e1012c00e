// make_damage FIXTURE KIND SEED OUT: writes a damaged copy of FIXTURE to OUT (and a
// stale lock file beside it when the damage includes one) and prints what it did,
// which pages it changed and how many rows those pages held (at most what a repair
// may lose). make_damage kinds: lists the kinds of damage.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "jet/database.h"
#include "jet/error.h"
#include "jet/test_files.h"
#include "tests/damage/make_damage.h"

namespace {

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw jet::Error(jet::kPathFileAccess, "\"" + path + "\" could not be written.");
}

std::string lockFileOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ".ldb";
}

uint64_t rowsOn(const std::vector<uint8_t>& pristine, const jet::Database& db, const std::vector<uint32_t>& pages) {
  uint64_t rows = 0;
  for (const jet::Table& t : db.tables()) {
    for (const jet::Row& r : db.allRows(t)) {
      for (uint32_t p : damage::pagesOfRow(pristine, db, r)) {
        if (std::binary_search(pages.begin(), pages.end(), p)) {
          ++rows;
          break;
        }
      }
    }
  }
  return rows;
}

int usage() {
  std::fprintf(stderr, "usage: make_damage FIXTURE KIND SEED OUT | make_damage kinds\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "kinds") {
    for (damage::Kind k : damage::allKinds()) std::printf("%s\n", damage::kindName(k));
    return 0;
  }
  if (argc != 5) return usage();
  const std::optional<damage::Kind> kind = damage::kindNamed(argv[2]);
  if (!kind) return usage();
  try {
    const std::vector<uint8_t> pristine = jet::testing::readBytes(argv[1]);
    const jet::Database db = jet::Database::open(jet::testing::memoryFile(pristine, argv[1]));
    const auto copy = damage::makeDamage(pristine, db, *kind, uint32_t(std::stoul(argv[3])));
    if (!copy) {
      std::printf("%s: nothing to damage this way\n", argv[1]);
      return 1;
    }
    writeFile(argv[4], copy->bytes);
    if (copy->staleLockFile) writeFile(lockFileOf(argv[4]), damage::staleLockRecord());
    std::printf("%s: %s\npages:", argv[4], copy->what.c_str());
    for (uint32_t p : copy->pages) std::printf(" %u", unsigned(p));
    std::printf("\nrows on them: %llu\n", static_cast<unsigned long long>(rowsOn(pristine, db, copy->pages)));
  } catch (const jet::Error& e) {
    std::fprintf(stderr, "error %d: %s\n", e.number(), e.description());
    return 3;
  }
  return 0;
}
