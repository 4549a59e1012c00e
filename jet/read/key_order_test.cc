// Whether the scan's rows already stand in primary-key order: only keys made from
// the values alone count, and the order is that of the key bytes the copy sorts by
// (a signed number's key puts negatives first; a descending key reverses it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jet/format/coding.h"
#include "jet/read/key_order.h"

namespace jet {
namespace {

Column column(uint8_t type, uint16_t number, uint16_t length, const char* name) {
  Column c;
  c.type = type;
  c.number = number;
  c.flags = type == kTypeText ? 0x02 : 0x03;
  c.length = length;
  c.name = name;
  return c;
}

// Id (Long) and Name (Text); the primary key is on `keyColumn`, when given.
Table table(int keyColumn, bool ascending = true) {
  Table t;
  t.name = "Orders";
  t.maxCols = 2;
  t.numVar = 1;
  t.columns = {column(kTypeLong, 0, 4, "Id"), column(kTypeText, 1, 100, "Name")};
  if (keyColumn < 0) return t;
  RealIndex index;
  index.columns = {IndexColumn{uint16_t(keyColumn), ascending}};
  index.flags = kIndexUnique | kIndexRequired;
  t.realIndexes = {index};
  LogicalIndex key;
  key.indexType = 1;
  key.name = "PrimaryKey";
  t.logicalIndexes = {key};
  return t;
}

Row row(int32_t id) {
  Row r;
  Value value{false, std::vector<uint8_t>(4)};
  putU32(value.bytes.data(), uint32_t(id));
  const std::string name = "order " + std::to_string(id);
  r.values = {value, Value{false, std::vector<uint8_t>(name.begin(), name.end())}};
  return r;
}

struct Case {
  const char* what;
  int keyColumn;  // -1: no primary key
  bool ascendingKey;
  std::vector<int32_t> ids;
  bool inOrder;
};

TEST(KeyOrder, TellsRowsAlreadyInKeyOrder) {
  const Case cases[] = {
      {"ascending ids", 0, true, {1, 2, 3, 40000}, true},
      {"a repeated id keeps the order", 0, true, {1, 2, 2, 3}, true},
      {"one row out of order", 0, true, {1, 3, 2, 4}, false},
      {"negatives before positives", 0, true, {-7, -1, 0, 5}, true},
      {"a positive before a negative", 0, true, {5, -7}, false},
      {"descending key, descending ids", 0, false, {9, 4, 1}, true},
      {"descending key, ascending ids", 0, false, {1, 4, 9}, false},
      {"no rows", 0, true, {}, true},
      {"a text key is one the copy may carry over", 1, true, {1, 2, 3}, false},
      {"no primary key", -1, true, {1, 2, 3}, false},
  };
  DatabaseHeader header;
  header.version = Version::kJet4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Table t = table(c.keyColumn, c.ascendingKey);
    KeyOrder order(header, t);
    for (int32_t id : c.ids) order.add(row(id));
    EXPECT_EQ(order.ascending(), c.inOrder);
  }
}

}  // namespace
}  // namespace jet
