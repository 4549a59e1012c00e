// Reads a database through Pellorin's own reader: runs `jettool dump FILE` and parses
// its output, one JSON object per line: first {"database": {...}}, then for each table
// {"table": NAME, "id", "type": "system"|"user", "columns": [{number, name, type}],
// "rows": COUNT} followed by COUNT lines {"row": [one value per column]}. Values are
// already in the exact form value_key.mjs compares on.

import { execFileSync } from "node:child_process";

/** Every value of the dump is exact. */
export const kDumpLevels = {};

/**
 * Runs `jettool dump file` and returns {database, tables}. Throws with jettool's own
 * message (its "error N: ..." line) when it fails.
 */
export function readWithJettool(jettool, file) {
  let text;
  try {
    text = execFileSync(jettool, ["dump", file], { encoding: "utf8", maxBuffer: 1 << 30 });
  } catch (e) {
    const said = (e.stderr || "").toString().trim() || e.message;
    throw new Error(`jettool dump ${file} failed: ${said}`);
  }
  return parseDump(text);
}

/**
 * Parses dump text into {database, header, tables: [{name, id, system, columns, rows}]};
 * `header` holds the fields other readers show too, named as they are elsewhere.
 * Throws naming the line when the text breaks the format: a row before any table,
 * a row of the wrong width, or a table whose row count differs from its rows.
 */
export function parseDump(text) {
  const result = { database: null, tables: [] };
  let table = null;
  const lines = text.split("\n");
  lines.forEach((line, index) => {
    if (line === "") return;
    const where = `dump line ${index + 1}`;
    let record;
    try {
      record = JSON.parse(line);
    } catch (e) {
      throw new Error(`${where}: not JSON (${e.message}): ${line.slice(0, 200)}`);
    }
    if (record.database) {
      result.database = record.database;
    } else if (record.table !== undefined) {
      checkRowCount(table);
      table = newTable(record);
      result.tables.push(table);
    } else if (record.row) {
      if (!table) throw new Error(`${where}: row before any table`);
      if (record.row.length !== table.columns.length) {
        throw new Error(`${where}: ${record.row.length} values for ${table.columns.length} columns of ${table.name}`);
      }
      table.rows.push(record.row);
    } else {
      throw new Error(`${where}: unknown record ${line.slice(0, 200)}`);
    }
  });
  checkRowCount(table);
  if (!result.database) throw new Error("dump has no database line");
  result.header = { version: result.database.version.toUpperCase(), sortOrder: result.database.sortOrder };
  return result;
}

function newTable(record) {
  return {
    name: record.table,
    id: record.id,
    system: record.type === "system",
    columns: record.columns.map((c) => ({ name: c.name, type: c.type })),
    expectedRows: record.rows,
    rows: [],
  };
}

function checkRowCount(table) {
  if (table && table.rows.length !== table.expectedRows) {
    throw new Error(`table ${table.name}: header says ${table.expectedRows} rows, dump has ${table.rows.length}`);
  }
}
