// Checks Pellorin's reader against mdbtools and mdb-reader: for each fixture, every table
// as `jettool dump` shows it must equal what each independent reader shows (compare.mjs).
// With --readers-only it compares mdbtools with mdb-reader instead, which shows that
// the normalisation of values is right without involving our reader at all.
//
//   node check_reading.mjs --fixtures DIR (--jettool PATH | --readers-only) [LABEL...]
//
// Prints one PASS/FAIL line per fixture with the reasons; exits 1 if any failed,
// 77 when the fixture folder is absent.

import { existsSync } from "node:fs";
import { compareDatabases } from "./compare.mjs";
import { kDumpLevels, readWithJettool } from "./dump.mjs";
import { fixturesUnder, parseArguments } from "./fixtures.mjs";
import { kMdbReaderLevels, readWithMdbReader } from "./mdb_reader.mjs";
import { mdbtoolsLevel, readWithMdbtools } from "./mdbtools.mjs";

const { options, rest } = parseArguments(process.argv.slice(2), ["readers-only"]);
const fixtures = fixturesUnder(options.fixtures, rest);
if (!options.jettool && !options["readers-only"]) {
  console.log("FAIL: no jettool given (--jettool PATH); the reading comparison needs our reader's dump.");
  process.exit(1);
}
if (options.jettool && !existsSync(options.jettool)) {
  console.log(`FAIL: jettool not found at ${options.jettool}: build the jettool target.`);
  process.exit(1);
}

let failed = 0;
const started = Date.now();
for (const fixture of fixtures) {
  const findings = checkFixture(fixture, options.jettool);
  failed += findings.failures.length ? 1 : 0;
  console.log(`${findings.failures.length ? "FAIL" : "PASS"} ${fixture.label}`);
  for (const f of findings.failures) console.log(`  ${f}`);
  for (const n of findings.notes) console.log(`  note: ${n}`);
}
console.log(`${failed} fixture(s) failed; ${((Date.now() - started) / 1000).toFixed(1)} s`);
process.exit(failed ? 1 : 0);

function checkFixture(fixture, jettool) {
  const sides = [];
  try {
    if (jettool) sides.push({ label: "ours", reader: "jettool", ...readWithJettool(jettool, fixture.path), level: (t) => kDumpLevels[t] || "exact" });
    sides.push({ label: "mdbtools", reader: "mdbtools", ...readWithMdbtools(fixture.path), level: mdbtoolsLevel });
    sides.push({ label: "mdb-reader", reader: "mdb-reader", ...readWithMdbReader(fixture.path), level: (t) => kMdbReaderLevels[t] || "exact" });
  } catch (e) {
    return { failures: [`${fixture.label}: ${e.message}`], notes: [] };
  }
  const [reference, ...others] = sides;
  const findings = others.map((other) => compareDatabases(fixture.label, reference, other));
  return { failures: findings.flatMap((f) => f.failures), notes: findings.flatMap((f) => f.notes) };
}
