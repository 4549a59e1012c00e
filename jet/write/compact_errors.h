// The table MSysCompactErrors that a repaired copy holds: one row per loss of the
// repair (the table it was in, where it was in the source, the error number and
// what went wrong), so that the copy itself says what it could not carry over. It
// is built as a table of the source, with a definition in the source's format, and
// goes through the writer like every other table; absent when nothing was lost.
//
// Columns: ErrorCode LONG, ErrorDescription TEXT(255), ErrorLocation TEXT(64),
// ErrorTable TEXT(64), numbered in that order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/database.h"

namespace jet {

inline constexpr const char* kCompactErrorsName = "MSysCompactErrors";

// The definition of the loss table for `db` (its format and MSysObjects' column
// descriptors as models), named `name`, at the source definition page `tdefPage`;
// addCompactErrors gives it its rows.
Table compactErrorsTable(const Database& db, const std::string& name, uint32_t tdefPage);

// A name for the table that no table of `db` has: kCompactErrorsName, or it with a
// number after it when the source already holds one from an earlier repair.
std::string compactErrorsName(const Database& db);

// Adds MSysCompactErrors to `db` when db.losses() is not empty.
void addCompactErrors(Database& db);

}  // namespace jet
