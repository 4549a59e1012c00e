// Reads long values (MEMO, OLE) from the field a row holds (long_value_field.h) and
// the LVAL rows it points at, on data pages whose owner field reads "LVAL".
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "jet/format/coding.h"
#include "jet/format/long_value_field.h"
#include "jet/read/read_claims.h"

namespace jet {

class PageSource;

struct LongValue {
  std::vector<uint8_t> data;
  std::vector<RowPointer> rows;  // the LVAL rows it occupies, in chain order
};

// Resolves the stored field `field` of a MEMO/OLE column. `where` names the value
// for failures. `used` holds the LVAL rows of the values resolved so far and gains
// this value's: each row belongs to one value, which also bounds what hostile
// pointers can make the reader copy. Throws kDamaged when the field is short, a row
// is missing, deleted or already used, a chain loops or ends before its length.
LongValue readLongValue(const PageSource& pages, const std::vector<uint8_t>& field, const std::string& where,
                        SlotSet& used);
// The same with the value's name made only when a failure needs it.
using ValueWhere = std::function<std::string()>;
LongValue readLongValue(const PageSource& pages, const std::vector<uint8_t>& field, const ValueWhere& where,
                        SlotSet& used);
// The same for a value read on its own.
LongValue readLongValue(const PageSource& pages, const std::vector<uint8_t>& field, const std::string& where);
// The same into `data`, whose storage is reused, and the rows into `rows` unless it
// is nullptr.
void readLongValueInto(const PageSource& pages, const std::vector<uint8_t>& field, const ValueWhere& where,
                       SlotSet& used, std::vector<uint8_t>& data, std::vector<RowPointer>* rows);

}  // namespace jet
