// Table definitions (TDEF pages, type 0x02). A definition is one byte stream: the
// first page from offset 0, then bytes 8.. of each continuation page, chained through
// the u32 at offset 4. The stream holds, after the header (Format::tdef*):
//   1. num_real_idx index statistics blocks
//   2. num_cols column descriptors, then num_cols names
//   3. num_real_idx real index descriptors
//   4. num_idx logical index descriptors, then num_idx names
//   5. the long-value column list: u16 column, u32 owned map, u32 free map, ...,
//      ended by u16 0xFFFF
// Names are u8 length + code-page bytes (Jet 3) or u16 byte length + UTF-16LE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/read/read_claims.h"
#include "jet/read/read_losses.h"

namespace jet {

class PageSource;

inline constexpr uint16_t kLongValueListEnd = 0xFFFF;
inline constexpr uint32_t kLongValueListEntry = 10;  // u16 column, two row pointers
// The column of a real index descriptor's key slots that no key column fills.
inline constexpr uint16_t kUnusedIndexSlot = 0xFFFF;

// Reads the definition at `tdefPage` into a Table named `name` (from the catalog).
// Maps, rows and index entries are left empty. A column or variable-column count
// that does not fit the columns or a page is set to what the columns need and
// recorded in `losses`. A definition that cannot be read as it stands is read
// taking one damaged field for what the rest of it says (its first page's kind,
// its link, its length, a count, a name's length, an index's real index, a
// long-value list entry), recorded in `losses` too. Throws kDamaged naming the
// table when no such reading reads it: the chain loops, leaves the file or
// reaches a page of another definition (claims.definitionPages), or a count or
// length does not fit the stream.
Table readTableDefinition(const PageSource& pages, uint32_t tdefPage, const std::string& name, ReadClaims& claims,
                          LossList& losses);

// Reads the definition stream `stream` as the definition at `tdefPage` of a table
// named `name`: for a definition whose pages cannot be read but whose stream is
// known all the same (the catalog's, format/catalog_definition.h).
Table readDefinitionStream(const PageSource& pages, uint32_t tdefPage, const std::string& name,
                           const std::vector<uint8_t>& stream, LossList& losses);

// Starts a definition page: its kind, 1, and in Jet 3 "VC" (bytes 2 and 3 of a
// Jet 4 page keep its free space).
void putDefinitionPageStart(const Format& f, uint8_t* page);

// Where the definition stream the copy writes holds the descriptor of the
// `stored`th column (in the order the definition stores them).
uint8_t* descriptorInDefinition(const Format& f, Table& table, size_t stored);

// The place in the definition's order of `column`, one of table.columns.
size_t storedPosition(const Table& table, const Column& column);

// Gives the `stored`th column the type `type`, in the columns and in the definition
// stream the copy writes.
void setColumnType(const Format& f, Table& table, size_t stored, uint8_t type);

// Gives real index i of `table` the key `columns` (at most kIndexColumnSlots), in
// its descriptor and in the definition stream the copy writes.
void setRealIndexColumns(const Format& f, Table& table, size_t i, const std::vector<IndexColumn>& columns);

// Decodes every usage map the definition refers to: the table's owned and
// free-space pages, each index's pages and each long-value column's pages. A map
// that cannot be read lists no page and is recorded in `losses` as rebuilt. Returns
// whether the owned-pages map was read.
bool readTableMaps(const PageSource& pages, Table& table, LossList& losses);

}  // namespace jet
