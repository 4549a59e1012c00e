// The definition of the catalog, MSysObjects, as Jet writes it in every database of
// a version: the same seventeen columns in the same places (Id, ParentId, Name,
// Type, DateCreate, DateUpdate, Owner, Flags, Database, Connect, ForeignName,
// RmtInfoShort, RmtInfoLong, Lv, LvProp, LvModule, LvExtra), the unique index
// ParentIdName (ParentId, Name) and the primary key Id, and the long-value list of
// its MEMO and OLE columns. Only what describes storage differs from one database
// to another (row count, maps, index roots and statistics), and the sort order and
// code page its text columns carry; here those are zero, and the database's.
//
// A catalog whose definition cannot be read at all is read as this one, so that
// its rows, and through them every table, are not lost with one page.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format.h"

namespace jet {

// The definition stream (as read from page 2 on) of the catalog of a database of
// `format`'s version whose text is sorted by `sortOrder` in `codePage`.
std::vector<uint8_t> catalogDefinition(const Format& format, uint16_t sortOrder, uint16_t codePage);

}  // namespace jet
