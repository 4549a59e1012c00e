// Checks the copies jettool compact writes of damaged databases through the outside
// readers: for a sample of fixtures, each kind of damage make_damage knows (seed 1)
// is applied, the damaged file compacted with repair, and the repaired copy must read
// the same through mdbtools, mdb-reader and `jettool dump` (check_reading.mjs). A
// refusal (jettool's exit code 3) leaves nothing to read and is listed.
//
//   node check_damaged_copies.mjs --fixtures DIR --jettool PATH --make-damage PATH --work DIR
//
// Exits as check_reading.mjs does; 77 when the fixture folder is absent.

import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync } from "node:fs";
import { basename, join } from "node:path";
import { fixturesUnder, kSkipExitCode, parseArguments } from "./fixtures.mjs";

// Both versions, with long values, overflow rows and compound indexes among them.
const kSample = [
  "jet3/testV1997.mdb",
  "jet3/test2V1997.mdb",
  "jet4/compIndexTestV2000.mdb",
  "jet4/test2V2003.mdb",
  "jet4/testUnicodeCompV2003.mdb",
];
// jettool compact: 0 nothing lost, 1 written with losses, 3 refused.
const kRefused = 3;
// make_damage: 1 when the file has nothing that kind of damage applies to.
const kNotApplicable = 1;

const { options } = parseArguments(process.argv.slice(2));
if (!existsSync(options.fixtures)) {
  console.log(`SKIP: the fixture folder ${options.fixtures} is absent; nothing to damage.`);
  process.exit(kSkipExitCode);
}
const fixtures = fixturesUnder(options.fixtures, kSample);
const kinds = execFileSync(options["make-damage"], ["kinds"], { encoding: "utf8" }).trim().split("\n");
rmSync(options.work, { recursive: true, force: true });

let written = 0;
for (const fixture of fixtures) {
  const version = fixture.label.split("/")[0];
  mkdirSync(join(options.work, version), { recursive: true });
  for (const kind of kinds) {
    const stem = `${basename(fixture.path, ".mdb")}.${kind}`;
    const damaged = join(options.work, `${stem}.damaged.mdb`);
    if (run(options["make-damage"], [fixture.path, kind, "1", damaged]) === kNotApplicable) continue;
    const status = run(options.jettool, ["compact", damaged, join(options.work, version, `${stem}.mdb`)]);
    if (status === kRefused) console.log(`refused: ${fixture.label} ${kind}`);
    else written++;
  }
}
console.log(`${written} repaired copies to read`);
const check = spawnSync(process.execPath, ["check_reading.mjs", "--fixtures", options.work, "--jettool", options.jettool], {
  stdio: "inherit",
});
process.exit(check.status ?? 1);

function run(program, args) {
  return spawnSync(program, args, { stdio: "ignore" }).status;
}
