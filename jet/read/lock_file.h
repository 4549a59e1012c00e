// The ".ldb" lock file Jet keeps beside an open database: while a program has the
// database open, the file is held, and it lists who opened it in 64-byte records,
// each the machine name then the user name, 32 bytes apiece in the system's
// code page, NUL-padded. A database found in use is reported with those names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/error.h"

namespace jet {

inline constexpr size_t kLockRecordSize = 64;
inline constexpr size_t kLockNameSize = 32;

struct LockHolder {
  std::string machine;  // UTF-8
  std::string user;
};

// "C:\db\quarveldb.mdb" -> "C:\db\quarveldb.ldb"; either separator.
std::string lockFileOf(const std::string& database);

// The holders the records of a lock file name, in order, each once; records
// without a machine name are skipped.
std::vector<LockHolder> lockHolders(const std::vector<uint8_t>& lockFile);

// kAlreadyInUse for `database`, naming the holders `lockFile` records, if any.
Error inUseFailure(const std::string& database, const std::vector<uint8_t>& lockFile);

}  // namespace jet
