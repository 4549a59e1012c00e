/*
 * Builds lock files in memory, checks the wording inUseFailure makes from them, then the path
 * lockFileOf derives. record lays out one entry and joined appends entries in order, so no file on
 * disk is needed.
 */
#include "jet/read/lock_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jet {
namespace {

// One 64-byte record: machine then user, each NUL-padded to 32 bytes.
std::vector<uint8_t> record(const std::string& machine, const std::string& user) {
  // The zero fill is the NUL padding. A machine name over kLockNameSize bytes would be overwritten
  // by the user name from byte 32 on.
  std::vector<uint8_t> bytes(kLockRecordSize, 0);
  std::copy(machine.begin(), machine.end(), bytes.begin());
  std::copy(user.begin(), user.end(), bytes.begin() + kLockNameSize);
  return bytes;
}

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> bytes;
  for (const auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
  return bytes;
}

// Latin-1 0xDC is expected as C3 9C: 0xC0 | (0xDC >> 6), then 0x80 | (0xDC & 0x3F). A 32-byte name
// has no NUL, so the field size must end it.
TEST(LockFile, NamesTheHoldersItRecords) {
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    std::string expected;  // the part of the report after "another program"
  } cases[] = {
      {"NoRecords", {}, ". Close"},
      {"One", joined({record("QUARVEL-PC", "Admin")}), " (by user \"Admin\" on \"QUARVEL-PC\")."},
      {"PaddedWithSpaces", joined({record("PC   ", "Admin  ")}), " (by user \"Admin\" on \"PC\")."},
      {"SameHolderTwice", joined({record("PC", "Admin"), record("PC", "Admin")}), " (by user \"Admin\" on \"PC\")."},
      {"EmptyRecordSkipped", joined({record("", ""), record("PC", "Admin")}), " (by user \"Admin\" on \"PC\")."},
      {"NoUserName", joined({record("PC", "")}), " (by someone on \"PC\")."},
      {"Latin1Name", joined({record("B\xDCRO", "J\xFCrgen")}), " (by user \"J\xC3\xBCrgen\" on \"B\xC3\x9CRO\")."},
      {"ControlBytes", joined({record("P\x01" "C", "A")}), " (by user \"A\" on \"P?C\")."},
      {"TrailingPartRecordIgnored", [] {
         // 64 + 40 = 104 bytes, while a second record would need 128, so no "z" may reach the
         // report.
         std::vector<uint8_t> f = record("PC", "Admin");
         f.resize(f.size() + 40, 'z');
         return f;
       }(), " (by user \"Admin\" on \"PC\")."},
      {"ManyHolders",
       joined({record("A", "a"), record("B", "b"), record("C", "c"), record("D", "d"), record("E", "e")}),
       " (by user \"a\" on \"A\", user \"b\" on \"B\", user \"c\" on \"C\" and 2 more)."},
      {"NameFillsItsField", joined({record(std::string(32, 'M'), std::string(32, 'U'))}),
       " (by user \"" + std::string(32, 'U') + "\" on \"" + std::string(32, 'M') + "\")."},
  };
  for (const auto& c : cases) {
    Error e = inUseFailure("C:\\db\\quarveldb.mdb", c.file);
    EXPECT_EQ(e.number(), kAlreadyInUse) << c.name;
    // The expected part must follow the path and fixed words directly, so the case without records
    // also shows that no bracket is added.
    EXPECT_NE(std::string(e.description()).find("\"C:\\db\\quarveldb.mdb\" is open in another program" + c.expected),
              std::string::npos)
        << c.name << ": " << e.description();
  }
}

TEST(LockFile, SitsBesideTheDatabase) {
  EXPECT_EQ(lockFileOf("C:\\db\\quarveldb.mdb"), "C:\\db\\quarveldb.ldb");
  EXPECT_EQ(lockFileOf("/srv/db/quarveldb.mdb"), "/srv/db/quarveldb.ldb");
  // The last dot is in a folder name, before the last slash; cutting there would give
  // "/srv/v1.ldb".
  EXPECT_EQ(lockFileOf("/srv/v1.2/quarveldb"), "/srv/v1.2/quarveldb.ldb");
  EXPECT_EQ(lockFileOf("C:\\v1.2\\quarveldb"), "C:\\v1.2\\quarveldb.ldb");
}

}  // namespace
}  // namespace jet
