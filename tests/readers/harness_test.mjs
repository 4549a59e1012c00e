// Tests of the comparison scripts themselves, on small hand-written inputs: a harness
// that normalises too much passes everything, one that parses wrongly fails everything.

import assert from "node:assert/strict";
import { test } from "node:test";
import { compareDatabases } from "./compare.mjs";
import { parseCsv } from "./csv.mjs";
import { parseDump } from "./dump.mjs";
import { mdbtoolsLevel } from "./mdbtools.mjs";
import { withObjectNames } from "./object_names.mjs";
import { dateToMdbtoolsText, formatG, valueKey } from "./value_key.mjs";

const kDump = [
  '{"database":{"version":"Jet4","pageSize":4096,"codePage":1252,"sortOrder":1033,"pages":9}}',
  '{"table":"MSysObjects","id":2,"type":"system","columns":[{"number":0,"name":"Id","type":"LONG"},{"number":2,"name":"Name","type":"TEXT"}],"rows":2}',
  '{"row":[2,"MSysObjects"]}',
  '{"row":[97,"T"]}',
  '{"table":"T","id":97,"type":"user","columns":[{"number":0,"name":"F","type":"SINGLE"},{"number":1,"name":"G","type":"DATETIME"},{"number":3,"name":"M","type":"MONEY"}],"rows":1}',
  '{"row":[0.100000001,29586.5,"3.5000"]}',
  "",
].join("\n");

test("the dump parses into database, tables, columns and rows", () => {
  const dump = parseDump(kDump);
  assert.equal(dump.database.pageSize, 4096);
  assert.deepEqual(dump.tables.map((t) => [t.name, t.system, t.rows.length]), [["MSysObjects", true, 2], ["T", false, 1]]);
  assert.deepEqual(dump.tables[1].columns.map((c) => c.type), ["SINGLE", "DATETIME", "MONEY"]);
  assert.deepEqual(dump.tables[1].rows[0], [0.100000001, 29586.5, "3.5000"]);
});

test("a dump that breaks the format is refused, naming the fault", () => {
  const cases = [
    [kDump.replace('{"row":[97,"T"]}\n', ""), /header says 2 rows, dump has 1/],
    [kDump.replace('[97,"T"]', "[97]"), /1 values for 2 columns of MSysObjects/],
    [kDump.replace('{"row":[97,"T"]}', "{row:"), /dump line 4: not JSON/],
    [kDump.split("\n").slice(1).join("\n"), /no database line/],
  ];
  for (const [text, message] of cases) assert.throws(() => parseDump(text), message);
});

test("mdb-export CSV keeps quotes, doubled quotes, newlines and null apart", () => {
  const rows = parseCsv('a,b\n"x ""y""\nz",\n"",7\n');
  assert.deepEqual(rows.map((r) => r.map((f) => [f.text, f.quoted])), [
    [["a", false], ["b", false]],
    [['x "y"\nz', true], ["", false]],
    [["", true], ["7", false]],
  ]);
  assert.throws(() => parseCsv('"open'), /unterminated/);
});

test("formatG prints as C's printf %g", () => {
  // Expected texts from printf("%.8g") / printf("%.16g").
  const cases = [
    [-0.00035133999, 8, "-0.00035133999"], [1e-5, 8, "1e-05"], [123456789, 8, "1.2345679e+08"],
    [1e8, 8, "1e+08"], [0.0001, 8, "0.0001"], [Math.fround(0.1), 16, "0.1000000014901161"],
    [Math.fround(0.1), 8, "0.1"], [0, 8, "0"], [-834573.75, 16, "-834573.75"],
  ];
  for (const [x, precision, text] of cases) assert.equal(formatG(x, precision), text, `${x} %.${precision}g`);
});

test("dates print as mdbtools prints them", () => {
  const cases = [
    [0, "1899-12-30 00:00:00"], [36526.75, "2000-01-01 18:00:00"], [1.5 / 86400, "1899-12-30 00:00:02"],
    [60.0, "1900-02-28 00:00:00"], [61.0, "1900-03-01 00:00:00"], [0.9999999999, "1899-12-30 24:00:00"],
    [-1, "1900-01-00 00:00:00"],
  ];
  for (const [days, text] of cases) assert.equal(dateToMdbtoolsText(days), text, `day ${days}`);
  assert.equal(valueKey(Date.UTC(2000, 0, 1, 18), "DATETIME", "ms", "seconds"), "2000-01-01 18:00:00");
});

// Two readers' views of one table; `b` reads like mdbtools.
function side(label, columns, rows, level = () => "exact") {
  return { label, reader: label, level, tables: [{ name: "T", system: false, columns, rows }] };
}
const kColumns = [{ name: "F", type: "SINGLE" }, { name: "S", type: "TEXT" }];

test("rows compare as multisets at the weaker reader's precision, columns by name", () => {
  const ours = side("ours", kColumns, [[0.100000001, "a\u0000b"], [2, "x"], [2, "x"]]);
  const theirs = side("mdbtools", [...kColumns].reverse(), [["x", "2"], ["a", "0.1"], ["x", "2"]], mdbtoolsLevel);
  assert.deepEqual(compareDatabases("f.mdb", ours, theirs).failures, []);
});

test("a changed value, a lost duplicate, a retyped or missing column each fail", () => {
  const ours = side("ours", kColumns, [[1, "a"], [2, "x"], [2, "x"]]);
  const cases = [
    [[[1, "a"], [2, "y"], [2, "x"]], kColumns, /first row only in ours: \["2","x"\]/],
    [[[1, "a"], [2, "x"]], kColumns, /3 rows vs 2/],
    [[[1, "a"], [2, "x"], [2, "x"]], [kColumns[0], { name: "S", type: "MEMO" }], /column S is TEXT in ours, MEMO in other/],
    [[[1], [2], [2]], [kColumns[0]], /column S only in ours/],
  ];
  for (const [rows, columns, message] of cases) {
    const failures = compareDatabases("f.mdb", ours, side("other", columns, rows)).failures;
    assert.match(failures.join("\n"), message);
  }
});

test("a table a reader cannot read fails, unless that reader is known to fail on it", () => {
  const tables = [{ name: "T", system: false, columns: kColumns, rows: [] }, { name: "MSysAccessObjects", system: true, columns: kColumns, rows: [] }];
  const source = { label: "source", reader: "mdb-reader", level: () => "exact", tables };
  const target = { ...source, label: "target", tables: tables.map((t) => ({ name: t.name, system: t.system, unreadable: "boom" })) };
  const result = compareDatabases("f.mdb", source, target);
  assert.deepEqual(result.failures, ["f.mdb: table T (source vs target): target: boom"]);
  assert.match(result.notes.join(), /MSysAccessObjects .*skipped, mdb-reader 3.2.0 refuses/);
});

test("object ids become the names of the objects they stand for", () => {
  const root = 0x0f000000;
  const catalog = { name: "MSysObjects", columns: [{ name: "Id" }, { name: "ParentId" }, { name: "Name" }], rows: [[7, root, "Tables"], [9, 7, "T"]] };
  const aces = { name: "MSysACEs", columns: [{ name: "ObjectId" }, { name: "ACM" }], rows: [[9, 9], [5, 9], [null, 9]] };
  const [named, namedAces] = withObjectNames([catalog, aces]);
  assert.deepEqual(named.rows, [["name:Tables", root, "Tables"], ["name:T", "name:Tables", "T"]]);
  assert.deepEqual(namedAces.rows, [["name:T", 9], ["(no object)", 9], [null, 9]]);
});
