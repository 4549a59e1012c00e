// Reads a database through mdb-reader (npm), as an independent second opinion on
// Pellorin's reader. Values are converted to the exact form of the dump except dates:
// mdb-reader turns the stored double into a JS Date rounded to the millisecond, so dates
// stay milliseconds since 1970 (level "ms"). Node must run with TZ=UTC; the conversion
// itself is time-zone free, but a Date printed in a message is not.

import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

export const kMdbReaderLevels = { DATETIME: "ms" };

const kTypeNames = {
  boolean: "BOOLEAN", byte: "BYTE", integer: "INTEGER", long: "LONG", currency: "MONEY",
  float: "SINGLE", double: "DOUBLE", datetime: "DATETIME", binary: "BINARY", text: "TEXT",
  ole: "OLE", memo: "MEMO", repid: "GUID", numeric: "NUMERIC",
};

/**
 * Reads the header field mdb-reader shows right (the password) and every table it
 * lists (user and system) from `file`: {header, tables}. A table mdb-reader
 * cannot read is returned with `unreadable` set to its error message, so the caller can
 * say what was left out. Throws when mdb-reader cannot open the file at all.
 */
export function readWithMdbReader(file) {
  const reader = new MDBReader(readFileSync(file));
  const names = reader.getTableNames({ normalTables: true, systemTables: true });
  const systemNames = new Set(reader.getTableNames({ normalTables: false, systemTables: true }));
  const tables = names.map((name) => readTable(reader, name, systemNames.has(name)));
  // Not the sort order: mdb-reader 3.2.0 reads its LCID 3 bytes past the field, so it
  // reports 4 on Jet 3 and numbers like 48128 on Jet 4 files whose LCID is 1033.
  return { header: { password: reader.getPassword() }, tables };
}

function readTable(reader, name, system) {
  try {
    const table = reader.getTable(name);
    const columns = table.getColumns().map((c) => ({ name: c.name, type: kTypeNames[c.type] || c.type }));
    const rows = table.getData().map((row) => columns.map((c) => exactValue(row[c.name])));
    return { name, system, columns, rows };
  } catch (e) {
    return { name, system, unreadable: `mdb-reader cannot read it: ${e.message}` };
  }
}

function exactValue(value) {
  if (value === null || value === undefined) return null;
  if (value instanceof Date) return value.getTime();
  if (Buffer.isBuffer(value)) return value.toString("hex");
  return value;
}
