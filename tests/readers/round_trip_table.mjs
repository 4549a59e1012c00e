// The table of round-trip figures: fixture, source and target size in bytes, pages
// before and after. check_round_trip.mjs writes one result file per fixture; run as a
// script this prints them all, marking fixtures whose round trip did not run.
//
//   node round_trip_table.mjs --fixtures DIR --results DIR

import { existsSync, openSync, readSync, closeSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { fixturesUnder, parseArguments } from "./fixtures.mjs";

export const kSizeHeader = `${"fixture".padEnd(38)} ${"source B".padStart(9)} ${"target B".padStart(9)} ${"pages".padStart(6)} ${"after".padStart(6)}  result`;

/** Pages in a Jet file: its size over the page size the header's version byte names. */
export function pageCount(file) {
  const version = Buffer.alloc(1);
  const fd = openSync(file, "r");
  readSync(fd, version, 0, 1, 0x14);
  closeSync(fd);
  return statSync(file).size / (version[0] === 0 ? 2048 : 4096);
}

/** One line of the table for a result {fixture, sourceSize, targetSize, pagesBefore, pagesAfter, passed}. */
export function formatSizeRow(r) {
  const cell = (v, w) => String(v ?? "-").padStart(w);
  const result = r.passed === undefined ? "not run" : r.passed ? "pass" : "FAIL";
  return `${r.fixture.padEnd(38)} ${cell(r.sourceSize, 9)} ${cell(r.targetSize, 9)} ${cell(r.pagesBefore, 6)} ${cell(r.pagesAfter, 6)}  ${result}`;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const { options } = parseArguments(process.argv.slice(2));
  console.log(kSizeHeader);
  let source = 0;
  let target = 0;
  for (const fixture of fixturesUnder(options.fixtures, [])) {
    const file = join(options.results, `${fixture.label.replace(/\//g, ".")}.json`);
    const result = existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : { fixture: fixture.label };
    source += result.sourceSize ?? 0;
    target += result.targetSize ?? 0;
    console.log(formatSizeRow(result));
  }
  console.log(formatSizeRow({ fixture: "total", sourceSize: source, targetSize: target, passed: true }).replace(/pass$/, ""));
}
