import { readWithMdbReader } from "./mdb_reader.mjs"; import { readWithMdbtools } from "./mdbtools.mjs";
const f = "/work/shared/fixtures/jet/jet3/testIndexCodesV1997.mdb";
const a = readWithMdbtools(f).tables.find(t => t.name === "Table14"), b = readWithMdbReader(f).tables.find(t => t.name === "Table14");
const bm = new Map(b.rows.map(r => [r[0], r[1]]));
for (const r of a.rows) { const o = bm.get(r[0]); if (o !== r[1]) console.log(r[0], JSON.stringify(r[1]), [...r[1]].map(c=>c.codePointAt(0).toString(16)).join(" "), "|", JSON.stringify(o), [...o].map(c=>c.codePointAt(0).toString(16)).join(" ")); }
