// Checks `jettool compact SRC DST` on each fixture through the independent readers:
//   1. hash the source, compact it into a fresh temporary folder;
//   2. the source's bytes must be unchanged;
//   3. through mdbtools and through mdb-reader, every table of the target must equal the
//      source's (same tables, columns, types and rows as multisets), object ids
//      compared through the names they stand for (object_names.mjs); the same through
//      `jettool dump`, which also shows what neither reader can (type 0x11 columns,
//      binary past a zero byte);
//   4. the target must be no larger than the source;
//   5. record sizes and page counts in the results folder for round_trip_table.mjs.
//
//   node check_round_trip.mjs --fixtures DIR --jettool PATH --results DIR [LABEL...]
//
// Prints a PASS/FAIL line per fixture with its reasons and its sizes; exits 1 if any
// failed, 77 when the fixture folder is absent. A failed target is kept for inspection.

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { compareDatabases } from "./compare.mjs";
import { readWithJettool } from "./dump.mjs";
import { fixturesUnder, parseArguments } from "./fixtures.mjs";
import { kMdbReaderLevels, readWithMdbReader } from "./mdb_reader.mjs";
import { mdbtoolsLevel, readWithMdbtools } from "./mdbtools.mjs";
import { withObjectNames } from "./object_names.mjs";
import { formatSizeRow, kSizeHeader, pageCount } from "./round_trip_table.mjs";

// jettool's exit code for a command line it does not understand.
const kUsageError = 2;

const kReaders = [
  { reader: "mdbtools", read: readWithMdbtools, level: mdbtoolsLevel },
  { reader: "mdb-reader", read: readWithMdbReader, level: (t) => kMdbReaderLevels[t] || "exact" },
  { reader: "jettool", read: (file) => readWithJettool(options.jettool, file), level: () => "exact" },
];

const { options, rest } = parseArguments(process.argv.slice(2));
mkdirSync(options.results, { recursive: true });
const fixtures = fixturesUnder(options.fixtures, rest);
let failed = 0;
console.log(kSizeHeader);
for (const fixture of fixtures) {
  const outcome = roundTrip(fixture, options.jettool);
  failed += outcome.failures.length ? 1 : 0;
  writeFileSync(join(options.results, `${fixture.label.replace(/\//g, ".")}.json`), JSON.stringify(outcome.sizes));
  console.log(formatSizeRow(outcome.sizes));
  console.log(`${outcome.failures.length ? "FAIL" : "PASS"} ${fixture.label}`);
  for (const f of outcome.failures) console.log(`  ${f}`);
  for (const n of outcome.notes) console.log(`  note: ${n}`);
  if (outcome.said) console.log(outcome.said.replace(/^/gm, "  | "));
}
process.exit(failed ? 1 : 0);

function roundTrip(fixture, jettool) {
  const work = mkdtempSync(join(tmpdir(), "pellorin-roundtrip-"));
  const target = join(work, basename(fixture.path));
  const hashBefore = sha256(fixture.path);
  const sizes = { fixture: fixture.label, sourceSize: statSync(fixture.path).size, pagesBefore: pageCount(fixture.path) };
  const { failures, said } = compact(jettool, fixture.path, target);
  if (sha256(fixture.path) !== hashBefore) failures.push(`${fixture.label}: the source's bytes changed`);
  const notes = [];
  if (existsSync(target)) {
    Object.assign(sizes, { targetSize: statSync(target).size, pagesAfter: pageCount(target) });
    if (sizes.targetSize > sizes.sourceSize) failures.push(`${fixture.label}: the target is larger than its source`);
    for (const side of kReaders) compareThrough(side, fixture, target, failures, notes);
  }
  sizes.passed = failures.length === 0;
  if (sizes.passed || !existsSync(target)) rmSync(work, { recursive: true, force: true });
  else notes.push(`target kept in ${work}`);
  return { sizes, failures, notes, said };
}

// Runs the compaction: {failures, said} with jettool's report of what it did. A failure
// names what jettool said, so a jettool that does not know "compact" yet fails here
// with its own usage message instead of passing.
function compact(jettool, source, target) {
  if (!existsSync(jettool)) return { failures: [`jettool not found at ${jettool}: build the jettool target`] };
  try {
    const said = execFileSync(jettool, ["compact", source, target], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    const failures = existsSync(target) ? [] : [`jettool compact succeeded but wrote no ${target}`];
    return { failures, said: said.trimEnd() };
  } catch (e) {
    const said = `${e.stdout || ""}${e.stderr || ""}`.trim() || e.message;
    if (e.status === kUsageError && !/^\s*compact\b/m.test(said)) {
      return { failures: [`jettool has no compact subcommand yet (it answered with its usage):\n${said}`] };
    }
    return { failures: [`jettool compact failed (exit ${e.status}): ${said}`] };
  }
}

function compareThrough(side, fixture, target, failures, notes) {
  try {
    const source = { label: `source via ${side.reader}`, ...side, tables: withObjectNames(side.read(fixture.path).tables) };
    const copy = { label: `target via ${side.reader}`, ...side, tables: withObjectNames(side.read(target).tables) };
    const findings = compareDatabases(fixture.label, source, copy, { everyTable: true });
    failures.push(...findings.failures);
    notes.push(...findings.notes);
  } catch (e) {
    failures.push(`${fixture.label} via ${side.reader}: ${e.message}`);
  }
}

function sha256(file) {
  return createHash("sha256").update(readFileSync(file)).digest("hex");
}
