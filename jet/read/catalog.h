// The catalog: the rows of MSysObjects (TDEF page 2), one per object of the
// database (tables, queries, relationships, containers, Access objects). A table's
// Id is its TDEF page number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/read/read_losses.h"

namespace jet {

inline constexpr uint32_t kCatalogPage = 2;
// The parent of the top containers ("Tables", "Databases", "Relationships"); it
// has no row of its own.
inline constexpr uint32_t kCatalogRoot = 0x0F000000;
inline constexpr uint32_t kTablesContainer = 0x0F000001;  // "Tables", under the root
inline constexpr uint32_t kDatabasesContainer = 0x0F000002;
inline constexpr uint32_t kRelationshipsContainer = 0x0F000003;
inline constexpr uint32_t kDatabaseObject = 0x10000000;  // "MSysDb", in "Databases"
inline constexpr int16_t kObjectDatabase = 2;
inline constexpr int16_t kObjectContainer = 3;
inline constexpr uint32_t kSystemObjectFlag = 0x80000000;
inline constexpr int16_t kObjectTable = 1;

// The first column the catalog needs (Id, ParentId, Name, Type, Flags) that the
// MSysObjects table `objects` lacks or holds of another type; empty when none is.
std::string missingCatalogColumn(const Table& objects);

// The catalog entries of the MSysObjects table `objects` (rows read), in row order.
// Throws kDamaged when a column the catalog needs (Id, ParentId, Name, Type, Flags)
// is missing or of the wrong type.
std::vector<CatalogEntry> readCatalog(Version version, uint16_t codePage, const Table& objects,
                                      const std::string& path);

// Sets `v`, a value of the integer column `c`, to `value` in the width the rows store
// it: a fixed column holds exactly its length in every row (a damaged definition may
// give it other than the type's `size`), so a value set wider or narrower would not
// read back as set; a variable one holds `size` bytes.
void setIntegerValue(const Column& c, Value& v, uint32_t value, size_t size);

// A catalog row for the table `name` at definition page `id`, made from the
// catalog row `model` of another table of MSysObjects `objects`: its parent, type,
// dates and owner; flags 0; everything describing the model itself (properties,
// connection) left empty.
Row catalogRowLike(Version version, const Table& objects, const Row& model, uint32_t id, const std::string& name);

// Gives the indexes Id and ParentIdName of MSysObjects `objects` (its definition
// read, no row yet) the key columns every engine writes for them, Id and (ParentId,
// Name), where a damaged definition names others, recording each: the catalog
// keyed otherwise would take its objects for repeats of each other. An index the
// two names share, or a column the catalog lacks, is left as it is.
void restoreCatalogIndexes(const Format& format, Table& objects, LossList& losses);

// The TDEF pages of the catalog's tables (Type 1), in catalog order, each once.
std::vector<std::pair<uint32_t, std::string>> catalogTables(const std::vector<CatalogEntry>& catalog);

}  // namespace jet
