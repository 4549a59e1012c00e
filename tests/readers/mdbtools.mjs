// Reads a database through mdbtools (Debian package), an independent reader written in
// C: mdb-tables lists the tables, mdb-schema gives each table's column types and
// mdb-export its rows as CSV. mdb-export prints SINGLE with "%.8g", DOUBLE with "%.16g"
// and dates through strftime to the second, so those values stay as printed (levels g8,
// g16, seconds); it ends TEXT, MEMO and BINARY values at their first zero (cstring).
// It prints nothing for column types it does not know (0x11 and up).

import { execFileSync } from "node:child_process";
import { parseCsv } from "./csv.mjs";

export const kMdbtoolsLevels = {
  SINGLE: "g8", DOUBLE: "g16", DATETIME: "seconds", TEXT: "cstring", MEMO: "cstring", BINARY: "cstring",
};
const kUnknownTypeLevel = "absent";

const kDateFormat = "%Y-%m-%d %H:%M:%S";

const kTypeNames = {
  "Boolean": "BOOLEAN", "Byte": "BYTE", "Integer": "INTEGER", "Long Integer": "LONG",
  "Currency": "MONEY", "Single": "SINGLE", "Double": "DOUBLE", "DateTime": "DATETIME",
  "Binary": "BINARY", "Text": "TEXT", "OLE": "OLE", "Memo/Hyperlink": "MEMO",
  "Replication ID": "GUID", "Numeric": "NUMERIC",
};

/** The level mdbtools gives `type` at: unknown types are not shown at all. */
export function mdbtoolsLevel(type) {
  return type.startsWith("TYPE_") ? kUnknownTypeLevel : kMdbtoolsLevels[type] || "exact";
}

/**
 * Reads the format version (mdb-ver: JET3, JET4) and every table mdb-tables lists with
 * -S (system tables included) from `file`: {header, tables}.
 * Throws naming the tool and table when an mdbtools program fails.
 */
export function readWithMdbtools(file) {
  const all = lines(run("mdb-tables", ["-S", "-1", file]));
  const user = new Set(lines(run("mdb-tables", ["-1", file])));
  const header = { version: run("mdb-ver", [file]).trim() };
  return { header, tables: all.map((name) => readTable(file, name, !user.has(name))) };
}

function readTable(file, name, system) {
  const types = columnTypes(run("mdb-schema", ["-T", name, "--no-indexes", "--no-relations", "--no-not-null", file]));
  const [header, ...records] = parseCsv(run("mdb-export", ["-b", "hex", "-D", kDateFormat, "-T", kDateFormat, file, name]));
  const columns = header.map((field) => ({ name: field.text, type: types.get(field.text) || "UNLISTED" }));
  const rows = records.map((fields) => fields.map((field, i) => exactValue(field, columns[i].type)));
  return { name, system, columns, rows };
}

// mdb-schema prints one line per column: TAB [name] TABs type [(size)] [,]
function columnTypes(schema) {
  const types = new Map();
  for (const m of schema.matchAll(/^\t\[(.*)\]\t+([^(,\n]*?)\s*(?:\([^)]*\))?\s*,?\s*$/gm)) {
    const unknown = /^Unknown_([0-9a-fA-F]+)$/.exec(m[2]);
    types.set(m[1], unknown ? `TYPE_0x${unknown[1].slice(-2).toUpperCase()}` : kTypeNames[m[2]] || m[2]);
  }
  return types;
}

function exactValue(field, type) {
  if (!field.quoted && field.text === "") return null;
  switch (type) {
    case "BOOLEAN":
      return field.text === "1";
    case "BYTE":
    case "INTEGER":
    case "LONG":
      return Number(field.text);
    case "GUID":
      // -b hex also hexes the GUID's text, which mdbtools prints as
      // {XXXXXXXX-XXXX-XXXX-XXXXXXXXXXXXXXXX}: one hyphen short of the usual form.
      return field.text.startsWith("{") ? field.text : Buffer.from(field.text, "hex").toString("latin1");
    default:
      return field.text;
  }
}

function run(tool, args) {
  try {
    return execFileSync(tool, args, { encoding: "utf8", maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "pipe"] });
  } catch (e) {
    throw new Error(`${tool} ${args.join(" ")} failed: ${(e.stderr || e.message).toString().trim()}`);
  }
}

function lines(text) {
  return text.split("\n").filter((line) => line !== "");
}
