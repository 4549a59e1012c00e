// The tables a generated database holds, as the engine's own Table model: the four
// system tables every Jet database has (MSysObjects, MSysACEs, MSysQueries,
// MSysRelationships) and the data of an order-keeping application (Customers,
// Orders, OrderLines, Notes). Columns get their numbers, fixed offsets and
// variable slots the way Access assigns them; indexes carry their key columns and
// flags; the definition stream (Table::definition) is encoded with every storage
// field zero, for the definition writer to fill in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/database.h"

namespace jet {

// A logical index's extra facts the model keeps only in the raw descriptor.
struct GeneratedIndex {
  std::string name;
  bool primaryKey = false;
  bool inRowOrder = false;  // rows are added in this index's order: its entries stream
};

struct GeneratedTable {
  Table table;                        // tdefPage 0 until placed
  std::vector<GeneratedIndex> indexes;  // parallel to table.realIndexes (one logical index each)
};

// The schema in catalog order: system tables first.
std::vector<GeneratedTable> generatedSchema(Version version);

// Encodes table.definition and table.blocks from the model (storage fields zero).
void encodeDefinition(const Format& format, GeneratedTable& generated);

}  // namespace jet
