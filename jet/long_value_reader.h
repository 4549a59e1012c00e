// Long values (MEMO, OLE). The row holds a 12-byte field:
//   u32 length (low 30 bits) | kind (top 2 bits: 0x80 inline, 0x40 one LVAL row,
//   0x00 chain of LVAL rows); row pointer of the (first) LVAL row; u32 unknown;
// followed by the data itself when inline. A chain row starts with the row pointer
// of the next piece (0 in the last). LVAL rows live on data pages whose owner
// field reads "LVAL".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "jet/coding.h"

namespace jet {

class PageSource;

inline constexpr uint32_t kLongValueHeaderSize = 12;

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
                        std::set<RowPointer>& used);
// The same for a value read on its own.
LongValue readLongValue(const PageSource& pages, const std::vector<uint8_t>& field, const std::string& where);

}  // namespace jet
