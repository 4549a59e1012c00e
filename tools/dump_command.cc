// jettool dump FILE: the catalog, schema and every live row as one JSON object per
// line, in a stable order (tables in catalog order, MSysObjects first; rows in scan
// order; values in column-number order), for the reader comparison and for people.
#include <cstdio>
#include <string>

#include "jet/database.h"
#include "jet/row_source.h"
#include "jet/value_text.h"
#include "tools/command.h"
#include "tools/input_checks.h"

namespace {

// isSystemTable masks with this and tests for nonzero, so either of the two bits is enough.
constexpr int32_t kSystemObjectFlags = int32_t(0x80000002);

const char* versionName(jet::Version v) { return v == jet::Version::kJet3 ? "Jet3" : "Jet4"; }

bool isSystemTable(const jet::Database& db, const jet::Table& t) {
  for (const jet::CatalogEntry& e : db.catalog()) {
    // The first entry of type 1 whose id equals the table's definition page decides, even when its
    // flags say no; tableType below is consulted only when no entry matches.
    if (e.type == 1 && uint32_t(e.id) == t.tdefPage) return (e.flags & kSystemObjectFlags) != 0;
  }
  return t.tableType == 0x53;
}

std::string tableLine(const jet::Database& db, const jet::Table& t) {
  std::string line = "{\"table\":" + jet::jsonString(t.name) + ",\"id\":" + std::to_string(t.tdefPage) +
                     ",\"type\":\"" + (isSystemTable(db, t) ? "system" : "user") + "\",\"columns\":[";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const jet::Column& c = t.columns[i];
    if (i > 0) line += ",";
    line += "{\"number\":" + std::to_string(c.number) + ",\"name\":" + jet::jsonString(c.name) + ",\"type\":\"" +
            jet::typeName(c.type) + "\"}";
  }
  // The count is written ahead of the scan, so it is the table's own figure and not a tally of the
  // row lines that follow.
  return line + "],\"rows\":" + std::to_string(t.rowCount()) + "}";
}

std::string rowLine(const jet::DatabaseHeader& h, const jet::Table& t, const jet::Row& r) {
  std::string line = "{\"row\":[";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i > 0) line += ",";
    // Values pair with columns by index, so a row needs a value for each column. The order is that
    // of "columns" in the table line, which lets a reader match values to names by position.
    line += jet::valueJson(h.version, t.columns[i], r.values[i], h.codePage);
  }
  return line + "]}";
}

}  // namespace

int runDump(const Invocation& invocation) {
  const std::string& path = invocation.operands[0];
  // Runs before the first printf, so an unsuitable path throws without leaving partial output.
  checkDatabaseToRead(path);
  jet::Database db = jet::Database::open(path);
  const jet::DatabaseHeader& h = db.header();
  std::printf("{\"database\":{\"version\":\"%s\",\"pageSize\":%u,\"codePage\":%u,\"sortOrder\":%u,\"pages\":%u}}\n",
              versionName(h.version), unsigned(h.pageSize), unsigned(h.codePage), unsigned(h.sortOrder),
              unsigned(db.pageCount()));
  for (const jet::Table& t : db.tables()) {
    std::string line = tableLine(db, t);
    std::printf("%s\n", line.c_str());
    // Each row is formatted and printed before next() is called again, and nothing keeps the
    // pointer longer; a null pointer ends the table. Rows are not gathered first, so if a read
    // throws midway, the lines already printed stay in the output.
    std::unique_ptr<jet::RowSource> rows = db.rows(t);
    while (const jet::Row* r = rows->next()) std::printf("%s\n", rowLine(h, t, *r).c_str());
  }
  return 0;
}
